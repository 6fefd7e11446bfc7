#include "native/pendrive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/laco_manual.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace fs = std::filesystem;
using k7::Bytes;
using k7::Cabecalhos;
using k7::LacoManual;
using k7::Pendrive;
using k7::Ponte;
using k7::teste::lerTexto;
using k7::teste::PastaTemporaria;

namespace {

// What the export sends: every character outside letters, digits and -_.!~*'() as %XX.
std::string codificar(std::string_view s) {
  static const char* H = "0123456789ABCDEF";
  std::string o;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos)
      o.push_back(static_cast<char>(c));
    else
      o += {'%', H[c >> 4], H[c & 15]};
  }
  return o;
}

Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

struct ComandosDoPendrive : ::testing::Test {
  PastaTemporaria pasta;
  LacoManual laco;
  Ponte ponte{laco};
  Pendrive pendrive;
  std::int64_t agora = 1765000000;
  void SetUp() override {
    pendrive.segundosAgora = [this] { return agora; };
    pendrive.registrar(ponte);
  }
  std::string raiz() const { return pasta.caminho().string(); }
  k7::Resultado gravar(std::string_view caminho, std::string_view conteudo) {
    return ponte.invoke("pendrive_gravar", bytes(conteudo),
                        Cabecalhos{{"raiz", codificar(raiz())}, {"caminho", codificar(caminho)}});
  }
};

}  // namespace

TEST(Percentual, DecodesHexPairsAndKeepsEverythingElse) {
  struct {
    std::string entrada, saida;
  } casos[] = {
      {"E%3A%5C", "E:\\"},
      {"%2FPIONEER%2Frekordbox", "/PIONEER/rekordbox"},
      {"%c3%a7%C3%A3o", "ção"},
      {"100%", "100%"},      // lone % at the end
      {"a%4", "a%4"},        // one character after %
      {"%zz%4g", "%zz%4g"},  // not hexadecimal
      {"%%41", "%A"},
      {"%FF", "\xEF\xBF\xBD"},  // not UTF-8 once decoded
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(k7::decodificarPercentual(c.entrada), c.saida) << c.entrada;
}

TEST(CaminhoAlvo, RefusesEveryPathThatLeavesTheRoot) {
  PastaTemporaria p;
  const std::string r = p.caminho().string();
  fs::create_directories(p / "dentro");
  fs::create_symlink(fs::temp_directory_path(), p / "fuga");
  const char* recusados[] = {"../x",         "/PIONEER/../../etc", "..",     "\\Windows\\x", "C:\\x",
                             "c:x",          "fuga/arquivo",       "dentro/../../x", "a/.../b", "x/..\\y",
                             "Contents/..."};
  for (auto c : recusados) EXPECT_EQ(k7::caminhoAlvo(r, c).erro, "caminho inválido") << c;
  EXPECT_EQ(k7::caminhoAlvo("relativo/pasta", "x").erro, "caminho inválido");
  EXPECT_EQ(k7::caminhoAlvo("", "x").erro, "caminho inválido");

  auto ok = k7::caminhoAlvo(r, "///PIONEER/rekordbox/export.pdb");
  EXPECT_EQ(ok.erro, "");
  EXPECT_EQ(ok.alvo, p / "PIONEER/rekordbox/export.pdb");
  EXPECT_EQ(k7::caminhoAlvo(r, "Contents/A:B/x.mp3").erro, "") << "a colon inside a name is no drive letter";
  // Dots inside a name are a name, not a climb.
  for (auto c : {"Contents/Zed/Zed - Wait....mp3", "Contents/Wait.../x.mp3", "Contents/Zed - Title with ... dots.mp3",
                 "a..b.mp3", "./PIONEER/x"})
    EXPECT_EQ(k7::caminhoAlvo(r, c).erro, "") << c;
}

TEST_F(ComandosDoPendrive, WritesUnderAnEncodedRootCreatingEveryMissingFolder) {
  // A root with spaces and accents arrives percent-encoded, like E:\ does on Windows.
  const fs::path stick = pasta / "DJ STICK ção";
  fs::create_directories(stick);
  auto r = ponte.invoke("pendrive_gravar", bytes("audio"),
                        Cabecalhos{{"Raiz", codificar(stick.string())},
                                   {"CAMINHO", codificar("/Contents/Artista/Álbum/Faixa/01 Música.mp3")}});
  ASSERT_TRUE(r.ok()) << r.erro();
  EXPECT_EQ(lerTexto(stick / "Contents/Artista/Álbum/Faixa/01 Música.mp3"), "audio");
  // Slashes sent encoded decode to a leading "/", which is dropped.
  ASSERT_TRUE(ponte
                  .invoke("pendrive_gravar", bytes("x"),
                          Cabecalhos{{"raiz", codificar(raiz())}, {"caminho", "%2FPIONEER%2FDEVSETTING.DAT"}})
                  .ok());
  EXPECT_EQ(lerTexto(pasta / "PIONEER/DEVSETTING.DAT"), "x");
}

TEST_F(ComandosDoPendrive, BacksUpAnExistingExportPdbOnlyAndReplacesTheSameSecondsBackup) {
  ASSERT_TRUE(gravar("/PIONEER/rekordbox/export.pdb", "v1").ok());
  ASSERT_TRUE(gravar("/PIONEER/rekordbox/outro.pdb", "o1").ok());
  ASSERT_TRUE(gravar("/PIONEER/rekordbox/outro.pdb", "o2").ok());
  const fs::path dir = pasta / "PIONEER/rekordbox";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no backups yet";

  ASSERT_TRUE(gravar("/PIONEER/rekordbox/export.pdb", "v2").ok());
  const fs::path copia = dir / "export.pdb.antes-v7er-1765000000";
  EXPECT_EQ(lerTexto(copia), "v1");
  EXPECT_EQ(lerTexto(dir / "export.pdb"), "v2");

  ASSERT_TRUE(gravar("/PIONEER/rekordbox/export.pdb", "v3").ok());  // same second
  EXPECT_EQ(lerTexto(copia), "v2");
  agora = -5;  // a clock before 1970 names the backup 0
  ASSERT_TRUE(gravar("/PIONEER/rekordbox/export.pdb", "v4").ok());
  EXPECT_EQ(lerTexto(dir / "export.pdb.antes-v7er-0"), "v3");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

TEST_F(ComandosDoPendrive, ChecksRunInOrderAndTheBodyCheckComesAfterThePath) {
  const std::string r = codificar(raiz());
  struct Caso {
    const char* nome;
    k7::Resultado resultado;
    const char* erro;
  };
  const std::string semVisivel = "\x80raiz";
  Caso casos[] = {
      {"sem cabeçalhos", ponte.invoke("pendrive_gravar", bytes("x"), {}), "falta a raiz"},
      {"raiz não visível", ponte.invoke("pendrive_gravar", bytes("x"), {{"raiz", semVisivel}, {"caminho", "a"}}),
       "falta a raiz"},
      {"sem caminho", ponte.invoke("pendrive_gravar", bytes("x"), {{"raiz", r}}), "falta o caminho"},
      {"caminho com quebra", ponte.invoke("pendrive_gravar", bytes("x"), {{"raiz", r}, {"caminho", "a\nb"}}),
       "falta o caminho"},
      {"..", ponte.invoke("pendrive_gravar", bytes("x"), {{"raiz", r}, {"caminho", "a/../b"}}), "caminho inválido"},
      {"JSON e caminho ruim", ponte.invoke("pendrive_gravar", {{"raiz", raiz()}, {"caminho", "a"}}), "falta a raiz"},
  };
  for (auto& c : casos) {
    ASSERT_FALSE(c.resultado.ok()) << c.nome;
    EXPECT_EQ(c.resultado.erro(), c.erro) << c.nome;
  }
  // JSON arguments with good headers cannot happen through invoke(json), so build the call
  // by hand: path checks pass, then the body check refuses, and nothing is created.
  k7::Chamada c;
  c.comando = "pendrive_gravar";
  c.argumentos = nlohmann::json::object();
  c.cabecalhos = {{"raiz", r}, {"caminho", "PIONEER/x.dat"}};
  auto semCorpo = pendrive.gravar(c);
  EXPECT_EQ(semCorpo.erro(), "corpo precisa ser bytes");
  EXPECT_FALSE(fs::exists(pasta / "PIONEER"));
  c.cabecalhos[1].second = "../x.dat";
  EXPECT_EQ(pendrive.gravar(c).erro(), "caminho inválido");
}

TEST_F(ComandosDoPendrive, ReadsBackWhatWasWrittenAndReportsSystemErrors) {
  std::string grande(300000, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(gravar("/PIONEER/rekordbox/export.pdb", grande).ok());
  auto r = ponte.invoke("pendrive_ler", {{"raiz", raiz()}, {"caminho", "/PIONEER/rekordbox/export.pdb"}});
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.ehBytes());
  EXPECT_EQ(std::string(r.dados().begin(), r.dados().end()), grande);

  auto falta = ponte.invoke("pendrive_ler", {{"raiz", raiz()}, {"caminho", "/PIONEER/nada.pdb"}});
  EXPECT_EQ(falta.erro(), "No such file or directory (os error 2)");
  EXPECT_EQ(ponte.invoke("pendrive_ler", {{"raiz", raiz()}, {"caminho", "/x/../y"}}).erro(), "caminho inválido");
  EXPECT_FALSE(ponte.invoke("pendrive_ler", {{"caminho", "/y"}}).ok());

  // A file where a folder must go: folder creation fails with the system's text.
  k7::teste::escrever(pasta / "ARQUIVO", "x");
  auto pasta_ruim = gravar("/ARQUIVO/sub/y.dat", "y");
  ASSERT_FALSE(pasta_ruim.ok());
  EXPECT_NE(pasta_ruim.erro().find(" (os error 20)"), std::string::npos) << pasta_ruim.erro();
}

TEST_F(ComandosDoPendrive, AFailedBackupWritesNothing) {
  if (geteuid() == 0) {
    // root ignores permissions; make the backup's name a folder instead, so the copy fails.
    ASSERT_TRUE(gravar("/PIONEER/rekordbox/export.pdb", "v1").ok());
    fs::create_directories(pasta / "PIONEER/rekordbox/export.pdb.antes-v7er-1765000000/x");
  } else {
    ASSERT_TRUE(gravar("/PIONEER/rekordbox/export.pdb", "v1").ok());
    fs::permissions(pasta / "PIONEER/rekordbox", fs::perms::owner_write, fs::perm_options::remove);
  }
  auto r = gravar("/PIONEER/rekordbox/export.pdb", "v2");
  fs::permissions(pasta / "PIONEER/rekordbox", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.erro().find("(os error "), std::string::npos) << r.erro();
  EXPECT_EQ(lerTexto(pasta / "PIONEER/rekordbox/export.pdb"), "v1");
}

// A write that fails part-way (the file-size limit of the process standing for a full stick)
// leaves the old file whole and no temporary beside it.
TEST_F(ComandosDoPendrive, UmaGravacaoQueFalhaNoMeioDeixaOArquivoAnterior) {
  ASSERT_TRUE(gravar("/PIONEER/USBANLZ/P000/00000001/ANLZ0000.DAT", "antigo").ok());
  const pid_t filho = fork();
  if (filho == 0) {
    rlimit l{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &l);
    signal(SIGXFSZ, SIG_IGN);
    const auto r = gravar("/PIONEER/USBANLZ/P000/00000001/ANLZ0000.DAT", std::string(100000, 'n'));
    _exit(!r.ok() && r.erro() == "File too large (os error 27)" ? 0 : 1);
  }
  int st = 0;
  waitpid(filho, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  const fs::path dir = pasta / "PIONEER/USBANLZ/P000/00000001";
  EXPECT_EQ(lerTexto(dir / "ANLZ0000.DAT"), "antigo");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // The same write without the limit replaces it whole.
  ASSERT_TRUE(gravar("/PIONEER/USBANLZ/P000/00000001/ANLZ0000.DAT", std::string(100000, 'n')).ok());
  EXPECT_EQ(lerTexto(dir / "ANLZ0000.DAT"), std::string(100000, 'n'));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}
