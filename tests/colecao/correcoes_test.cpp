#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"
#include "support/audio_sintetico.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"
#include "support/colecao_teste.h"

namespace k7 {
namespace {

using Ref = Biblioteca::Ref;

// A short tone: under 8 s, so the analysis finds no tempo (0) and is quick.
ArquivoDeAudio tom(std::string nome) {
  std::vector<float> x(static_cast<std::size_t>(2 * teste::TAXA));
  teste::somarNota(x, 60, 0, x.size(), 0.2f);
  auto bytes = teste::wav16({x});
  ArquivoDeAudio a;
  a.nome = std::move(nome);
  a.tamanho = bytes.size();
  a.ultimaModificacao = 1700000000000;
  a.ler = [b = std::move(bytes)] { return b; };
  return a;
}

using teste::esperar;

// An analysed record with a grid at 120 BPM from 100 ms: a beat every 500 ms.
void comGrade(Faixa& f, bool cuesAuto) {
  f.bpm = 120;
  f.primeiroMs = 100;
  f.hotCues = {{1, 100, "Intro"}, {2, 100 + 32 * 500, "Drop"}, {3, 100 + 33 * 500, "Break"}};
  f.memoria = {{100}};
  f.cuesAuto = cuesAuto;
}

std::vector<double> cues(const Faixa& f) {
  std::vector<double> r;
  for (const auto& h : f.hotCues) r.push_back(h.ms);
  return r;
}

class Correcoes : public ::testing::Test {
 protected:
  void SetUp() override {
    b.emplace(laco, pasta.caminho(), 1);
    auto novas = b->adicionar({tom("a.wav"), tom("b.wav")});
    esperar(laco, *b);
    f = novas[0];
    g = novas[1];
    comGrade(*f, true);
    comGrade(*g, false);
    sub = b->aoCorrigir([this](const Ref& r) { corrigidas.push_back(r); });
  }
  LacoManual laco;
  teste::PastaTemporaria pasta;
  std::optional<Biblioteca> b;
  Ref f, g;
  std::vector<Ref> corrigidas;
  Inscricao sub;
};

TEST_F(Correcoes, DobroEMetadeLevamOsCuesAutomaticosComAGrade) {
  // Twice the tempo: every old beat is still a beat, so the cues keep their times.
  ASSERT_TRUE(b->dobrarBpm(f));
  EXPECT_DOUBLE_EQ(f->bpm, 240);
  EXPECT_EQ(cues(*f), (std::vector<double>{100, 16100, 16600}));
  ASSERT_TRUE(b->metadeDoBpm(f));
  EXPECT_DOUBLE_EQ(f->bpm, 120);
  EXPECT_EQ(cues(*f), (std::vector<double>{100, 16100, 16600}));
  // Half of 120: beat 33 of the old grid falls between beats and lands on the next one.
  ASSERT_TRUE(b->metadeDoBpm(f));
  EXPECT_EQ(cues(*f), (std::vector<double>{100, 16100, 17100}));
  // A fine correction keeps each cue on its beat: beat 32 of 125 BPM.
  ASSERT_TRUE(b->definirBpm(f, 125.004));
  EXPECT_DOUBLE_EQ(f->bpm, 125);
  EXPECT_NEAR(f->hotCues[1].ms, 100 + 32 * 480, 1e-9);
  EXPECT_TRUE(f->manuais.bpm);
  EXPECT_FALSE(f->manuais.grade);
  EXPECT_EQ(corrigidas.size(), 4u);

  // The DJ's own cues stay where they are.
  ASSERT_TRUE(b->dobrarBpm(g));
  ASSERT_TRUE(b->definirBpm(g, 128));
  EXPECT_EQ(cues(*g), (std::vector<double>{100, 16100, 16600}));
}

TEST_F(Correcoes, ForaDaFaixaOuSemAnaliseNadaMuda) {
  f->bpm = 200;
  EXPECT_FALSE(b->dobrarBpm(f));  // 400
  EXPECT_FALSE(b->definirBpm(f, 39.99));
  EXPECT_FALSE(b->definirBpm(f, 300.01));
  EXPECT_FALSE(b->definirBpm(f, std::nan("")));
  EXPECT_TRUE(b->definirBpm(f, 300));
  EXPECT_TRUE(b->definirBpm(f, 40));
  EXPECT_FALSE(b->definirTom(f, "13A"));
  EXPECT_FALSE(b->definirTom(f, "8C"));
  f->bpm = 0;  // not analysed: no grid to correct
  EXPECT_FALSE(b->dobrarBpm(f));
  EXPECT_FALSE(b->moverGrade(f, 10));
  Faixa fora;
  fora.bpm = 120;
  EXPECT_FALSE(b->definirBpm(std::make_shared<Faixa>(fora), 121));
}

TEST_F(Correcoes, MoverGradeEPrimeiraBatida) {
  ASSERT_TRUE(b->moverGrade(f, 10));
  EXPECT_DOUBLE_EQ(f->primeiroMs, 110);
  EXPECT_EQ(cues(*f), (std::vector<double>{110, 16110, 16610}));
  EXPECT_DOUBLE_EQ(f->memoria[0].ms, 110);
  ASSERT_TRUE(b->moverGrade(f, -10));
  ASSERT_TRUE(b->moverGrade(f, -10));
  EXPECT_DOUBLE_EQ(f->primeiroMs, 90);
  // Past the start, the first beat wraps to the earliest downbeat at or after 0: a whole bar
  // on, so beat 1 stays on the same beats.
  ASSERT_TRUE(b->moverGrade(f, -100));
  EXPECT_NEAR(f->primeiroMs, 1990, 1e-9);
  EXPECT_TRUE(f->manuais.grade);

  // A beat where the deck stands: 12 345 ms, 245 ms after a beat of the grid at 100 ms.
  comGrade(*f, true);
  // It is the bar's first beat from then on: 12 345 ms is 6 bars of 2 000 ms after 345.
  ASSERT_TRUE(b->primeiraBatidaEm(f, 12345));
  EXPECT_NEAR(f->primeiroMs, 345, 1e-9);
  ASSERT_TRUE(b->primeiraBatidaEm(f, 12845));
  EXPECT_NEAR(f->primeiroMs, 845, 1e-9) << "one beat later is a new downbeat, not the same grid";
  EXPECT_TRUE(f->manuais.grade);
  EXPECT_NEAR(f->hotCues[1].ms, 16100 + 245, 1e-9);  // moved by the smallest shift, not a whole beat

  ASSERT_TRUE(b->definirTom(f, "8A"));
  EXPECT_EQ(f->tom->nome, "Am");
  ASSERT_TRUE(b->definirTom(f, "12B"));
  EXPECT_EQ(f->tom->nome, "E");
  EXPECT_TRUE(f->manuais.tom);
}

TEST_F(Correcoes, NovaAnaliseGuardaOQueFoiFeitoAMaoERestaurarTambem) {
  ASSERT_TRUE(b->definirBpm(f, 170));
  ASSERT_TRUE(b->moverGrade(f, 10));
  ASSERT_TRUE(b->definirTom(f, "4A"));
  // g's grid was never corrected: the analysis (which finds no tempo in a short tone) replaces it.
  ASSERT_TRUE(b->reanalisar(f));
  EXPECT_FALSE(b->reanalisar(f));  // already waiting
  ASSERT_TRUE(b->reanalisar(g));
  esperar(laco, *b);
  EXPECT_DOUBLE_EQ(f->bpm, 170);
  EXPECT_DOUBLE_EQ(f->primeiroMs, 110);
  EXPECT_EQ(f->tom->camelot, "4A");
  EXPECT_EQ(f->estado, EstadoFaixa::pronta);
  EXPECT_DOUBLE_EQ(g->bpm, 0);

  b.reset();
  LacoManual outro;
  Biblioteca r(outro, pasta.caminho(), 1);
  r.restaurar();
  const auto it = std::find_if(r.faixas().begin(), r.faixas().end(), [](const Ref& x) { return x->arquivo == "a.wav"; });
  ASSERT_NE(it, r.faixas().end());
  EXPECT_DOUBLE_EQ((*it)->bpm, 170);
  EXPECT_TRUE((*it)->manuais.bpm);
  EXPECT_TRUE((*it)->manuais.grade);
  EXPECT_TRUE((*it)->manuais.tom);
}

}  // namespace
}  // namespace k7
