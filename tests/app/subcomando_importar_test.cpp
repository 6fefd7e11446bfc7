// `k7dj importar` and `k7dj xml` through the real program.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/arquivos.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace fs = std::filesystem;

namespace {

// Exit code (-1 when the process did not exit normally), all of stdout, and all of stderr.
struct Execucao {
  int status;
  std::string saida, erro;
};

// Single-quotes S for sh, turning each embedded ' into '\'' (close, escaped quote, reopen); for
// example a'b becomes 'a'\''b'.
std::string aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

class Importar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three 2 s mono 440 Hz tones, one name with spaces and one with a non-ASCII letter, each
    // quoted for the shell.
    for (const char* n : {"Grade e cues.wav", "Variável.wav", "Ja.wav"})
      ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 " + aspas((pasta / n).string()) + " synth 2 sine 440").c_str()), 0);
    std::string s = k7::teste::lerTexto(fs::path(K7_FIXTURES) / "colecao_xml" / "completa.xml");
    // substr(1) drops the leading '/', so the fixture text around each PASTA must supply it.
    const std::string p = pasta.caminho().string().substr(1);
    // Replaces every PASTA; i is assigned in the condition before use, and the loop ends when none
    // is left.
    for (std::size_t i; (i = s.find("PASTA")) != std::string::npos;) s.replace(i, 5, p);
    k7::teste::escrever(pasta / "colecao.xml", s);
  }

  Execucao rodar(const std::string& args) {
    const fs::path erro = pasta / "stderr.txt";
    // K7DJ_DADOS is set for this command only, so every run shares pasta/dados and nothing else.
    const std::string cmd = "K7DJ_DADOS=" + aspas((pasta / "dados").string()) + " '" K7DJ_BIN "' " + args + " 2>" +
                            aspas(erro.string());
    FILE* p = popen(cmd.c_str(), "r");
    std::string saida;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) saida.append(buf.data(), n);
    const int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, saida, k7::teste::lerTexto(erro)};
  }

  k7::teste::PastaTemporaria pasta;
};

TEST_F(Importar, XmlInAnalysedThenOutAndAHostileFileLeavesTheCollectionAsItWas) {
  const Execucao e = rodar("importar --tons " + aspas((pasta / "colecao.xml").string()));
  ASSERT_EQ(e.status, 0) << e.erro;
  const auto j = nlohmann::json::parse(e.saida);
  EXPECT_EQ(j["faixas"], 4);
  EXPECT_EQ(j["hotCues"], 4);
  EXPECT_EQ(j["loops"], 2);
  EXPECT_EQ(j["playlists"], 2);
  EXPECT_EQ(j["analisadas"], 3) << "all but the missing one";
  EXPECT_EQ(j["sumidas"].size(), 1u);

  // Entities: refused before the collection is opened; the XML written after shows it unchanged.
  k7::teste::escrever(pasta / "hostil.xml",
                      "<!DOCTYPE l [<!ENTITY a \"aaaa\">]><DJ_PLAYLISTS><COLLECTION><TRACK Name=\"&a;\" "
                      "Location=\"file://localhost/x.mp3\"/></COLLECTION></DJ_PLAYLISTS>");
  // A DOCTYPE declaring an entity is refused with status 1 and a "nada foi importado" message.
  const Execucao h = rodar("importar " + aspas((pasta / "hostil.xml").string()));
  EXPECT_EQ(h.status, 1);
  EXPECT_NE(h.erro.find("nada foi importado"), std::string::npos) << h.erro;

  // Exporting afterwards still shows 4 tracks and no x.mp3, so the refused file added nothing.
  const Execucao x = rodar("xml " + aspas((pasta / "saida.xml").string()));
  ASSERT_EQ(x.status, 0) << x.erro;
  EXPECT_EQ(nlohmann::json::parse(x.saida)["faixas"], 4);
  const std::string xml = k7::teste::lerTexto(pasta / "saida.xml");
  EXPECT_NE(xml.find("Name=\"Drop\""), std::string::npos);
  EXPECT_EQ(xml.find("x.mp3"), std::string::npos);

  // --playlist limits the export to that playlist's 2 tracks; a playlist that does not exist is a
  // usage error (2).
  const Execucao p = rodar("xml " + aspas((pasta / "sexta.xml").string()) + " --playlist Sexta");
  ASSERT_EQ(p.status, 0) << p.erro;
  EXPECT_EQ(nlohmann::json::parse(p.saida)["faixas"], 2);
  EXPECT_EQ(rodar("xml " + aspas((pasta / "y.xml").string()) + " --playlist Nenhuma").status, 2);
}

TEST_F(Importar, AnM3uBecomesAPlaylistAndAnOpenWindowIsNotWrittenUnder) {
  // One entry relative to the list and one absolute path.
  k7::teste::escrever(pasta / "Noite.m3u", "#EXTM3U\nJa.wav\n" + (pasta / "Variável.wav").string() + "\n");
  const Execucao e = rodar("importar --sem-analise " + aspas((pasta / "Noite.m3u").string()));
  ASSERT_EQ(e.status, 0) << e.erro;
  const auto j = nlohmann::json::parse(e.saida);
  EXPECT_EQ(j["faixas"], 2);
  EXPECT_EQ(j["playlists"], 1);
  EXPECT_EQ(j["analisadas"], 0);

  // The window's lock, held by a live process on this machine.
  char maquina[256] = {};
  gethostname(maquina, sizeof maquina - 1);
  k7::teste::escrever(pasta / "dados" / "k7dj.lock", std::to_string(getpid()) + "\nK7 DJ\n" + maquina + "\n");
  const Execucao r = rodar("importar " + aspas((pasta / "colecao.xml").string()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.erro.find("aberto"), std::string::npos) << r.erro;
  EXPECT_TRUE(fs::exists(pasta / "dados" / "k7dj.lock")) << "the window's lock is left alone";
  // One left by a process that is gone is taken over, and given back.
  k7::teste::escrever(pasta / "dados" / "k7dj.lock", std::string("999999999\nK7 DJ\n") + maquina + "\n");
  EXPECT_EQ(rodar("importar --sem-analise " + aspas((pasta / "Noite.m3u").string())).status, 0);
  EXPECT_FALSE(fs::exists(pasta / "dados" / "k7dj.lock"));

  // No file is a usage error (2); a WAV is refused with 1.
  EXPECT_EQ(rodar("importar").status, 2);
  EXPECT_EQ(rodar("importar " + aspas((pasta / "Ja.wav").string())).status, 1) << "not a kind it imports";
}

}  // namespace
