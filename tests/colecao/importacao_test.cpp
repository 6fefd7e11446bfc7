/*
 * Tests that importing a package of tracks and a playlist tree merges it into an existing
 * collection. The package has one track already added by hand, one new file on disk and one whose
 * file is not there. The test first adds Ja.wav through a normal import and edits it by hand, then
 * calls importarPacote and checks the counts in the report. It then destroys the Biblioteca and
 * opens a new one on the same data folder, checking what survived analysis and the restart: grids,
 * cues, the missing record and the playlist tree.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/arquivos.h"
#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"
#include "support/colecao_teste.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

// Writes one second of sine as a 16-bit WAV through teste::escreverWav16: 44100 samples at
// amplitude 0.3, so the two files differ only by frequency.
void escreverTom(const fs::path& p, float freq) {
  std::vector<float> x(44100);
  // Sample i is sin(2π·freq·i/44100); for 440 Hz at i = 100 the phase is about 6.27 rad.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(6.2831853f * freq * static_cast<float>(i) / 44100);
  teste::escreverWav16(p, {x});
}

// Two files on the disk (one already in the collection, with a hot cue set by hand in slot A),
// one that is not there; a tree of a folder and two playlists.
class ImportacaoDePacote : public ::testing::Test {
 protected:
  teste::PastaTemporaria pasta;
  LacoManual laco;
  fs::path dados() const { return pasta / "dados"; }

  // Built fresh on each call, so the test can pass it by value to importarPacote after the
  // collection has been changed.
  PacoteDeImportacao pacote() const {
    PacoteDeImportacao p;
    p.pasta = "rekordbox (2026-12-14)";
    FaixaAImportar nova;
    nova.caminho = pasta / "Nova.wav";
    nova.titulo = "Nova do XML";
    nova.bpm = 124;
    nova.primeiroMs = 120;
    // Slot 3 has an end time (1400), and the report counts it as a loop rather than a hot cue.
    // Nova's hot cues therefore add one to hotCues and one to loops.
    nova.hotCues = {{1, 500, "Drop", 0xFF0000}, {3, 900, "", std::nullopt, 1400.0}};
    // The memory cue with an end time (700 to 1200) is likewise counted under loops, leaving 250
    // and Ja's 333 as the two memory cues in the report.
    nova.memoria = {{250}, {700, "volta", 1200.0}};
    FaixaAImportar ja;
    ja.caminho = pasta / "Ja.wav";
    ja.bpm = 128;
    ja.primeiroMs = 10;
    // Slot 1 collides with the "meu" cue that the test puts on Ja by hand, so only slot 2 ("B") is
    // taken; slot 1 is one of the two naoTomados.
    ja.hotCues = {{1, 111, "no lugar do A"}, {2, 222, "B"}};
    ja.memoria = {{333}};
    FaixaAImportar sumida;
    sumida.caminho = pasta / "longe" / "Sumida.mp3";
    // With no file to read, the size given here is the only size the record gets; the test later
    // reads it back as audio.tamanho.
    sumida.tamanho = 4321;
    sumida.titulo = "Sumida";
    sumida.hotCues = {{8, 42000, "H"}};
    p.faixas = {nova, ja, sumida};
    // The nodes are name, folder flag, parent index (-1 for the package's top) and indices into
    // faixas. "Sexta" lists Sumida, Nova, Ja, Nova, so a track may appear twice. Counting the
    // package's own pasta as a folder, the report expects two folders and two playlists.
    p.nos = {{"Sets", true, -1, {}}, {"Sexta", false, 0, {2, 0, 1, 0}}, {"Solta", false, -1, {1}}};
    return p;
  }
};

TEST_F(ImportacaoDePacote, MakesMergesAndMarksMissingThenKeepsItAllAfterAnalysisAndRestart) {
  escreverTom(pasta / "Nova.wav", 440);
  escreverTom(pasta / "Ja.wav", 330);
  {
    Biblioteca b(laco, dados(), 1);
    b.restaurar();
    // Puts Ja.wav in the collection before the package arrives, so the package has to merge into
    // it instead of making a new record.
    b.importar({pasta / "Ja.wav"});
    b.esperarBuscas();
    teste::esperar(laco, b);
    ASSERT_EQ(b.faixas().size(), 1u);
    auto ja = b.faixas()[0];
    ja->bpm = 100;  // a grid by hand stays
    // Marking the bpm as manual is what makes the import leave it alone: the imported 128 is
    // reported in naoTomados rather than applied.
    ja->manuais.bpm = true;
    ja->hotCues = {{1, 50, "meu"}};
    ja->cuesAuto = false;
    b.guardar(*ja);

    // Only Nova and Sumida become new records, which is why faixas is 2 while mescladas names
    // Ja.wav.
    const auto r = b.importarPacote(pacote());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faixas, 2);
    EXPECT_EQ(r->hotCues, 3) << "Nova's A, Ja's B, Sumida's H";
    EXPECT_EQ(r->loops, 2);
    EXPECT_EQ(r->cuesDeMemoria, 2);
    EXPECT_EQ(r->playlists, 2);
    EXPECT_EQ(r->pastas, 2);
    EXPECT_EQ(r->sumidas, std::vector<std::string>{caminhoParaUtf8(pasta / "longe" / "Sumida.mp3")});
    EXPECT_EQ(r->mescladas, std::vector<std::string>{caminhoParaUtf8(pasta / "Ja.wav")});
    ASSERT_EQ(r->naoTomados.size(), 2u) << "Ja's grid and its slot A";
    // Lets pending work on the loop finish before the Biblioteca goes out of scope, so the restart
    // below reads a complete store.
    teste::esperar(laco, b);
  }
  Biblioteca b(laco, dados(), 1);
  b.restaurar();
  teste::esperar(laco, b);
  ASSERT_EQ(b.faixas().size(), 3u);
  // Returns an empty Ref when no track has that file name; the ASSERT below turns a missing one
  // into a clean failure.
  const auto porNome = [&](std::string_view n) {
    for (const auto& f : b.faixas())
      if (f->arquivo == n) return f;
    return Biblioteca::Ref();
  };
  const auto nova = porNome("Nova.wav"), ja = porNome("Ja.wav"), sumida = porNome("Sumida.mp3");
  ASSERT_TRUE(nova && ja && sumida);
  EXPECT_EQ(nova->estado, EstadoFaixa::pronta);
  EXPECT_DOUBLE_EQ(nova->bpm, 124) << "the analysis never replaces the imported grid";
  EXPECT_DOUBLE_EQ(nova->primeiroMs, 120);
  ASSERT_EQ(nova->hotCues.size(), 2u);
  EXPECT_EQ(nova->hotCues[0].cor, 0xFF0000u);
  EXPECT_EQ(nova->hotCues[1].hot, 3);
  EXPECT_EQ(nova->hotCues[1].fimMs, 1400.0);
  ASSERT_EQ(nova->memoria.size(), 2u);
  EXPECT_EQ(nova->memoria[1].nome, "volta");
  EXPECT_EQ(nova->memoria[1].fimMs, 1200.0);

  // The hand-set grid and the hand-set slot A survive both the merge and the restart, while the
  // imported slot B is appended beside them.
  EXPECT_DOUBLE_EQ(ja->bpm, 100);
  ASSERT_EQ(ja->hotCues.size(), 2u);
  EXPECT_EQ(ja->hotCues[0].nome, "meu");
  EXPECT_EQ(ja->hotCues[1].nome, "B");
  EXPECT_TRUE(std::any_of(ja->memoria.begin(), ja->memoria.end(), [](auto& m) { return m.ms == 333; }));

  // The record stays marked missing after the restart, with its size, title and hot cue as the
  // package gave them.
  EXPECT_TRUE(sumida->sumida);
  EXPECT_EQ(sumida->audio.tamanho, 4321u);
  EXPECT_EQ(sumida->titulo, "Sumida");
  EXPECT_EQ(sumida->hotCues.size(), 1u);

  // The package's pasta becomes a top-level folder, with "Sets" below it. The false argument
  // selects a playlist, not a folder, at the end of the path.
  const auto sets = b.playlists().procurar("rekordbox (2026-12-14)/Sets/Sexta", false);
  ASSERT_EQ(sets.size(), 1u);
  std::vector<std::string> nomes;
  for (const auto& f : b.faixasDaPlaylist(sets[0])) nomes.push_back(f->arquivo);
  // The order follows the node's index list exactly, including the second Nova.
  EXPECT_EQ(nomes, (std::vector<std::string>{"Sumida.mp3", "Nova.wav", "Ja.wav", "Nova.wav"}));
  EXPECT_EQ(b.playlists().procurar("rekordbox (2026-12-14)/Solta", false).size(), 1u);
}

}  // namespace
}  // namespace k7
