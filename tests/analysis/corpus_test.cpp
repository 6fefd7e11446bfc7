// A few tracks of the synthetic corpus through the whole analysis, each a case the grid has to
// get right for a CDJ: the bar's first beat, the tempo octave, the key, nothing on silence.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/analise.h"
#include "bench/corpus_analise.h"

using namespace k7;

namespace {

const corpus::Faixa& faixa(const std::string& parte) {
  static const auto todas = corpus::faixas();
  for (const auto& f : todas)
    if (f.nome.find(parte) != std::string::npos) return f;
  throw std::runtime_error("sem a faixa " + parte);
}

std::string camelot(const corpus::Faixa& f) {
  static constexpr int MAIOR[12] = {8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};
  static constexpr int MENOR[12] = {5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};
  return std::to_string(f.menor ? MENOR[f.tonica] : MAIOR[f.tonica]) + (f.menor ? "A" : "B");
}

}  // namespace

class Corpus : public testing::TestWithParam<const char*> {};

TEST_P(Corpus, TempoDownbeatAndKeyAsTheTruth) {
  const auto& f = faixa(GetParam());
  const Analise a = analisarFaixa(corpus::quantizar16(corpus::sintetizar(f, 60)), corpus::TAXA);
  EXPECT_NEAR(a.bpm, f.bpm, 0.05) << f.nome;
  EXPECT_NEAR(a.primeiroMs, f.primeiroTempoS() * 1000, 25) << f.nome;
  ASSERT_TRUE(a.tom.has_value()) << f.nome;
  EXPECT_EQ(a.tom->camelot, camelot(f)) << f.nome;
  ASSERT_FALSE(a.secoes.empty());
  EXPECT_DOUBLE_EQ(a.secoes.front().ms, a.primeiroMs) << "the Intro cue on the first downbeat";
}

// Drum and bass read at half and broken beats at 4:3 before; a downbeat at 0 a beat late; a
// pickup of beats before the first bar taken as its start; an intro without a kick.
INSTANTIATE_TEST_SUITE_P(Analise, Corpus,
                         testing::Values("24-", "27-", "41-", "46-", "47-", "55-", "09-"));

TEST(CorpusSemMusica, SilenceAndWhiteNoiseHaveNeitherTempoNorKey) {
  for (const char* nome : {"silencio", "ruido-branco"}) {
    const Analise a = analisarFaixa(corpus::sintetizar(faixa(nome), 20), corpus::TAXA);
    EXPECT_EQ(a.bpm, 0) << nome;
    EXPECT_EQ(a.primeiroMs, 0) << nome;
    EXPECT_FALSE(a.tom.has_value()) << nome;
    EXPECT_TRUE(a.secoes.empty()) << nome;
  }
}
