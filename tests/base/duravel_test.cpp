#include "base/duravel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace fs = std::filesystem;
using k7::teste::lerTexto;
using k7::teste::PastaTemporaria;

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::size_t entradas(const fs::path& pasta) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(pasta), fs::directory_iterator()));
}

// Runs the write in a child whose files may not pass 4 KiB (a full disk, as far as the write can
// tell) and answers the error it got.
std::string falhaNoMeio(const std::function<std::error_code()>& gravar) {
  int canal[2];
  if (pipe(canal) != 0) return "pipe";
  const pid_t filho = fork();
  if (filho == 0) {
    close(canal[0]);
    rlimit l{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &l);
    signal(SIGXFSZ, SIG_IGN);
    const std::string m = k7::mensagemDoSistema(gravar());
    (void)!write(canal[1], m.data(), m.size());
    _exit(0);
  }
  close(canal[1]);
  std::string m;
  char b[256];
  for (ssize_t n; (n = read(canal[0], b, sizeof b)) > 0;) m.append(b, static_cast<std::size_t>(n));
  close(canal[0]);
  int st = 0;
  waitpid(filho, &st, 0);
  return m;
}

}  // namespace

// Whatever the writer (the stick's atomic write, the collection's with its own temporary name, a
// copy), a write that fails part-way leaves the old file whole and nothing beside it; the same
// write without the limit replaces it whole.
TEST(GravacaoDuravel, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporary) {
  PastaTemporaria pasta;
  const std::string novo(100000, 'n');
  k7::teste::escrever(pasta / "origem.bin", novo);
  struct Caso {
    const char* nome;
    std::function<std::error_code(const fs::path&)> gravar;
  };
  const Caso casos[] = {
      {"gravarAtomico", [&](const fs::path& p) { return k7::gravarAtomico(p, bytes(novo)); }},
      {"gravarDuravel .parte", [&](const fs::path& p) { return k7::gravarDuravel(p, bytes(novo), ".parte"); }},
      {"copiarDuravel", [&](const fs::path& p) { return k7::copiarDuravel(pasta / "origem.bin", p); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const fs::path dir = pasta / c.nome;
    k7::teste::escrever(dir / "ANLZ0000.DAT", "antigo");
    EXPECT_EQ(falhaNoMeio([&] { return c.gravar(dir / "ANLZ0000.DAT"); }), "File too large (os error 27)");
    EXPECT_EQ(lerTexto(dir / "ANLZ0000.DAT"), "antigo");
    EXPECT_EQ(entradas(dir), 1u);

    ASSERT_FALSE(c.gravar(dir / "ANLZ0000.DAT"));
    EXPECT_EQ(lerTexto(dir / "ANLZ0000.DAT"), novo);
    EXPECT_EQ(entradas(dir), 1u);
  }
}

TEST(GravacaoDuravel, ARenameThatFailsRemovesTheTemporaryAndSaysWhy) {
  PastaTemporaria pasta;
  fs::create_directories(pasta / "export.pdb" / "dentro");  // a folder where the file must go
  const std::string x = "x";
  const std::error_code ec = k7::gravarAtomico(pasta / "export.pdb", bytes(x));
  ASSERT_TRUE(ec);
  EXPECT_NE(k7::mensagemDoSistema(ec).find(" (os error "), std::string::npos) << k7::mensagemDoSistema(ec);
  EXPECT_EQ(entradas(pasta.caminho()), 1u) << "no temporary left beside it";
}

// The export compares size and time to skip an unchanged track: the copy must carry the source's
// time, and a source whose size moved since it was measured is not copied at all.
TEST(GravacaoDuravel, ACopyCarriesTheSourcesTimeAndRefusesASourceOfAnotherSize) {
  PastaTemporaria pasta;
  k7::teste::escrever(pasta / "faixa.mp3", "0123456789");
  const auto hora = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(pasta / "faixa.mp3", hora);

  ASSERT_FALSE(k7::copiarDuravel(pasta / "faixa.mp3", pasta / "Contents.mp3"));
  EXPECT_EQ(lerTexto(pasta / "Contents.mp3"), "0123456789");
  EXPECT_EQ(fs::last_write_time(pasta / "Contents.mp3"), hora);

  EXPECT_EQ(k7::copiarParcial(pasta / "outra.mp3", pasta / "faixa.mp3", 4),
            std::make_error_code(std::errc::file_too_large));
  EXPECT_EQ(k7::copiarParcial(pasta / "outra.mp3", pasta / "faixa.mp3", 40),
            std::make_error_code(std::errc::file_too_large));
  EXPECT_FALSE(fs::exists(k7::caminhoParcial(pasta / "outra.mp3")));
}

TEST(GravacaoDuravel, RunningOutOfSpaceIsToldFromOtherFailures) {
  EXPECT_TRUE(k7::esgotouOEspaco(std::system_error(std::make_error_code(std::errc::no_space_on_device))));
  EXPECT_TRUE(k7::esgotouOEspaco(std::system_error(std::make_error_code(std::errc::file_too_large))));
  EXPECT_TRUE(k7::esgotouOEspaco(std::runtime_error("database or disk is full")));
  EXPECT_FALSE(k7::esgotouOEspaco(std::system_error(std::make_error_code(std::errc::permission_denied))));
  EXPECT_FALSE(k7::esgotouOEspaco(std::runtime_error("no such table: faixas")));
}
