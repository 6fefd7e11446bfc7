#include "analysis/tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "support/audio_sintetico.h"

using k7::detectTempo;
using k7::teste::bumbos;
using k7::teste::TAXA;

TEST(DetectTempo, BelowEightSecondsOfFramesGivesZeros) {
  // 8 s at 44.1 kHz is 689.06 frames of 512: 689 whole frames are too few, 690 are enough.
  auto x = bumbos(128, 9, 0.1);
  x.resize(689 * 512 + 511);
  const auto curto = detectTempo(x, TAXA);
  EXPECT_EQ(curto.bpm, 0);
  EXPECT_EQ(curto.primeiraBatida, 0);
  EXPECT_EQ(curto.confianca, 0);
  x = bumbos(128, 9, 0.1);
  x.resize(690 * 512);
  EXPECT_NEAR(detectTempo(x, TAXA).bpm, 128, 1);
  EXPECT_EQ(detectTempo({}, TAXA).bpm, 0);
}

TEST(DetectTempo, SilenceTakesTheFirstLagFoldedWithoutConfidence) {
  const std::vector<float> x(static_cast<std::size_t>(10 * TAXA), 0.0f);
  const auto t = detectTempo(x, TAXA);
  EXPECT_DOUBLE_EQ(t.bpm, 103.36);  // 206.71875 halved
  EXPECT_EQ(t.primeiraBatida, 0);
  EXPECT_EQ(t.confianca, 0);
}

struct CasoBumbo {
  double bpm;        // of the kicks
  double segundos;   // of audio
  double primeiroS;  // first kick
  double esperado;   // the tempo after octave folding
};

class Bumbos : public testing::TestWithParam<CasoBumbo> {};

TEST_P(Bumbos, TempoWithinHundredthsAndFirstBeatOnAKick) {
  const auto c = GetParam();
  const auto t = detectTempo(bumbos(c.bpm, c.segundos, c.primeiroS), TAXA);
  EXPECT_NEAR(t.bpm, c.esperado, 0.05);
  EXPECT_EQ(t.confianca, 1);
  // The reference beat is the earliest grid beat at or after the start. Folded up, every other
  // grid beat falls between two kicks; folded down, the grid may take the odd or the even kicks:
  // either way it sits on the finer of the two pulse trains.
  const double grade = 60 / t.bpm * TAXA;
  const double fino = std::min(grade, 60 / c.bpm * TAXA);
  const double alvo = std::fmod(c.primeiroS * TAXA, fino);
  double erro = std::fmod(t.primeiraBatida, fino) - alvo;
  erro = std::min(std::abs(erro), fino - std::abs(erro));
  EXPECT_LT(erro, 512) << "primeiraBatida " << t.primeiraBatida << " vs " << alvo;
  EXPECT_GE(t.primeiraBatida, 0);
  EXPECT_LT(t.primeiraBatida, grade);
}

INSTANTIATE_TEST_SUITE_P(DetectTempo, Bumbos,
                         testing::Values(CasoBumbo{128, 30, 0.1, 128},  // first kick at 100 ms
                                         CasoBumbo{128, 30, 0.0, 128},  // at 0: near 0, not a period later
                                         CasoBumbo{123.45, 60, 0.37, 123.45},
                                         CasoBumbo{62, 30, 0.2, 124},     // doubled into range
                                         CasoBumbo{190, 30, 0.05, 95}));  // halved into range

TEST(DetectTempo, FirstKickAtZeroIsNotPlacedAPeriodLater) {
  EXPECT_LT(detectTempo(bumbos(128, 30, 0), TAXA).primeiraBatida, 512);
  const auto t = detectTempo(bumbos(128, 30, 0.1), TAXA);
  EXPECT_NEAR(t.primeiraBatida, 4410, 512);
}

TEST(DetectTempo, RefusesBadRatesAndSamples) {
  auto x = bumbos(128, 10, 0);
  EXPECT_THROW(detectTempo(x, 0), std::invalid_argument);
  EXPECT_THROW(detectTempo(x, std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  x[5000] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(detectTempo(x, TAXA), std::invalid_argument);
  x[5000] = std::numeric_limits<float>::infinity();
  EXPECT_THROW(detectTempo(x, TAXA), std::invalid_argument);
}

TEST(Coef, OnePoleCoefficientClamped) {
  EXPECT_NEAR(k7::coef(150, 44100), 1 - std::exp(-2 * M_PI * 150 / 44100), 1e-15);
  EXPECT_EQ(k7::coef(1e9, 44100), 1);
  EXPECT_EQ(k7::coef(0.001, 44100), 0.0001);
}
