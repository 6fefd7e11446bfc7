// Two real programs on one data folder: the second hands its files to the first and leaves; a
// lock left by a killed program does not stop the next start.
#include "app/instancia_unica.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/sqlite.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window program, started in the background with its own data and settings folders.
pid_t abrirJanela(const fs::path& casa, const std::vector<std::string>& args, const fs::path& erro) {
  // fork splits the test in two. Only the child (pid 0) sets these variables, so the test process
  // keeps its own environment. In the child, the data and settings folders and HOME all point
  // inside casa, so two children given the same casa share one data folder, and offscreen lets the
  // window open without a display.
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("K7DJ_DADOS", (casa / "dados").c_str(), 1);
    setenv("K7DJ_CONFIG_DIR", (casa / "config").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (casa / "config").c_str(), 1);
    setenv("HOME", casa.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("K7DJ_MUDO", "1", 1);
    // The child's standard error goes to the given file, so a failing assertion can print what the
    // program said; standard output is thrown away.
    std::freopen(erro.c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    // argv starts with the program's path, then the given arguments in order, and ends with the
    // null pointer execv needs; the const_cast only matches execv's char* signature.
    std::vector<char*> argv{const_cast<char*>(K7DJ_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(K7DJ_BIN, argv.data());
    // This line is reached only when execv fails. _exit ends the child at once, without running
    // exit handlers or flushing stdio buffers copied from the test process by fork, and 127 marks
    // the failed start.
    _exit(127);
  }
  // The parent gets the child's pid back, and the caller must reap it, through vivos and TearDown
  // or through esperarFim.
  return pid;
}

// True once some program accepts a connection on the local channel with this name within 200 ms;
// the socket is closed when s leaves scope.
bool atende(const QString& nome) {
  QLocalSocket s;
  s.connectToServer(nome);
  return s.waitForConnected(200);
}

template <class F>
bool ate(F condicao, std::chrono::seconds limite = 30s) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim) {
    if (condicao()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The paths of the DJ's files the collection's store names.
std::vector<std::string> caminhosGuardados(const fs::path& dados) {
  // Opens the store again on each call and reads caminho in ordem order. If opening or reading
  // throws, whatever rows were read before the error are returned, possibly none, so callers poll
  // this through ate.
  std::vector<std::string> r;
  try {
    Banco b(dados / "k7dj.sqlite");
    auto q = b.preparar("SELECT caminho FROM faixas ORDER BY ordem");
    while (q.passo()) r.push_back(q.texto(0));
  } catch (const std::exception&) {
    // Not created yet, or being written: asked again.
  }
  return r;
}

// Polls without blocking every 20 ms. It returns the exit code on a normal exit and -1 when a
// signal ended the child. On timeout it sends SIGKILL, reaps the child and returns -2, so a hang
// is told apart from any exit code.
int esperarFim(pid_t pid, std::chrono::seconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  int st = 0;
  while (std::chrono::steady_clock::now() < fim) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -2;
}

// Each test gets a fresh casa folder. Every pid pushed into vivos is killed and reaped in
// TearDown, so no window outlives its test, even after a failed ASSERT.
class InstanciaUnicaTest : public ::testing::Test {
 protected:
  teste::PastaTemporaria casa;
  // The channel name the programs derive from their data folder, which K7DJ_DADOS points at
  // casa/dados.
  QString nome() const { return InstanciaUnica::nomeDoCanal(casa / "dados"); }
  void TearDown() override {
    for (pid_t p : vivos) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  std::vector<pid_t> vivos;
};

TEST(InstanciaUnica, OMesmoNomeParaAMesmaPastaEscritaDeOutroJeito) {
  teste::PastaTemporaria p;
  fs::create_directories(p / "a" / "b");
  // The two spellings differ only in the "." and "b/.." steps, so both lead to a/b and must give
  // one name, while the parent folder a must give another.
  EXPECT_EQ(InstanciaUnica::nomeDoCanal(p / "a" / "b"), InstanciaUnica::nomeDoCanal(p / "a" / "." / "b" / ".." / "b"));
  EXPECT_NE(InstanciaUnica::nomeDoCanal(p / "a" / "b"), InstanciaUnica::nomeDoCanal(p / "a"));
}

TEST_F(InstanciaUnicaTest, ASegundaEntregaOsArquivosAPrimeiraESai) {
  teste::escrever(casa / "m" / "Um.wav", "RIFF");
  teste::escrever(casa / "m" / "pasta" / "Dois.mp3", "ID3");
  const pid_t primeira = abrirJanela(casa.caminho(), {}, casa / "erro1.txt");
  vivos.push_back(primeira);
  // The first window gets no files; the test waits until it listens before starting the second,
  // otherwise both might start as the first.
  ASSERT_TRUE(ate([&] { return atende(nome()); })) << teste::lerTexto(casa / "erro1.txt");

  // t0 is taken before the second start, so the 10 s bound covers that program's whole life.
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t segunda = abrirJanela(casa.caminho(), {(casa / "m" / "Um.wav").string(), (casa / "m" / "pasta").string()},
                                    casa / "erro2.txt");
  // The 20 s wait is longer than the 10 s expected below, so a hang shows as -2 and a slow exit as
  // a failed time check.
  EXPECT_EQ(esperarFim(segunda, 20s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "it leaves at once";
  EXPECT_NE(teste::lerTexto(casa / "erro2.txt").find("já está aberto"), std::string::npos)
      << teste::lerTexto(casa / "erro2.txt");
  // The first imported both, the folder walked, into its own store.
  ASSERT_TRUE(ate([&] { return caminhosGuardados(casa / "dados").size() == 2; }))
      << teste::lerTexto(casa / "erro1.txt");
  // The dropped file comes first, then Dois.mp3, which was found by walking the folder given as
  // the second argument.
  const auto guardados = caminhosGuardados(casa / "dados");
  EXPECT_EQ(guardados[0], (casa / "m" / "Um.wav").string());
  EXPECT_EQ(guardados[1], (casa / "m" / "pasta" / "Dois.mp3").string());
  // waitpid with WNOHANG returns 0 while the child is still running.
  EXPECT_EQ(waitpid(primeira, nullptr, WNOHANG), 0) << "the first is still running";
}

TEST_F(InstanciaUnicaTest, UmaTravaDeUmProgramaMortoNaoImpedeOProximo) {
  teste::escrever(casa / "m" / "Tres.wav", "RIFF");
  // This pid is not put in vivos because the test kills and reaps it itself.
  const pid_t morto = abrirJanela(casa.caminho(), {}, casa / "erro1.txt");
  ASSERT_TRUE(ate([&] { return atende(nome()); })) << teste::lerTexto(casa / "erro1.txt");
  ASSERT_TRUE(fs::exists(casa / "dados" / "k7dj.lock"));
  kill(morto, SIGKILL);
  waitpid(morto, nullptr, 0);
  ASSERT_TRUE(fs::exists(casa / "dados" / "k7dj.lock")) << "the killed program left its lock";

  // The new program is given a file. It counts as opened only if that file reaches the store and
  // the channel answers again, rather than the program handing the file to the dead one.
  const pid_t nova = abrirJanela(casa.caminho(), {(casa / "m" / "Tres.wav").string()}, casa / "erro2.txt");
  vivos.push_back(nova);
  ASSERT_TRUE(ate([&] { return caminhosGuardados(casa / "dados").size() == 1; }))
      << teste::lerTexto(casa / "erro2.txt");
  EXPECT_TRUE(atende(nome())) << "the new window listens in place of the dead one";
  EXPECT_EQ(waitpid(nova, nullptr, WNOHANG), 0) << "it opened instead of handing over to nobody";
}

}  // namespace
}  // namespace k7
#endif
