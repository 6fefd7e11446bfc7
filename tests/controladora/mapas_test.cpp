/*
 * Checks the map layer: the two built-in factory maps and the learn catalogue hold their exact
 * bindings, and importarMapa turns text into a Mapa plus a list of entries left out, choosing JSON
 * or Mixxx XML from the content before the file name. Failures surface as ErroDeMapa, whose
 * message erroDe captures so each case can compare the exact text. The helpers mixxx and controle
 * assemble XML around bindings, so a case lists only the controls it needs. Round trips through
 * mapaParaJson confirm that a written map reads back equal, and a parameterised suite repeats the
 * import on system-installed Mixxx files when they are present.
 */
#include "dj/controladora/mapas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/arquivos_de_teste.h"

using k7::Controle;
using k7::ErroDeMapa;
using k7::importarMapa;
using k7::Mapa;
using k7::MAPAS_DE_FABRICA;

namespace {

// Expected fields of one Controle. An empty lsb means a binding with a single number, and acao
// doubles as the label on every failed check.
struct Esperado {
  int st, ch, d1;
  std::optional<int> lsb;
  std::string acao, tipo;
};

// Compares field by field rather than with ==, so a failure names which of status, channel,
// number, low half or type differs, tagged with the action.
void confere(const Controle& c, const Esperado& e) {
  EXPECT_EQ(c.st, e.st) << e.acao;
  EXPECT_EQ(c.ch, e.ch) << e.acao;
  EXPECT_EQ(c.d1, e.d1) << e.acao;
  EXPECT_EQ(c.lsb, e.lsb) << e.acao;
  EXPECT_EQ(c.acao, e.acao);
  EXPECT_EQ(c.tipo, e.tipo) << e.acao;
}

// Returns "(importou)" when nothing is thrown, so a case that expects an error still fails visibly
// if the import succeeds. Exceptions other than ErroDeMapa propagate and fail the test.
std::string erroDe(std::string_view nome, std::string_view texto) {
  try {
    importarMapa(nome, texto);
  } catch (const ErroDeMapa& e) {
    return e.what();
  }
  return "(importou)";
}

// A Mixxx file around the given <control> elements.
std::string mixxx(const std::string& controles, const std::string& raiz = "MixxxMIDIPreset",
                  const std::string& info = "<info><name>  Minha Controladora </name></info>") {
  // A second controller with an empty id follows the real one; the import test expects only CTRL-1
  // in the ports, so that empty id adds no port.
  return "<?xml version=\"1.0\"?>\n<" + raiz + " schemaVersion=\"1\">" + info + "<controller id=\"CTRL-1\"><controls>" +
         controles + "</controls></controller><controller id=\"\"/></" + raiz + ">";
}

// An empty opcoes leaves <options> out entirely. This helper always writes <status>, which is why
// the sync_enabled case later builds its control by hand.
std::string controle(const std::string& grupo, const std::string& chave, const std::string& status,
                     const std::string& midino, const std::string& opcoes = "") {
  return "<control><group>" + grupo + "</group><key>" + chave + "</key><status>" + status + "</status><midino>" +
         midino + "</midino>" + (opcoes.empty() ? "" : "<options>" + opcoes + "</options>") + "</control>";
}

}  // namespace

// Both factory maps carry one identical list of 93 controls; only the name, ports, source and
// check note differ between them.
TEST(MapasDeFabrica, BothControllersShareThe93BindingsOfTheChannelPlan) {
  ASSERT_EQ(MAPAS_DE_FABRICA.size(), 2u);
  const Mapa& flx4 = MAPAS_DE_FABRICA[0];
  const Mapa& ddj400 = MAPAS_DE_FABRICA[1];
  EXPECT_EQ(flx4.nome, "Pioneer DDJ-FLX4");
  EXPECT_EQ(flx4.portas, std::vector<std::string>{"DDJ-FLX4"});
  EXPECT_EQ(flx4.fonte, "Lista oficial de mensagens MIDI da Pioneer DJ");
  EXPECT_EQ(ddj400.nome, "Pioneer DDJ-400");
  EXPECT_EQ(ddj400.portas, std::vector<std::string>{"DDJ-400"});
  EXPECT_EQ(ddj400.fonte, "Lista oficial de mensagens MIDI da Pioneer DJ (mesma tabela da FLX4)");
  EXPECT_EQ(ddj400.conferido, "a conferir com a controladora na mão");
  ASSERT_EQ(flx4.controles.size(), 93u);
  EXPECT_EQ(flx4.controles, ddj400.controles);

  const auto& c = flx4.controles;
  // Index and expected binding, sampled along the list: deck 1 fills 0–43 and deck 2 starts at 44.
  // Hot cues sit on channel 7 for deck 1 and 9 for deck 2, their delete twins on 8 and 10, and
  // beat loops start at 0x60 on the hot-cue channel. The library and effect entries close the list
  // at 88–92.
  const std::pair<int, Esperado> pontos[] = {
      {0, {0x90, 0, 0x0B, {}, "deck1.play", "botao"}},        {8, {0x90, 0, 0x54, {}, "mix.cue1", "botao"}},
      {9, {0xB0, 0, 0x00, 0x20, "deck1.pitch", "abs14"}},     {12, {0xB0, 0, 0x23, {}, "deck1.jogbusca", "rel64"}},
      {18, {0xB0, 6, 0x17, 0x37, "mix.cfx1", "abs14"}},       {19, {0x90, 6, 0x46, {}, "lib.carregar1", "botao"}},
      {20, {0x90, 7, 0x00, {}, "deck1.hotcue1", "botao"}},    {21, {0x90, 8, 0x08, {}, "deck1.apagarcue1", "botao"}},
      {22, {0x90, 7, 0x60, {}, "deck1.beatloop1", "botao"}},  {41, {0x90, 7, 0x07, {}, "deck1.hotcue8", "botao"}},
      {42, {0x90, 8, 0x0F, {}, "deck1.apagarcue8", "botao"}}, {43, {0x90, 7, 0x67, {}, "deck1.beatloop8", "botao"}},
      {44, {0x90, 1, 0x0B, {}, "deck2.play", "botao"}},       {61, {0xB0, 1, 0x13, 0x33, "mix.fader2", "abs14"}},
      {62, {0xB0, 6, 0x18, 0x38, "mix.cfx2", "abs14"}},       {63, {0x90, 6, 0x47, {}, "lib.carregar2", "botao"}},
      {64, {0x90, 9, 0x00, {}, "deck2.hotcue1", "botao"}},    {65, {0x90, 10, 0x08, {}, "deck2.apagarcue1", "botao"}},
      {87, {0x90, 9, 0x67, {}, "deck2.beatloop8", "botao"}},  {88, {0xB0, 6, 0x1F, 0x3F, "mix.crossfader", "abs14"}},
      {89, {0xB0, 6, 0x40, {}, "lib.navegar", "rel2c"}},      {90, {0x90, 6, 0x41, {}, "lib.entrar", "botao"}},
      {91, {0x90, 4, 0x47, {}, "mix.fxon", "botao"}},         {92, {0xB0, 4, 0x02, 0x22, "mix.fxnivel", "abs14"}},
  };
  for (const auto& [i, e] : pontos) confere(c[i], e);

  // No key is bound twice, low halves included, and every low half is 0x20 above its high half.
  std::set<int> chaves;
  // The key packs status and channel into the high byte and the number into the low one. For
  // example, 0x90 on channel 0 with number 0x0B gives 0x900B. A 14-bit pair also claims its low
  // half: 0xB0, channel 0, numbers 0x00 and 0x20 give 0xB000 and 0xB020.
  for (const auto& e : c) {
    EXPECT_TRUE(chaves.insert((e.st | e.ch) << 8 | e.d1).second) << e.acao;
    if (e.lsb) {
      EXPECT_TRUE(chaves.insert((e.st | e.ch) << 8 | *e.lsb).second) << e.acao;
      EXPECT_EQ(*e.lsb, e.d1 + 0x20) << e.acao;
    }
  }
}

// The learn catalogue lists 44 actions, fewer than the factory list. The sampled entries pin its
// order: deck 1 first, with its load action at 20, deck 2 from 21, then the crossfader and the
// browse action last.
TEST(MapasDeFabrica, TheLearnCatalogueHas44Actions) {
  ASSERT_EQ(k7::ACOES.size(), 44u);
  const auto& a = k7::ACOES;
  EXPECT_EQ(a[0].id, "deck1.play");
  EXPECT_EQ(a[0].nome, "Deck 1 PLAY");
  EXPECT_EQ(a[3].tipo, "abs7");
  EXPECT_EQ(a[4].nome, "Deck 1 prato");
  EXPECT_EQ(a[4].tipo, "rel64");
  EXPECT_EQ(a[12].nome, "Deck 1 HOT CUE D");
  EXPECT_EQ(a[12].id, "deck1.hotcue4");
  EXPECT_EQ(a[20].id, "lib.carregar1");
  EXPECT_EQ(a[21].id, "deck2.play");
  EXPECT_EQ(a[40].nome, "Canal 2 CUE fone");
  EXPECT_EQ(a[40].id, "mix.cue2");
  EXPECT_EQ(a[41].nome, "Carregar no deck 2");
  EXPECT_EQ(a[42].id, "mix.crossfader");
  EXPECT_EQ(a[43].nome, "Navegar na lista");
  EXPECT_EQ(a[43].tipo, "rel2c");
}

TEST(ImportarMapa, OurOwnJsonMaps) {
  // Whitespace around the JSON is accepted, and an empty control list is a valid map with nothing
  // left out.
  auto vazio = importarMapa("x.k7map.json", "  \n{\"formato\": \"v7er-mapa/1\", \"controles\": []}\n");
  EXPECT_TRUE(vazio.mapa.controles.empty());
  EXPECT_TRUE(vazio.fora.empty());

  // The content decides before the name.
  auto tsi = importarMapa("mapa.tsi", "\xEF\xBB\xBF{\"formato\":\"v7er-mapa/1\",\"nome\":\"X\",\"controles\":[]}");
  EXPECT_EQ(tsi.mapa.nome, "X");

  // A wrong version, a missing controles, a controles that is not an array and a missing formato
  // all give the same message.
  for (const char* ruim : {R"({"formato":"v7er-mapa/2","controles":[]})", R"({"formato":"v7er-mapa/1"})",
                           R"({"formato":"v7er-mapa/1","controles":{}})", R"({"controles":[]})"})
    EXPECT_EQ(erroDe("a.json", ruim), "JSON não é um mapa do K7 DJ") << ruim;

  // Truncated JSON keeps the parser's own message instead of a rewritten one.
  const std::string sintaxe = erroDe("a.json", R"({"formato": "v7er-mapa/1", "controles": [)");
  EXPECT_NE(sintaxe.find("parse error"), std::string::npos) << "the parser's own message: " << sintaxe;
  // A number no double holds is the parser's complaint too, not a crash.
  const std::string enorme = erroDe("a.json", R"({"formato":"v7er-mapa/1","controles":[{"d1":1e400}]})");
  EXPECT_NE(enorme.find("1e400"), std::string::npos) << enorme;
}

TEST(ImportarMapa, WritingAMapBackAndReadingItGivesTheSameMapUnknownFieldsIncluded) {
  // Dumping each factory map with indent 1 and importing it again must give an equal Mapa.
  for (const Mapa& m : MAPAS_DE_FABRICA) {
    auto r = importarMapa("f.json", k7::mapaParaJson(m).dump(1));
    EXPECT_EQ(r.mapa, m);
  }
  // Entries are not checked one by one: odd ones stay in the map (and bind nothing).
  const std::string texto = R"({"formato":"v7er-mapa/1","nome":"Meu","autor":"eu","portas":["A",3],
    "controles":[{"st":144,"ch":0,"d1":11,"acao":"deck1.play","tipo":"botao","cor":"azul"},
                 {"st":"0x90","ch":0,"d1":12,"acao":"deck1.cue","tipo":"botao"},
                 {"st":176.0,"ch":1,"d1":19,"lsb":51,"acao":"mix.fader2","tipo":"abs14"},
                 {"st":176,"ch":16,"d1":300,"acao":7},
                 42]})";
  // The five entries trace as follows. The first is valid, with its unknown cor kept in outros. A
  // hex string status makes the second invalid. 176.0 is read as 176, so the third is valid with
  // lsb 51. Channel 16, number 300 and a numeric acao make the fourth invalid. The bare 42 is kept
  // as an invalid entry.
  auto r = importarMapa("m.json", texto);
  ASSERT_EQ(r.mapa.controles.size(), 5u);
  const auto& c = r.mapa.controles;
  EXPECT_TRUE(c[0].valido());
  EXPECT_EQ(c[0].outros, nlohmann::json({{"cor", "azul"}}));
  EXPECT_FALSE(c[1].valido());
  EXPECT_TRUE(c[2].valido());
  EXPECT_EQ(c[2].st, 176);
  EXPECT_EQ(c[2].lsb, 51);
  EXPECT_FALSE(c[3].valido());
  EXPECT_FALSE(c[4].valido());
  EXPECT_FALSE(r.mapa.portas.has_value()) << "a list that is not all text cannot recognise ports";

  // Writing back restores what was read exactly as it was: the author, the mixed port list, the
  // string status, the out-of-range numbers and the bare entry. Odd content is therefore never
  // lost on save.
  const auto volta = nlohmann::json::parse(k7::mapaParaJson(r.mapa).dump());
  const auto original = nlohmann::json::parse(texto);
  EXPECT_EQ(volta["autor"], "eu");
  EXPECT_EQ(volta["portas"], original["portas"]);
  EXPECT_EQ(volta["controles"][1]["st"], "0x90");
  EXPECT_EQ(volta["controles"][3]["ch"], 16);
  EXPECT_EQ(volta["controles"][3]["d1"], 300);
  EXPECT_EQ(volta["controles"][3]["acao"], 7);
  EXPECT_EQ(volta["controles"][4], 42);
}

// For other formats the message is chosen from the name. The .tsi and .csv extensions match in any
// letter case and with any content, while names without the exact extension fall to the generic
// message.
TEST(ImportarMapa, FilesThatAreNotMapsSayWhatTheyAre) {
  EXPECT_EQ(erroDe("mapa.tsi", "<?xml version=\"1.0\"?><NIXML><TraktorSettings/></NIXML>"),
            "Mapa .tsi do Traktor: leitura ainda não feita nesta versão (veja o documento de viabilidade).");
  EXPECT_EQ(erroDe("MAPA.TSI", "qualquer"),
            "Mapa .tsi do Traktor: leitura ainda não feita nesta versão (veja o documento de viabilidade).");
  EXPECT_EQ(erroDe("rb.CSV", "a,b"), "Mapa .csv do rekordbox: leitura ainda não feita nesta versão.");
  for (const char* nome : {"x.txt", "", "tsi", "a.tsix"})
    EXPECT_EQ(erroDe(nome, "isto não é um mapa"),
              "Formato não reconhecido. Aceita: mapa do Mixxx (.xml) e mapa do K7 DJ (.json).")
        << nome;
  // Text that opens like Mixxx XML but does not parse gives the XML message.
  for (const char* quebrado : {"<MixxxMIDIPreset><controls><control>", "<MixxxMIDIPreset", "<<MixxxMIDIPreset>>"})
    EXPECT_EQ(erroDe("m.midi.xml", quebrado), "XML inválido") << quebrado;
}

TEST(ImportarMapa, DeeplyNestedFilesNeitherOverflowTheStackNorImport) {
  // 200000 levels is far past any real map. The JSON version must fail with the nesting message
  // instead of recursing until the stack runs out.
  const int n = 200000;
  const std::string json =
      R"({"formato":"v7er-mapa/1","controles":[],"x":)" + std::string(n, '[') + std::string(n, ']') + "}";
  EXPECT_EQ(erroDe("fundo.json", json), "JSON com níveis demais para um mapa");
  std::string xml =
      "<MixxxMIDIPreset><controller id=\"A\"><controls><control><group>[Channel1]</group><key>play</key>"
      "<status>0x90</status><midino>1</midino><options>";
  for (int i = 0; i < n; ++i) xml += "<a>";
  for (int i = 0; i < n; ++i) xml += "</a>";
  xml += "</options></control></controls></controller></MixxxMIDIPreset>";
  // The same depth inside <options> of an XML control is tolerated, and that control still
  // imports.
  const auto r = importarMapa("fundo.midi.xml", xml);
  EXPECT_EQ(r.mapa.controles.size(), 1u);
}

TEST(ImportarMixxx, TranslatesBindingsAndListsWhatStaysOut) {
  // Each control exercises one rule, and the order matters because both controles and fora follow
  // input order.
  const std::string texto = mixxx(
      controle("[Channel1]", "volume", "0xB0", "0x13", "<fourteen-bit-msb/>") +
      controle("[Channel1]", "volume", "0xB0", "0x33", "<fourteen-bit-lsb/>") +
      controle("[Channel1]", "DDJ400.jogTurn", "0xB0", "0x21", "") + controle("[Channel3]", "play", "0x92", "0x0B") +
      controle("[Channel1]", "jog", "0xB0", "0x22", "<SelectKnob/>") + controle("[Channel2]", "play", "0x81", "0x0B") +
      controle("[Channel2]", "play", "0X91", " 0X0b ") + controle("[Channel1]", "beatloop_0.5_toggle", "0x97", "0x61") +
      controle("[Channel1]", "beatloop_0.50_toggle", "0x97", "0x62") +
      controle("[Channel1]", "beatloop_.5_toggle", "0x97", "0x63") +
      controle("[Channel1]", "hotcue_3_activate", "0x97", "0x02") +
      controle("[Channel2]", "hotcue_12_activate", "0x99", "0x03") +
      controle("[Channel2]", "hotcue_8_clear", "0x9A", "0x0F") +
      controle("[EqualizerRack1_[Channel2]_Effect1]", "parameter3", "0xB1", "0x07") +
      controle("[QuickEffectRack1_[Channel2]]", "super1", "0xB6", "0x18") +
      controle("[Library]", "MoveVertical", "0xB6", "0x40", "<Diff/>") +
      controle("[Playlist]", "SelectTrackKnob", "0xB6", "0x41", "<relative/>") +
      controle("[Channel1]", "play", "0x90", "0x0B", "<Script-Binding/>") +
      controle("[Channel1]", "play", "zz", "0x0B") + controle("[Channel1]", "cue_default", "0x90", "0x1FF") +
      controle("[Master]", "crossfader", "0xB6", "0x1F") +
      "<control><group>[Channel1]</group><key>sync_enabled</key><midino>0x58</midino></control>");
  const auto r = importarMapa("Minha.midi.xml", texto);
  EXPECT_EQ(r.mapa.formato, "v7er-mapa/1");
  EXPECT_EQ(r.mapa.nome, "Minha Controladora (Mixxx)");
  EXPECT_EQ(r.mapa.portas, std::vector<std::string>{"CTRL-1"});
  EXPECT_EQ(r.mapa.fonte, "importado de arquivo do Mixxx do usuário");

  // Traces: the msb and lsb volume rows merge into one abs14 fader with lsb 0x33. 0x81 and " 0X0b
  // " with 0X91 both become note-on on channel 1, the latter after trimming and case-folding.
  // Status 0x97 for deck 1 keeps channel 7, as in the factory plan. Diff and relative give rel2c,
  // and a crossfader without 14-bit options is abs7.
  const Esperado esperados[] = {
      {0xB0, 0, 0x13, 0x33, "mix.fader1", "abs14"},
      {0xB0, 0, 0x22, {}, "deck1.jogborda", "rel64"},
      {0x90, 1, 0x0B, {}, "deck2.play", "botao"},
      {0x90, 1, 0x0B, {}, "deck2.play", "botao"},
      {0x90, 7, 0x61, {}, "deck1.beatloopN0.5", "botao"},
      {0x90, 7, 0x62, {}, "deck1.beatloopN0.50", "botao"},
      {0x90, 7, 0x02, {}, "deck1.hotcue3", "botao"},
      {0x90, 10, 0x0F, {}, "deck2.apagarcue8", "botao"},
      {0xB0, 1, 0x07, {}, "mix.hi2", "abs7"},
      {0xB0, 6, 0x18, {}, "mix.cfx2", "abs7"},
      {0xB0, 6, 0x40, {}, "lib.navegar", "rel2c"},
      {0xB0, 6, 0x41, {}, "lib.navegar", "rel2c"},
      {0xB0, 6, 0x1F, {}, "mix.crossfader", "abs7"},
  };
  ASSERT_EQ(r.mapa.controles.size(), std::size(esperados));
  for (std::size_t i = 0; i < std::size(esperados); ++i) confere(r.mapa.controles[i], esperados[i]);

  // Left out, in input order: a script key, a third deck, a beat loop written as .5, a hot cue
  // beyond 8, a Script-Binding option, an unreadable status, a number out of range, and a missing
  // status. Only some of these carry the " (script)" mark.
  const std::vector<std::string> fora = {
      "[Channel1] DDJ400.jogTurn (script)",
      "[Channel3] play",
      "[Channel1] beatloop_.5_toggle (script)",
      "[Channel2] hotcue_12_activate",
      "[Channel1] play (script)",
      "[Channel1] play",
      "[Channel1] cue_default",
      "[Channel1] sync_enabled",
  };
  EXPECT_EQ(r.fora, fora);
}

TEST(ImportarMixxx, TheNewerRootAndAMissingNameAreAccepted) {
  // The newer root name is accepted, and an empty <info> falls back to the default name.
  const auto r =
      importarMapa("n.xml", mixxx(controle("[Channel1]", "play", "0x90", "0x0B"), "MixxxControllerPreset", ""));
  EXPECT_EQ(r.mapa.nome, "Importado do Mixxx (Mixxx)");
  EXPECT_EQ(r.mapa.controles.size(), 1u);
  // A <name> outside <info> is not the map's name; <control> outside <controls> is no binding.
  const auto s =
      importarMapa("n.xml",
                   "<MixxxMIDIPreset><name>Outro</name><info><name>  </name></info><control><group>[Channel1]</group>"
                   "<key>play</key><status>0x90</status><midino>1</midino></control></MixxxMIDIPreset>");
  EXPECT_EQ(s.mapa.nome, "Importado do Mixxx (Mixxx)");
  EXPECT_TRUE(s.mapa.controles.empty());
  // With no <controller>, the port list is present but empty, unlike the unset list in the JSON
  // case.
  EXPECT_TRUE(s.mapa.portas->empty());
}

// Mixxx's own mappings as Debian's mixxx-data installs them; the figures were counted by hand
// from the files (bindings by group, key, status and options).
struct ArquivoMixxx {
  const char* arquivo;
  const char* nome;
  std::vector<std::string> portas;
  // controles is the number imported, fora the number left out, and scripts how many of those
  // carry " (script)"; pontos pairs an index with its expected binding.
  std::size_t controles;
  std::size_t fora;
  std::size_t scripts;
  std::vector<std::pair<std::size_t, Esperado>> pontos;
};

class MapasDoMixxx : public ::testing::TestWithParam<ArquivoMixxx> {};

TEST_P(MapasDoMixxx, ImportsWithTheExpectedBindings) {
  const auto& p = GetParam();
  const std::filesystem::path caminho = std::filesystem::path("/usr/share/mixxx/controllers") / p.arquivo;
  // Skips instead of failing when the files are not installed.
  if (!std::filesystem::exists(caminho)) GTEST_SKIP() << "mixxx-data não instalado (scripts/deps instala)";
  const auto r = importarMapa(caminho.filename().string(), k7::teste::lerTexto(caminho));
  EXPECT_EQ(r.mapa.nome, p.nome);
  EXPECT_EQ(r.mapa.portas, p.portas);
  EXPECT_EQ(r.mapa.controles.size(), p.controles);
  EXPECT_EQ(r.fora.size(), p.fora);
  // count_if returns a signed count, hence the cast on the expected figure.
  EXPECT_EQ(std::count_if(r.fora.begin(), r.fora.end(), [](const auto& f) { return f.ends_with(" (script)"); }),
            static_cast<long>(p.scripts));
  for (const auto& [i, e] : p.pontos) {
    // Stops the test before indexing past a list that came out shorter.
    ASSERT_LT(i, r.mapa.controles.size());
    confere(r.mapa.controles[i], e);
  }
}

// One file yields no port, and in the last one entries 8 and 9 are identical, which shows that
// duplicate bindings are kept, not merged.
INSTANTIATE_TEST_SUITE_P(Debian, MapasDoMixxx,
                         ::testing::Values(ArquivoMixxx{"Pioneer-DDJ-400.midi.xml",
                                                        "Pioneer DDJ-400 (Mixxx)",
                                                        {"DDJ-400"},
                                                        76,
                                                        115,
                                                        101,
                                                        {{0, {0xB0, 6, 0x40, {}, "lib.navegar", "rel2c"}},
                                                         {3, {0x90, 0, 0x0B, {}, "deck1.play", "botao"}},
                                                         {14, {0xB0, 0, 0x13, 0x33, "mix.fader1", "abs14"}},
                                                         {62, {0x90, 7, 0x61, {}, "deck1.beatloopN0.5", "botao"}}}},
                                           ArquivoMixxx{"Pioneer-DDJ-SB.midi.xml",
                                                        "Pioneer DDJ-SB (Mixxx)",
                                                        {"PIONEER"},
                                                        1,
                                                        218,
                                                        175,
                                                        {{0, {0xB0, 6, 0x1F, 0x3F, "mix.crossfader", "abs14"}}}},
                                           ArquivoMixxx{"Pioneer-DDJ-SB3.midi.xml",
                                                        "Pioneer DDJ-SB3 (Mixxx)",
                                                        {},
                                                        37,
                                                        466,
                                                        298,
                                                        {{0, {0x90, 0, 0x61, {}, "deck1.loopin", "botao"}},
                                                         {4, {0xB0, 6, 0x1F, 0x3F, "mix.crossfader", "abs14"}}}},
                                           ArquivoMixxx{"Pioneer CDJ-2000.midi.xml",
                                                        "Pioneer CDJ-2000 (Mixxx)",
                                                        {"PIONEER CDJ-2000"},
                                                        30,
                                                        34,
                                                        6,
                                                        {{0, {0x90, 0, 0x33, {}, "lib.carregar1", "rel2c"}}}},
                                           ArquivoMixxx{"FaderFoxDJ2.midi.xml",
                                                        "FaderFox DJ2 (Mixxx)",
                                                        {"FaderFoxDJ2"},
                                                        35,
                                                        80,
                                                        0,
                                                        {{8, {0x90, 0, 0x1A, {}, "deck1.play", "botao"}},
                                                         {9, {0x90, 0, 0x1A, {}, "deck1.play", "botao"}}}}));
