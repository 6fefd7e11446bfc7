/*
 * Tests the matching of a Spotify track list against the local collection and the outputs built
 * from it. normalizar and palavras reduce titles and artists to word sets, semelhanca scores two
 * texts by shared words, and cruzar picks, for each Spotify track, the best collection track above
 * its thresholds. ondeComprar and csvDoQueFalta turn unmatched results into store searches and a
 * spreadsheet export, and selecaoParaPendrive gathers the matched tracks. The randomized test pins
 * cruzar to a direct pair-by-pair scoring.
 */
#include "dj/spotify/cruzar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace k7 {
namespace {

// Collection track with the fields matching reads; a duration of 0 is never penalised.
std::shared_ptr<Faixa> faixa(std::string titulo, std::string artista, double duracao = 0) {
  auto f = std::make_shared<Faixa>();
  f->titulo = std::move(titulo);
  f->artista = std::move(artista);
  f->duracao = duracao;
  return f;
}

FaixaSpotify doSpotify(std::string titulo, std::vector<std::string> artistas, double duracao = 0) {
  FaixaSpotify s;
  s.titulo = std::move(titulo);
  s.artistas = std::move(artistas);
  s.duracao = duracao;
  return s;
}

TEST(SpotifyNormalizar, AcentosCaixaMarcasDeMixESimbolos) {
  struct Caso {
    const char* entrada;
    const char* esperado;
  };
  // Lowercases, drops combining marks after decomposition, turns letters without a decomposition
  // and punctuation into single spaces, trims, and removes a mix tag only when it is in
  // parentheses; text with no Latin letters reduces to empty.
  const Caso casos[] = {
      {"Canção", "cancao"},
      {"CANÇÃO", "cancao"},
      {"Cafe\xCC\x81 Del Mar", "cafe del mar"},  // already decomposed: e + U+0301
      {"Việt Nam", "viet nam"},                  // two marks on one letter
      {"Ǖber", "uber"},                          // U+01D5: U with diaeresis and macron
      {"Tiësto & Röyksopp", "tiesto royksopp"},
      {"Røyksopp", "r yksopp"},  // ø has no decomposition: a separator
      {"Straße", "stra e"},
      {"AͯB", "ab"},   // U+036F, the last mark dropped
      {"A᷄B", "a b"},  // U+1DC4, a mark outside that range: a separator
      {"ﬁre", "re"},  // the "fi" ligature only decomposes by compatibility
      {"Noite Azul (Extended Mix)", "noite azul"},
      {"Strobe (Radio Edit)", "strobe"},
      {"Strobe - Radio Edit", "strobe radio edit"},  // only the tag in parentheses goes
      {"Sandstorm (ORIGINAL MIX)", "sandstorm"},
      {"Levels (Original)", "levels"},
      {"  Don't -- Stop!!  ", "don t stop"},
      {"Rock & Roll 2.0", "rock roll 2 0"},
      {"東京", ""},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(normalizar(c.entrada), c.esperado) << c.entrada;
}

TEST(SpotifyNormalizar, PalavrasSemRepeticaoSemLetrasSoltasNemPalavrasVazias) {
  // Drops stop words such as the, and, feat, mix and original, single letters and repeats, keeping
  // the first occurrence: only man and remix remain.
  EXPECT_EQ(palavras("The Man and a Feat. Ft Mix Original Remix man"), (std::vector<std::string>{"man", "remix"}));
  EXPECT_TRUE(palavras("A (Original Mix)").empty());
}

TEST(SpotifySemelhanca, ContaSobreOMenorConjunto) {
  EXPECT_EQ(semelhanca("Canção", "CANCAO"), 1.0);
  EXPECT_EQ(semelhanca("Noite Azul", "Noite Azul ao Vivo em Lisboa"), 1.0);
  // Shared words over the smaller set: {noite, azul, clara} and {noite, escura} share one of two,
  // 0.5.
  EXPECT_EQ(semelhanca("Noite Azul Clara", "Noite Escura"), 0.5);
  EXPECT_EQ(semelhanca("Noite", ""), 0.0);
  // When either side has no words the score is 0, even for equal texts.
  EXPECT_EQ(semelhanca("The Mix", "The Mix"), 0.0);  // no words left on either side
}

TEST(SpotifyCruzar, ExtendedMixCasaComNotaUm) {
  const auto f = faixa("Noite Azul", "Banda Lua");
  // The other track comes first, so the match must be chosen by score, not position.
  const auto r = cruzar({doSpotify("Noite Azul (Extended Mix)", {"Banda Lua"})}, {faixa("Outra", "Banda Lua"), f});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].tenho, f);
  EXPECT_DOUBLE_EQ(r[0].nota, 1.0);
  EXPECT_EQ(r[0].titulo, "Noite Azul (Extended Mix)");
}

TEST(SpotifyCruzar, TituloDeUmaPalavraSemArtistaEmComumNuncaCasaComFaixaQueTemArtista) {
  const auto s = doSpotify("Intro", {"DJ Alfa"});
  // The score is 0.7 × title + 0.3 × artist; a collection track with an artist is skipped when the
  // artists share no word and the Spotify title has fewer than three words.
  EXPECT_EQ(cruzar({s}, {faixa("Intro", "Beta Crew")})[0].tenho, nullptr);
  // The same title without an artist on the collection side is not skipped: 0.7 is a match.
  const auto semArtista = faixa("Intro", "");
  const auto r = cruzar({s}, {faixa("Intro", "Beta Crew"), semArtista});
  EXPECT_EQ(r[0].tenho, semArtista);
  // Artist words {dj, alfa} find nothing in the empty artist plus title, so the score is 0.7 × 1.
  EXPECT_NEAR(r[0].nota, 0.7, 1e-12);
}

TEST(SpotifyCruzar, DuracaoMuitoDiferenteDerrubaANota) {
  const auto titulo = "Luzes da Cidade Grande";
  const auto r =
      cruzar({doSpotify(titulo, {"Banda Lua"}), doSpotify(titulo, {"Banda Lua"}, 200)}, {faixa(titulo, "", 320)});
  // Without a Spotify duration there is no penalty; with 200 s against 320 s it falls to 0.5.
  EXPECT_NEAR(r[0].nota, 0.7, 1e-12);
  EXPECT_NE(r[0].tenho, nullptr);
  // 200 s against 320 s differ by 120 > 90, costing 0.2: 0.5 falls under the 0.55 needed, so
  // nothing matches.
  EXPECT_NEAR(r[1].nota, 0.5, 1e-12);
  EXPECT_EQ(r[1].tenho, nullptr);
  // A collection track not yet analysed (duration 0) is never penalised; 90 s apart is allowed.
  EXPECT_NE(cruzar({doSpotify(titulo, {}, 200)}, {faixa(titulo, "", 0)})[0].tenho, nullptr);
  // 290 − 200 = 90 is not above 90, so no penalty.
  EXPECT_NE(cruzar({doSpotify(titulo, {}, 200)}, {faixa(titulo, "", 290)})[0].tenho, nullptr);
}

TEST(SpotifyCruzar, EmpateFicaComAPrimeiraEMelhorNotaVence) {
  const auto aoVivo = faixa("Noite Azul (Ao Vivo)", "Banda Lua");
  const auto estudio = faixa("Noite Azul", "Banda Lua");
  const auto s = doSpotify("Noite Azul", {"Banda Lua"});
  // A later track must beat the best score strictly to replace it, so on a tie the first wins.
  EXPECT_EQ(cruzar({s}, {aoVivo, estudio})[0].tenho, aoVivo);  // both score 1
  // Three title words, so the track without the artist is scored (0.7) rather than skipped.
  const auto outra = faixa("Noite Azul Profunda", "Outro Artista");
  const auto certa = faixa("Noite Azul Profunda", "Banda Lua");
  const auto r = cruzar({doSpotify("Noite Azul Profunda", {"Banda Lua"})}, {outra, certa});
  EXPECT_EQ(r[0].tenho, certa);
  // outra scores 0.7 × 1 + 0 = 0.7 and certa 1.0, so the higher score wins; alone, outra's 0.7
  // still clears 0.55.
  EXPECT_DOUBLE_EQ(r[0].nota, 1.0);
  EXPECT_EQ(cruzar({doSpotify("Noite Azul Profunda", {"Banda Lua"})}, {outra})[0].tenho, outra);
}

TEST(SpotifyCruzar, TresDeCincoPalavrasDoTituloAindaBastam) {
  const auto f = faixa("Alfa Beta Gama Xis Zeta", "Banda Lua");
  const auto r = cruzar({doSpotify("Alfa Beta Gama Delta Epsilon", {"Banda Lua"})}, {f});
  EXPECT_EQ(r[0].tenho, f);
  // Title 3/5 = 0.6 just meets the 0.6 floor; artist words {banda, lua} are all found in the
  // collection artist, so 0.42 + 0.3 = 0.72.
  EXPECT_NEAR(r[0].nota, 0.72, 1e-12);
  // Two of five is too little of the title, however well the artist agrees.
  EXPECT_EQ(cruzar({doSpotify("Alfa Beta Kapa Delta Epsilon", {"Banda Lua"})}, {f})[0].tenho, nullptr);
}

// Title and artist variants as they come from Spotify and from file names.
TEST(SpotifyCruzar, VariantesReaisDeTitulo) {
  struct Caso {
    const char* titulo;
    std::vector<std::string> artistas;
    const char* tituloNaColecao;
    const char* artistaNaColecao;
    bool casa;
  };
  const std::vector<Caso> casos = {
      {"Titanium (feat. Sia)", {"David Guetta", "Sia"}, "Titanium", "David Guetta", true},
      {"Strobe - Radio Edit", {"deadmau5"}, "Strobe", "deadmau5", true},
      {"Sandstorm - Original Mix", {"Darude"}, "Darude - Sandstorm", "", true},
      {"Ça Plane Pour Moi", {"Plastic Bertrand"}, "Ca plane pour moi", "Plastic Bertrand", true},
      {"One More Time - Radio Edit", {"Daft Punk"}, "One More Time (Extended Mix)", "Daft Punk", true},
      {"Opus (Eric Prydz Remix)", {"Eric Prydz"}, "Opus", "Eric Prydz", true},
      {"Levels - Skrillex Remix", {"Avicii"}, "Levels", "Avicii", true},
      {"Lose Yourself to Dance (feat. Pharrell Williams)",
       {"Daft Punk", "Pharrell Williams"},
       "Lose Yourself To Dance",
       "Daft Punk ft. Pharrell",
       true},
      // Misses the rules mean: an apostrophe splits a word, and a one-word title needs the artist.
      {"Don't Stop", {"ATB"}, "Dont Stop", "ATB", false},
      {"Intro", {"The xx"}, "Intro", "M83", false},
      {"Blue Monday", {"New Order"}, "Monday Morning", "New Order", false},
      {"Smalltown Boy", {"Bronski Beat"}, "Smalltown", "Bronski Beat", true},
  };
  for (const auto& c : casos) {
    const auto f = faixa(c.tituloNaColecao, c.artistaNaColecao);
    // An unrelated track is listed first, so a hit must come from scoring; the result is either f
    // or no match.
    const auto r = cruzar({doSpotify(c.titulo, c.artistas)}, {faixa("Nada A Ver", "Ninguém"), f});
    // In the apostrophe case the single letter t is dropped, and {don, stop} against {dont, stop}
    // scores 0.5, below the 0.6 title floor.
    EXPECT_EQ(r[0].tenho == f, c.casa) << c.titulo << " / " << c.tituloNaColecao << " nota " << r[0].nota;
    EXPECT_TRUE(r[0].tenho == f || r[0].tenho == nullptr);
  }
}

// The matching skips tracks that share no title word; its results must be those of scoring
// every pair the plain way.
TEST(SpotifyCruzar, IgualAoCalculoDiretoParTaPar) {
  const std::vector<std::string> vocab = {"noite",          "Azul",  "ÇÉU", "lua", "a",     "the",  "mix", "Remix",
                                          "(Extended Mix)", "feat.", "sol", "mar", "dança", "amor", "x"};
  // Fixed seed, so the data and outcome repeat on every run.
  std::mt19937 g(7);
  const auto texto = [&](int max) {
    std::string t;
    const int n = std::uniform_int_distribution<>(0, max)(g);
    for (int i = 0; i < n; ++i) t += vocab[g() % vocab.size()] + " ";
    return t;
  };
  std::vector<std::shared_ptr<Faixa>> colecao;
  // About a third of collection tracks get no artist, and durations are 0, 100 or 200, so the skip
  // rule, unknown durations and the 90 s penalty are all exercised.
  for (int i = 0; i < 300; ++i) colecao.push_back(faixa(texto(4), g() % 3 ? texto(2) : "", (g() % 3) * 100.0));
  std::vector<FaixaSpotify> lista;
  for (int i = 0; i < 300; ++i) lista.push_back(doSpotify(texto(4), {texto(2), texto(1)}, (g() % 3) * 100.0));

  const auto r = cruzar(lista, colecao);
  ASSERT_EQ(r.size(), lista.size());
  int casadas = 0;
  for (std::size_t k = 0; k < lista.size(); ++k) {
    const auto& s = lista[k];
    // Both artists joined with a space form the artist text, compared against the collection
    // artist plus title.
    const std::string artistas = s.artistas[0] + " " + s.artistas[1];
    std::shared_ptr<Faixa> melhor;
    double nota = 0;
    for (const auto& f : colecao) {
      const double t = semelhanca(s.titulo, f->titulo);
      const double a = semelhanca(artistas, f->artista + " " + f->titulo);
      // The skip rule: a collection artist, no shared artist word and a Spotify title of under
      // three words.
      if (!f->artista.empty() && a == 0 && palavras(s.titulo).size() < 3) continue;
      double n = 0.7 * t + 0.3 * a;
      if (s.duracao && f->duracao && std::abs(s.duracao - f->duracao) > 90) n -= 0.2;
      // Candidates need a title score of at least 0.6, and only a strictly higher score replaces
      // the best, keeping the first on ties.
      if (t >= 0.6 && n > nota) melhor = f, nota = n;
    }
    // The best candidate counts only at 0.55 or more; otherwise the expected result is no match.
    EXPECT_EQ(r[k].tenho, nota >= 0.55 ? melhor : nullptr) << k;
    casadas += r[k].tenho != nullptr;
  }
  EXPECT_GT(casadas, 30);  // the data must exercise matches, not only misses
}

TEST(SpotifyLojas, BuscaComArtistaETituloCodificados) {
  const auto s = doSpotify("Canção (Extended Mix)", {"Banda Lua & Cia", "Outro"});
  const auto o = ondeComprar(s);
  // The query is the first artist then the title, as UTF-8 bytes percent-encoded with spaces as
  // %20 and & as %26; the second artist is left out, and parentheses pass unchanged.
  EXPECT_EQ(o.beatport,
            "https://www.beatport.com/search?q=Banda%20Lua%20%26%20Cia%20Can%C3%A7%C3%A3o%20(Extended%20Mix)");
  EXPECT_EQ(o.bandcamp, "https://bandcamp.com/search?q=Banda%20Lua%20%26%20Cia%20Can%C3%A7%C3%A3o%20(Extended%20Mix)");
  EXPECT_EQ(ondeComprar(doSpotify("Só? #1/2=+", {})).beatport,
            "https://www.beatport.com/search?q=S%C3%B3%3F%20%231%2F2%3D%2B");
  // The unreserved marks are kept as they are.
  EXPECT_EQ(componenteDeUrl("-_.!~*'()"), "-_.!~*'()");
}

TEST(SpotifyCsv, SoAsQueFaltamComAspasDobradas) {
  auto tenho = cruzar({doSpotify("Noite Azul", {"Banda Lua"})}, {faixa("Noite Azul", "Banda Lua")});
  Cruzamento falta1;
  falta1.titulo = "Ele disse \"oi\"; e foi";
  falta1.artistas = {"A", "B"};
  falta1.link = "https://open.spotify.com/track/1";
  Cruzamento falta2;
  falta2.titulo = "Só";
  const std::vector<Cruzamento> cruzado = {falta1, tenho[0], falta2};

  const std::string csv = csvDoQueFalta(cruzado);
  // Only rows without a match are written, in input order; fields are quoted and separated by
  // semicolons, inner quotes doubled, artists joined by comma and space, missing fields empty, and
  // no newline follows the last row.
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF"
            "artista;titulo;spotify;beatport\n"
            "\"A, B\";\"Ele disse \"\"oi\"\"; e foi\";\"https://open.spotify.com/track/1\";"
            "\"https://www.beatport.com/search?q=A%20Ele%20disse%20%22oi%22%3B%20e%20foi\"\n"
            "\"\";\"Só\";\"\";\"https://www.beatport.com/search?q=S%C3%B3\"");
  // With nothing missing only the header remains.
  EXPECT_EQ(csvDoQueFalta({tenho[0]}),
            "\xEF\xBB\xBF"
            "artista;titulo;spotify;beatport");
  // A title a spreadsheet would run as a formula stays text.
  Cruzamento formula;
  formula.titulo = "=HYPERLINK(\"http://x\")";
  formula.artistas = {"@dj"};
  const std::string comFormula = csvDoQueFalta({formula});
  // A field starting with = or @ gets a leading apostrophe so a spreadsheet keeps it as text.
  EXPECT_NE(comFormula.find("\n\"'@dj\";\"'=HYPERLINK(\"\"http://x\"\")\";"), std::string::npos) << comFormula;
}

TEST(SpotifyCsv, NomeDoArquivo) {
  // Runs of characters other than ASCII letters, digits, - and _ each become one underscore: the
  // two-byte ú gives one, as does the leading ../../.
  EXPECT_EQ(nomeDoCsv("Músicas curtidas"), "faltam-M_sicas_curtidas.csv");
  EXPECT_EQ(nomeDoCsv("Set: 2024 / Verão!!"), "faltam-Set_2024_Ver_o_.csv");
  EXPECT_EQ(nomeDoCsv("../../etc/passwd"), "faltam-_etc_passwd.csv");
  EXPECT_EQ(nomeDoCsv("warm-up_2"), "faltam-warm-up_2.csv");
}

TEST(SpotifyPendrive, FaixasDistintasNaOrdemDoPrimeiroCasamentoENomeCortado) {
  const auto a = faixa("Noite Azul", "Banda Lua");
  const auto b = faixa("Sol de Verão", "Banda Lua");
  const auto r =
      cruzar({doSpotify("Sol de Verão", {"Banda Lua"}), doSpotify("Que Falta", {"X"}),
              doSpotify("Noite Azul", {"Banda Lua"}), doSpotify("Sol de Verão (Extended Mix)", {"Banda Lua"})},
             {a, b});
  const std::string nome80 = std::string(58, 'x') + "çã" + std::string(20, 'y');
  const auto sel = selecaoParaPendrive(nome80, r);
  EXPECT_EQ(sel.nome, nome80);
  // Matched tracks in order of first match, with repeats and misses left out: b, then a.
  EXPECT_EQ(sel.faixas, (std::vector<std::shared_ptr<Faixa>>{b, a}));
  // nome80 is 80 characters in 82 bytes; the field is cut after çã, here 60 characters in 62
  // bytes, with both two-byte letters whole.
  EXPECT_EQ(sel.nomeNoCampo, std::string(58, 'x') + "çã");
  EXPECT_EQ(selecaoParaPendrive("Curta", r).nomeNoCampo, "Curta");
  // An empty result list gives no tracks.
  EXPECT_TRUE(selecaoParaPendrive("Nada", {}).faixas.empty());
}

}  // namespace
}  // namespace k7
