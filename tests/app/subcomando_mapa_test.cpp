/*
 * Tests the `mapa` subcommand by running the real binary in a temporary folder; stdout is captured
 * through popen and stderr goes to stderr.txt there. A small controller-mapping XML with three
 * controls is converted to a JSON map of format v7er-mapa/1 on stdout. Standard error then sums up
 * how many controls came in and lists the ones left out. Further tests check the round trip
 * through -o and back, a system-installed mapping when present, a table of bad inputs with their
 * status and message prefix, and how -o treats the input and an existing output.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

using k7::teste::PastaTemporaria;

namespace {

// status is -1 when the process did not exit normally.
struct Resposta {
  int status;
  std::string saida;
  std::string erro;
};

// Runs `k7dj mapa ARGS` from the real binary, standard output and error apart.
Resposta mapa(const PastaTemporaria& p, const std::string& args) {
  const std::string erro = (p / "stderr.txt").string();
  // ARGS are pasted raw, so callers quote names with spaces; only the stderr path is quoted here.
  const std::string cmd = "cd '" + p.caminho().string() + "' && '" K7DJ_BIN "' mapa " + args + " 2>'" + erro + "'";
  FILE* f = popen(cmd.c_str(), "r");
  std::string saida;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) saida.append(buf.data(), n);
  const int st = pclose(f);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, saida, k7::teste::lerTexto(erro)};
}

// Three controls. A note-on for play on [Channel1] converts. A control change bound to a script
// function and a [Channel2] keylock both stay out.
const char* const MIXXX = R"(<?xml version="1.0"?>
<MixxxMIDIPreset schemaVersion="1"><info><name>Minha</name></info>
<controller id="MINHA"><controls>
<control><group>[Channel1]</group><key>play</key><status>0x90</status><midino>0x0B</midino></control>
<control><group>[Channel1]</group><key>MinhaDJ.jog</key><status>0xB0</status><midino>0x21</midino></control>
<control><group>[Channel2]</group><key>keylock</key><status>0x91</status><midino>0x0C</midino></control>
</controls></controller></MixxxMIDIPreset>
)";

}  // namespace

TEST(SubcomandoMapa, ConvertsAMixxxMappingAndListsWhatStaysOut) {
  PastaTemporaria p;
  k7::teste::escrever(p / "Minha DJ.midi.xml", MIXXX);
  auto r = mapa(p, "'Minha DJ.midi.xml'");
  ASSERT_EQ(r.status, 0) << r.erro;
  const auto j = nlohmann::json::parse(r.saida);
  EXPECT_EQ(j["formato"], "v7er-mapa/1");
  EXPECT_EQ(j["nome"], "Minha (Mixxx)");
  EXPECT_EQ(j["portas"], nlohmann::json({"MINHA"}));
  // 0x90 = 144 and 0x0B = 11; ch 0 matches the low nibble of 0x90.
  EXPECT_EQ(j["controles"], nlohmann::json::parse(R"([{"st":144,"ch":0,"d1":11,"acao":"deck1.play","tipo":"botao"}])"));
  EXPECT_NE(r.saida.find("\n \"nome\""), std::string::npos) << "one space per level, as the panel saves it";
  // Left-out controls follow file order; the one bound to a script function is tagged (script).
  EXPECT_EQ(r.erro,
            "Importado: 1 controle; 2 ficaram de fora (script ou função que o K7 DJ ainda não tem).\n"
            "  fora: [Channel1] MinhaDJ.jog (script)\n"
            "  fora: [Channel2] keylock\n");

  // Written to a file, the map reads back as itself.
  r = mapa(p, "'Minha DJ.midi.xml' -o minha.k7map.json");
  ASSERT_EQ(r.status, 0) << r.erro;
  // With -o the map goes only to the file, and stdout stays empty.
  EXPECT_EQ(r.saida, "");
  const auto gravado = nlohmann::json::parse(k7::teste::lerTexto(p / "minha.k7map.json"));
  EXPECT_EQ(gravado, j);
  // Read back, the written JSON gives the same map; nothing is left out, so the summary has no
  // second clause.
  r = mapa(p, "minha.k7map.json");
  ASSERT_EQ(r.status, 0) << r.erro;
  EXPECT_EQ(nlohmann::json::parse(r.saida), j);
  EXPECT_EQ(r.erro, "Importado: 1 controle.\n");
}

// Runs only where the packaged mapping is installed; it pins the 76 converted and 115 left-out
// counts for that file.
TEST(SubcomandoMapa, ReadsDebiansDdj400Mapping) {
  const std::filesystem::path ddj = "/usr/share/mixxx/controllers/Pioneer-DDJ-400.midi.xml";
  if (!std::filesystem::exists(ddj)) GTEST_SKIP() << "mixxx-data não instalado";
  PastaTemporaria p;
  auto r = mapa(p, "'" + ddj.string() + "'");
  ASSERT_EQ(r.status, 0) << r.erro;
  EXPECT_EQ(nlohmann::json::parse(r.saida)["controles"].size(), 76u);
  EXPECT_EQ(r.erro.rfind("Importado: 76 controles; 115 ficaram de fora", 0), 0u) << r.erro;
}

TEST(SubcomandoMapa, BadFilesAndArgumentsGiveAMessageAndAFailureStatus) {
  PastaTemporaria p;
  // mapa.tsi is a format that is recognised but not read yet, ruim.json is truncated JSON, and the
  // cut XML is the first 200 bytes of MIXXX, so its elements are never closed.
  k7::teste::escrever(p / "mapa.tsi", "<?xml version=\"1.0\"?><NIXML/>");
  k7::teste::escrever(p / "ruim.json", "{\"formato\": \"v7er-mapa/1\", \"controles\": [");
  k7::teste::escrever(p / "cortado.midi.xml", std::string(MIXXX).substr(0, 200));
  struct Caso {
    std::string args;
    int status;
    std::string erro;  // start of standard error
  } casos[] = {
      {"", 2, "Uso: k7dj mapa ARQUIVO"},
      {"a b", 2, "k7dj mapa: argumento inesperado: b"},
      {"a -o", 2, "k7dj mapa: -o pede"},
      {"--x a", 2, "k7dj mapa: opção desconhecida: --x"},
      {"nao-existe.xml", 1, "k7dj mapa: não consegui ler nao-existe.xml"},
      {"mapa.tsi", 1, "k7dj mapa: Mapa .tsi do Traktor: leitura ainda não feita nesta versão"},
      {"ruim.json", 1, "k7dj mapa: [json.exception.parse_error"},
      {"cortado.midi.xml", 1, "k7dj mapa: XML inválido"},
      {"mapa.tsi -o pasta-que-nao-existe/x.json", 1, "k7dj mapa: Mapa .tsi"},
  };
  // rfind(prefix, 0) == 0 checks that stderr starts with the expected text. In the last case the
  // input error is reported even though the -o folder is also missing.
  for (const auto& c : casos) {
    auto r = mapa(p, c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.saida, "") << c.args;
    EXPECT_EQ(r.erro.rfind(c.erro, 0), 0u) << c.args << ": " << r.erro;
  }
  // A valid empty map gets past reading, so this run fails only on writing into a missing folder,
  // still with status 1.
  k7::teste::escrever(p / "ok.json", R"({"formato":"v7er-mapa/1","controles":[]})");
  auto r = mapa(p, "ok.json -o pasta-que-nao-existe/x.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.erro.find("não consegui gravar pasta-que-nao-existe/x.json"), std::string::npos) << r.erro;
}

TEST(SubcomandoMapa, SaidaGravadaInteiraENuncaPorCimaDaEntrada) {
  PastaTemporaria p;
  k7::teste::escrever(p / "Minha.midi.xml", MIXXX);
  // The same path, written directly or through ./, is refused as a usage error (2), and the input
  // keeps its exact text.
  for (const char* args : {"Minha.midi.xml -o Minha.midi.xml", "Minha.midi.xml -o ./Minha.midi.xml"}) {
    auto r = mapa(p, args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.erro.find("próprio arquivo de entrada"), std::string::npos) << r.erro;
    EXPECT_EQ(k7::teste::lerTexto(p / "Minha.midi.xml"), MIXXX);
  }
  // A symlink pointing at the input is refused the same way.
  std::filesystem::create_symlink(p / "Minha.midi.xml", p / "link.xml");
  EXPECT_EQ(mapa(p, "Minha.midi.xml -o link.xml").status, 2);
  EXPECT_EQ(k7::teste::lerTexto(p / "Minha.midi.xml"), MIXXX);

  // An existing output is replaced whole, with nothing left beside it.
  k7::teste::escrever(p / "saida" / "x.k7map.json", "antigo");
  auto r = mapa(p, "Minha.midi.xml -o saida/x.k7map.json");
  ASSERT_EQ(r.status, 0) << r.erro;
  EXPECT_EQ(nlohmann::json::parse(k7::teste::lerTexto(p / "saida" / "x.k7map.json"))["formato"], "v7er-mapa/1");
  // Exactly one entry in saida: the replaced output has no temporary or backup file left beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p / "saida"), std::filesystem::directory_iterator()), 1);
}
