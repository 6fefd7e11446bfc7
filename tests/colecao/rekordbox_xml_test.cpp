/*
 * Checks the conversion between this program's collection and rekordbox-style XML. It covers
 * location URLs to paths and back, key names to Camelot codes, reading a hand-made fixture and a
 * public sample, refusing malformed input, and writing a collection that reads back the same.
 * Reading yields an XmlLido: its pacote holds the tracks and a flat list of playlist nodes, and
 * naoTomados records what was skipped and why. The round-trip tests build a real Biblioteca on a
 * manual loop, import a parsed pacote, wait for its work, then write XML. That file is checked
 * twice: through an external Python checker whose JSON is compared field by field, and through
 * this program's own reader into a second, empty collection.
 */
#include "dj/colecao/rekordbox_xml.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "base/arquivos.h"
#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"
#include "support/arquivos_de_teste.h"
#include "support/colecao_teste.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

TEST(RekordboxXml, LocationsDecodeToPathsAndPathsEncodeBack) {
  const struct {
    const char* location;
    const char* caminho;  // "" when it is no local file
  } casos[] = {
      {"file://localhost/C:/Music/Demo%20Tracks/x.mp3", "C:/Music/Demo Tracks/x.mp3"},
      {"file://localhost/Volumes/USB%20DJ/M%C3%BAsica/a.mp3", "/Volumes/USB DJ/Música/a.mp3"},
      {"file:///home/dj/a%25b%2Fc.mp3", "/home/dj/a%b/c.mp3"},
      {"file://localhost/x%2", "/x%2"},  // a cut escape stays as it is
      {"file://localhost/a%00b.mp3", ""},
      {"http://example.com/a.mp3", ""},
      {"file://localhost", ""},
  };
  // Each case decodes percent escapes, including multi-byte UTF-8 and an escaped slash. An empty
  // expected path covers an escaped NUL byte, a non-file scheme and a bare host, all of which give
  // no path.
  for (const auto& c : casos) EXPECT_EQ(caminhoParaUtf8(caminhoDaLocation(c.location)), c.caminho) << c.location;
  // These paths are full of characters that mean something in URLs, plus non-ASCII letters and a
  // percent sign. Each must encode to a localhost URL with no raw space and decode back to the
  // same text.
  for (const char* p : {"/m/a b#?%&+ü;[1].mp3", "/Volumes/DJ/Ação – 100%.flac"}) {
    const std::string l = locationDoCaminho(caminhoDeUtf8(p));
    EXPECT_TRUE(l.starts_with("file://localhost/")) << l;
    EXPECT_EQ(l.find(' '), std::string::npos) << l;
    EXPECT_EQ(caminhoParaUtf8(caminhoDaLocation(l)), p);
  }
}

TEST(RekordboxXml, KeyNamesAndCamelotCodesGiveTheSameKey) {
  const struct {
    const char* nome;
    const char* camelot;  // "" when not a key
  } casos[] = {{"Am", "8A"},   {"F#", "2B"},  {"Dbm", "12A"}, {"C#m", "12A"}, {"Cmaj", "8B"}, {"Ebm", "2A"},
               {"Fm", "4A"},   {"B", "1B"},   {"8A", "8A"},   {" 11B ", "11B"}, {"H", ""},    {"", ""},
               {"Amx", ""}};
  // Sharps, flats, an "m" or "maj" suffix and Camelot codes with spaces around them all resolve to
  // one code. Enharmonic names share one, as C#m and Dbm both give 12A. "H", empty text and
  // trailing junk give no key.
  for (const auto& c : casos) {
    const auto t = tomDoNome(c.nome);
    EXPECT_EQ(t ? t->camelot : "", c.camelot) << c.nome;
  }
}

// The hand-made file with its PASTA pointing at `pasta`.
std::string completa(const fs::path& pasta) {
  // Reads the fixture and swaps every PASTA marker for the given folder.
  std::string s = teste::lerTexto(fs::path(K7_FIXTURES) / "colecao_xml" / "completa.xml");
  // substr(1) drops the folder's first character, its slash, so "/m" becomes "m". The expectations
  // below still see paths under "/m", so the fixture supplies the slash before each marker.
  const std::string p = caminhoParaUtf8(pasta).substr(1);
  // Replaces the 5-letter marker until find reports none.
  for (std::size_t i; (i = s.find("PASTA")) != std::string::npos;) s.replace(i, 5, p);
  return s;
}

TEST(RekordboxXml, ReadsEveryElementOfTheHandMadeFile) {
  // The first option names the folder that will hold the imported playlists, as the expected tree
  // in the round-trip test shows. The second asks for keys to be read, as the last check here
  // shows.
  const XmlLido x = lerXmlDoRekordbox(completa("/m"), {"rekordbox (2026-12-14)", true});
  ASSERT_EQ(x.pacote.faixas.size(), 4u);
  const auto& g = x.pacote.faixas[0];
  EXPECT_EQ(caminhoParaUtf8(g.caminho), "/m/Grade e cues.wav");
  EXPECT_EQ(g.artista, "Artista Ü");
  EXPECT_EQ(g.ano, 2019);
  EXPECT_EQ(g.tom->camelot, "8A");
  // Inizio 0.1 s is the bar's third beat at 124 BPM: the downbeat is two beats later.
  EXPECT_DOUBLE_EQ(g.bpm, 124);
  // Worked: one beat at 124 BPM is 60000/124 ≈ 483.87 ms, so two beats are ≈ 967.74 ms and the
  // downbeat lands at ≈ 1067.74 ms.
  EXPECT_NEAR(*g.primeiroMs, 100 + 2 * 60000.0 / 124, 1e-9);
  ASSERT_EQ(g.hotCues.size(), 3u);
  // Hot cue numbers are 1-based here, while the round-trip test expects the file's Num to be hot -
  // 1.
  EXPECT_EQ(g.hotCues[0].hot, 1);
  EXPECT_EQ(g.hotCues[0].nome, "Drop");
  // Colours are packed 0xRRGGBB: 0xE6280A splits into 230, 40, 10, the form the round-trip test
  // compares.
  EXPECT_EQ(g.hotCues[0].cor, 0xE6280Au);
  EXPECT_EQ(g.hotCues[1].hot, 8);
  EXPECT_EQ(g.hotCues[2].hot, 3);
  EXPECT_EQ(g.hotCues[2].fimMs, 750.0);
  // A cue without colour leaves cor empty rather than zero.
  EXPECT_FALSE(g.hotCues[2].cor);
  ASSERT_EQ(g.memoria.size(), 2u) << "the fade-in mark has no place";
  EXPECT_EQ(g.memoria[1].nome, "Volta");
  EXPECT_DOUBLE_EQ(g.memoria[1].ms, 200);
  // With fimMs set, the memory mark is a loop from 200 to 500 ms.
  EXPECT_EQ(g.memoria[1].fimMs, 500.0);

  EXPECT_DOUBLE_EQ(x.pacote.faixas[1].bpm, 100) << "the first tempo of a variable grid";
  EXPECT_EQ(caminhoParaUtf8(x.pacote.faixas[1].caminho), "/m/Variável.wav");
  EXPECT_EQ(x.pacote.faixas[1].tom->camelot, "2B");
  EXPECT_EQ(caminhoParaUtf8(x.pacote.faixas[2].caminho), "/Volumes/USB DJ/Musicas/Sumida.mp3");
  EXPECT_EQ(x.pacote.faixas[2].tamanho, 5000000u);
  EXPECT_DOUBLE_EQ(x.pacote.faixas[2].bpm, 128) << "AverageBpm without a TEMPO";
  // With no TEMPO element, primeiroMs stays empty even though AverageBpm gives a tempo.
  EXPECT_FALSE(x.pacote.faixas[2].primeiroMs);

  // Nodes come out flat in document order, and pai is an index into nos, with -1 for a top-level
  // node.
  ASSERT_EQ(x.pacote.nos.size(), 4u);
  const auto no = [&](int i) { return x.pacote.nos[static_cast<std::size_t>(i)]; };
  EXPECT_EQ(no(0).nome, "Sets");
  EXPECT_TRUE(no(0).pasta);
  EXPECT_EQ(no(1).nome, "Sexta");
  EXPECT_EQ(no(1).pai, 0);
  // faixas holds indexes into pacote.faixas with duplicates kept. An unknown TrackID is dropped
  // and counted in naoTomados.
  EXPECT_EQ(no(1).faixas, (std::vector<int>{2, 0, 0})) << "TrackID 99 is not in the collection";
  EXPECT_EQ(no(2).nome, "Vazia");
  EXPECT_EQ(no(3).nome, "Por caminho");
  EXPECT_EQ(no(3).pai, -1);
  EXPECT_EQ(no(3).faixas, (std::vector<int>{3, 1})) << "KeyType 1: by Location";

  // The reasons are joined into one text so that each expected one is found by substring, whatever
  // its place or extra detail.
  std::string motivos;
  for (const auto& n : x.naoTomados) motivos += n.onde + ": " + n.motivo + "\n";
  for (const char* esperado : {"Variavel: grade com 2 tempos", "Comments:", "Rating:", "POSITION_MARK Type 1:",
                               "Sexta: 1 entradas"})
    EXPECT_NE(motivos.find(esperado), std::string::npos) << esperado << " in\n" << motivos;

  const XmlLido semTons = lerXmlDoRekordbox(completa("/m"), {"", false});
  EXPECT_FALSE(semTons.pacote.faixas[0].tom) << "keys only when the DJ asks";
}

TEST(RekordboxXml, TheRealSampleOfAPublicParserReads) {
  // Empty options: no folder name and no keys.
  const XmlLido x = lerArquivoXmlDoRekordbox(fs::path(K7_FIXTURES) / "rekordbox" / "pyrekordbox-xml" / "database.xml", {});
  ASSERT_EQ(x.pacote.faixas.size(), 6u);
  EXPECT_EQ(caminhoParaUtf8(x.pacote.faixas[0].caminho), "C:/Music/PioneerDJ/Demo Tracks/Demo Track 1.mp3");
  EXPECT_DOUBLE_EQ(x.pacote.faixas[0].bpm, 128);
  // This sample's grid puts the first beat at 25 ms.
  EXPECT_NEAR(*x.pacote.faixas[0].primeiroMs, 25, 1e-9);
  EXPECT_DOUBLE_EQ(x.pacote.faixas[1].bpm, 120);
  EXPECT_EQ(x.pacote.faixas[2].bpm, 0) << "AverageBpm 0.00 is no tempo";
  for (const auto& n : x.naoTomados) EXPECT_EQ(n.motivo.find("tempos diferentes"), std::string::npos) << n.onde;
  ASSERT_EQ(x.pacote.nos.size(), 1u);
  // The sample gives a single node with no tracks.
  EXPECT_TRUE(x.pacote.nos[0].faixas.empty());
}

TEST(RekordboxXml, BrokenOrHostileFilesAreRefusedWhole) {
  // Builds 300 nested NODE elements, deep enough that the reader must refuse them.
  std::string fundo = "<DJ_PLAYLISTS><PLAYLISTS>";
  for (int i = 0; i < 300; ++i) fundo += "<NODE Type=\"0\" Name=\"x\">";
  for (int i = 0; i < 300; ++i) fundo += "</NODE>";
  fundo += "</PLAYLISTS></DJ_PLAYLISTS>";
  const struct {
    const char* caso;
    std::string xml;
  } casos[] = {
      {"entities", "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                   "<DJ_PLAYLISTS><COLLECTION><TRACK Name=\"&b;\" Location=\"file://localhost/a.mp3\"/>"
                   "</COLLECTION></DJ_PLAYLISTS>"},
      {"external entity", "<!DOCTYPE l SYSTEM \"file:///etc/passwd\"><DJ_PLAYLISTS/>"},
      {"depth", fundo},
      {"cut short", "<DJ_PLAYLISTS><COLLECTION><TRACK Location=\"file://localhost/a.mp3\">"},
      {"not a collection", "<NML VERSION=\"19\"><COLLECTION/></NML>"},
      {"not XML", "\x89PNG\r\n"},
  };
  // Every case must throw ErroDeXml rather than give a partial pacote. The cases are entity
  // expansion, an external DTD, excessive depth, truncated input, another root element and bytes
  // that are not XML.
  for (const auto& c : casos) EXPECT_THROW(lerXmlDoRekordbox(c.xml, {}), ErroDeXml) << c.caso;

  teste::PastaTemporaria pasta;
  {
    // Creates an empty file, which is grown below to one byte past MAIOR_XML.
    std::FILE* f = std::fopen((pasta / "enorme.xml").c_str(), "wb");
    std::fclose(f);
  }
  // The size alone must refuse the file before its contents are read.
  fs::resize_file(pasta / "enorme.xml", MAIOR_XML + 1);  // sparse: costs no disk
  EXPECT_THROW(lerArquivoXmlDoRekordbox(pasta / "enorme.xml", {}), ErroDeXml);
  // A missing file also surfaces as ErroDeXml, not as a filesystem error.
  EXPECT_THROW(lerArquivoXmlDoRekordbox(pasta / "nao-existe.xml", {}), ErroDeXml);
}

// ---- out, and back in ------------------------------------------------------------------------------

void escreverTom(const fs::path& p, float freq) {
  // Writes one second, 44100 samples, of a sine of amplitude 0.3 at freq Hz; 6.2831853 is 2π.
  std::vector<float> x(44100);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(6.2831853f * freq * static_cast<float>(i) / 44100);
  teste::escreverWav16(p, {x});
}

// A Biblioteca with its own manual loop and data folder, restored from disk when built. laco is
// declared before b so that it exists when b is constructed.
struct Colecao {
  LacoManual laco;
  Biblioteca b;
  explicit Colecao(const fs::path& dados) : b(laco, dados, 1) { b.restaurar(); }
  // A linear search by file name alone that returns nullptr when nothing matches, so names must be
  // unique across the test's folders.
  Biblioteca::Ref porArquivo(const std::string& nome) const {
    for (const auto& f : b.faixas())
      if (caminhoParaUtf8(f->audio.caminho.filename()) == nome) return f;
    return nullptr;
  }
};

// Gathers all of the command's standard output and leaves the pclose status in status.
std::string rodar(const std::string& cmd, int& status) {
  std::string saida;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) saida.append(buf, n);
  status = pclose(p);
  return saida;
}

// The tree as text: "Pasta[Lista(a,b)]".
std::string desenho(const Biblioteca& b, std::int64_t pai = 0) {
  // Siblings are joined by commas and a folder's children nest in brackets. A playlist's track
  // files each end with ';' inside parentheses, for example "Sets[Sexta(a;b;),Vazia[]]".
  std::string s;
  for (auto id : b.playlists().filhos(pai)) {
    const auto* n = b.playlists().no(id);
    if (!s.empty()) s += ',';
    s += n->nome;
    if (n->pasta) {
      s += "[" + desenho(b, id) + "]";
    } else {
      s += "(";
      for (const auto& f : b.faixasDaPlaylist(id)) s += f->arquivo + ";";
      s += ")";
    }
  }
  return s;
}

TEST(RekordboxXml, WrittenCollectionReadsBackEqualHereAndInAnIndependentReader) {
  teste::PastaTemporaria pasta;
  // Three of the fixture's four tracks exist as files. Sumida.mp3 under /Volumes stays missing.
  escreverTom(pasta / "Grade e cues.wav", 440);
  escreverTom(pasta / "Variável.wav", 330);
  escreverTom(pasta / "Ja.wav", 220);
  Colecao a(pasta / "a");
  const XmlLido lido = lerXmlDoRekordbox(completa(pasta.caminho()), {"rekordbox (2026-12-14)", true});
  ASSERT_TRUE(a.b.importarPacote(lido.pacote));
  // Runs the loop until the library's work is done, so states and grids are settled before
  // writing.
  teste::esperar(a.laco, a.b);
  gravarXmlDaColecao(pasta / "saida.xml", a.b, {});

  // Python's own XML parser, with the format's rules.
  int status = 0;
  // 2>&1 folds the checker's errors into the text shown when status is not zero.
  const std::string json = rodar("python3 '" K7_TESTES_COLECAO "/conferir_rekordbox_xml.py' '" +
                                     (pasta / "saida.xml").string() + "' 2>&1",
                                 status);
  ASSERT_EQ(status, 0) << json;
  const auto j = nlohmann::json::parse(json);
  ASSERT_EQ(j["faixas"].size(), a.b.faixas().size());
  for (const auto& t : j["faixas"]) {
    // Tracks are matched by file name, since the JSON order need not match the collection's.
    const auto f = a.porArquivo(caminhoParaUtf8(caminhoDeUtf8(t["caminho"].get<std::string>()).filename()));
    ASSERT_TRUE(f) << t["caminho"];
    EXPECT_EQ(t["caminho"].get<std::string>(), caminhoParaUtf8(f->audio.caminho));
    EXPECT_EQ(t["nome"].get<std::string>(), f->titulo);
    // Only tracks with a manual grid or a finished analysis get one TEMPO. Its Inizio is in
    // seconds, hence the factor 1000.
    if (f->manuais.grade || f->estado == EstadoFaixa::pronta) {
      ASSERT_EQ(t["tempos"].size(), 1u);
      EXPECT_DOUBLE_EQ(t["tempos"][0]["bpm"].get<double>(), f->bpm);
      EXPECT_NEAR(t["tempos"][0]["inizio"].get<double>() * 1000, f->primeiroMs, 1e-6);
      EXPECT_EQ(t["tempos"][0]["battito"], 1);
    }
    std::size_t hot = 0, memoria = 0;
    for (const auto& m : t["marcas"]) {
      // num -1 marks a memory mark. Marks are matched in order, memory marks against f->memoria
      // and the others against f->hotCues.
      if (m["num"] == -1) {
        ASSERT_LT(memoria, f->memoria.size());
        const auto& c = f->memoria[memoria++];
        EXPECT_NEAR(m["inicio"].get<double>() * 1000, c.ms, 1e-6);
        // Type 4 is a memory mark with an end, a loop; 0 is a mark without one.
        EXPECT_EQ(m["tipo"], c.fimMs ? 4 : 0);
        EXPECT_EQ(m["nome"].get<std::string>(), c.nome);
      } else {
        ASSERT_LT(hot, f->hotCues.size());
        const auto& c = f->hotCues[hot++];
        // The file numbers hot cues from 0, the collection from 1.
        EXPECT_EQ(m["num"].get<int>(), c.hot - 1);
        EXPECT_NEAR(m["inicio"].get<double>() * 1000, c.ms, 1e-6);
        if (c.fimMs) EXPECT_NEAR(m["fim"].get<double>() * 1000, *c.fimMs, 1e-6);
        // Worked: 0xE6280A gives [230, 40, 10].
        if (c.cor) EXPECT_EQ(m["cor"], (std::vector<int>{int(*c.cor >> 16), int(*c.cor >> 8 & 255), int(*c.cor & 255)}));
        EXPECT_EQ(m["cor"].is_null(), !c.cor);
      }
    }
    // The counts must match exactly, so no mark is lost or added.
    EXPECT_EQ(hot, f->hotCues.size());
    EXPECT_EQ(memoria, f->memoria.size());
  }

  // This program's own import, into an empty collection: every record and the tree as they were.
  Colecao b(pasta / "b");
  // This time keys are asked for and no folder name is given, so the tree is rebuilt as written.
  const auto r = b.b.importarPacote(lerArquivoXmlDoRekordbox(pasta / "saida.xml", {"", true}).pacote);
  ASSERT_TRUE(r);
  // The one absent file, Sumida.mp3, is reported as missing yet still imported.
  EXPECT_EQ(r->sumidas.size(), 1u);
  teste::esperar(b.laco, b.b);
  ASSERT_EQ(b.b.faixas().size(), a.b.faixas().size());
  for (const auto& fa : a.b.faixas()) {
    const auto fb = b.porArquivo(caminhoParaUtf8(fa->audio.caminho.filename()));
    ASSERT_TRUE(fb);
    const std::string n = fa->arquivo;
    EXPECT_EQ(fb->audio.caminho, fa->audio.caminho) << n;
    EXPECT_EQ(fb->audio.tamanho, fa->audio.tamanho) << n;
    EXPECT_EQ(fb->sumida, fa->sumida) << n;
    EXPECT_EQ(std::tie(fb->titulo, fb->artista, fb->album, fb->genero, fb->ano),
              std::tie(fa->titulo, fa->artista, fa->album, fa->genero, fa->ano)) << n;
    EXPECT_DOUBLE_EQ(fb->bpm, fa->bpm) << n;
    // primeiroMs only carries meaning where a grid was written.
    if (fa->manuais.grade || fa->estado == EstadoFaixa::pronta) EXPECT_NEAR(fb->primeiroMs, fa->primeiroMs, 1e-6) << n;
    EXPECT_EQ(fb->tom ? fb->tom->camelot : "", fa->tom ? fa->tom->camelot : "") << n;
    ASSERT_EQ(fb->hotCues.size(), fa->hotCues.size()) << n;
    for (std::size_t i = 0; i < fa->hotCues.size(); ++i) {
      const auto &x = fa->hotCues[i], &y = fb->hotCues[i];
      EXPECT_EQ(std::tie(y.hot, y.nome, y.cor), std::tie(x.hot, x.nome, x.cor)) << n;
      EXPECT_NEAR(y.ms, x.ms, 1e-6) << n;
      EXPECT_EQ(y.fimMs.has_value(), x.fimMs.has_value()) << n;
      if (x.fimMs) EXPECT_NEAR(*y.fimMs, *x.fimMs, 1e-6) << n;
    }
    ASSERT_EQ(fb->memoria.size(), fa->memoria.size()) << n;
    for (std::size_t i = 0; i < fa->memoria.size(); ++i) {
      EXPECT_NEAR(fb->memoria[i].ms, fa->memoria[i].ms, 1e-6) << n;
      EXPECT_EQ(fb->memoria[i].nome, fa->memoria[i].nome) << n;
      EXPECT_EQ(fb->memoria[i].fimMs.has_value(), fa->memoria[i].fimMs.has_value()) << n;
    }
  }
  EXPECT_EQ(desenho(b.b), desenho(a.b));
  // The root folder takes the name given when reading. Sexta lists Grade e cues.wav twice, as in
  // the fixture, and Vazia stays an empty folder.
  EXPECT_EQ(desenho(a.b),
            "rekordbox (2026-12-14)[Sets[Sexta(Sumida.mp3;Grade e cues.wav;Grade e cues.wav;),Vazia[]],"
            "Por caminho(Ja.wav;Variável.wav;)]");

  // Chosen playlists only: their tracks and them as the tree.
  const auto sexta = a.b.playlists().procurar("Sexta", false);
  ASSERT_EQ(sexta.size(), 1u);
  // xmlDaColecao writes only the chosen playlists and the tracks they use.
  const XmlLido soSexta = lerXmlDoRekordbox(xmlDaColecao(a.b, sexta), {});
  EXPECT_EQ(soSexta.pacote.faixas.size(), 2u);
  ASSERT_EQ(soSexta.pacote.nos.size(), 1u);
  // Sexta's three entries become indexes into the two exported tracks, and the repeated track
  // shares index 1.
  EXPECT_EQ(soSexta.pacote.nos[0].faixas, (std::vector<int>{0, 1, 1}));
}

TEST(RekordboxXml, TextsAFileCarriesAreWrittenAsXmlCanHoldThem) {
  teste::PastaTemporaria pasta;
  LacoManual laco;
  // With a nullopt data folder, the library keeps nothing on disk.
  Biblioteca b(laco, std::nullopt, 1);
  PacoteDeImportacao p;
  FaixaAImportar f;
  f.caminho = pasta / "longe" / "a.mp3";
  // Control characters cannot appear in XML 1.0 text, and \xFF is not valid UTF-8.
  f.titulo = "ti\x01tu\x1Flo\xFF";
  f.hotCues = {{1, 10, "cue\x02"}};
  p.faixas = {f};
  p.nos = {{"lista\x03", false, -1, {0}}};
  ASSERT_TRUE(b.importarPacote(p));
  gravarXmlDaColecao(pasta / "x.xml", b, {});
  int status = 0;
  const std::string saida = rodar("python3 '" K7_TESTES_COLECAO "/conferir_rekordbox_xml.py' '" +
                                      (pasta / "x.xml").string() + "' 2>&1",
                                  status);
  // The external checker must be able to parse the file.
  ASSERT_EQ(status, 0) << saida;
  const XmlLido x = lerArquivoXmlDoRekordbox(pasta / "x.xml", {});
  // Control characters are dropped, and the invalid byte becomes U+FFFD, whose UTF-8 is EF BF BD.
  EXPECT_EQ(x.pacote.faixas.at(0).titulo, "titulo\xEF\xBF\xBD");
  EXPECT_EQ(x.pacote.faixas.at(0).hotCues.at(0).nome, "cue");
  EXPECT_EQ(x.pacote.nos.at(0).nome, "lista");
}

}  // namespace
}  // namespace k7
