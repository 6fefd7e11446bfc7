// The display peaks of a CDJ strip, straight from the samples and from the deck's envelope.

#include "analysis/picos_da_tela.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/audio_sintetico.h"

using namespace k7;

namespace {
constexpr double SR = 44100;
}  // namespace

TEST(PicosAlinhados, SixteenPerBeatFromTheFirstBeatScaledToOne) {
  // 120 BPM: a beat is 22 050 frames, a step 1 378.125.
  std::vector<float> d(SR * 2, 0.0f);
  d[11025 + 1378 * 3 + 4] = -0.5f;  // inside step 3, on a sample read (every fourth from a)
  d[11025 + 1378 * 5 + 1] = 0.9f;   // inside step 5 but between the samples read
  d[11025 + 1378 * 7 + 8] = 0.25f;
  const auto p = picosAlinhados(d, 120, 11025, SR);
  EXPECT_EQ(p.size(), static_cast<std::size_t>(std::floor((2 * SR - 11025) / 1378.125)));
  const double passo = 1378.125;
  const auto a3 = static_cast<std::int64_t>(std::floor(11025 + 3 * passo));
  ASSERT_EQ((11025 + 1378 * 3 + 4 - a3) % 4, 0) << "fixture: the sample must be one the rule reads";
  EXPECT_FLOAT_EQ(p[3], 1.0f);
  EXPECT_FLOAT_EQ(p[5], 0.0f);
  EXPECT_FLOAT_EQ(p[7], 0.5f);
  EXPECT_FLOAT_EQ(p[0], 0.0f);
  // Silence, and a track shorter than a step, give one peak of 0.
  EXPECT_EQ(picosAlinhados(std::vector<float>(100, 0.0f), 120, 0, SR), std::vector<float>{0.0f});
}

TEST(PicosDoEnvelope, TheSamePeaksAsFromTheSamples) {
  const auto x = teste::bumbos(123, 10, 0.37);
  const auto env = envelopeDePicos(x);
  EXPECT_EQ(env.size(), (x.size() + 31) / 32);
  for (double bpm : {61.5, 123.0, 246.0}) {
    const auto direto = picosAlinhados(x, bpm, 0.37 * SR, SR);
    const auto doEnvelope = picosDoEnvelope(env, x.size(), bpm, 0.37 * SR, SR);
    ASSERT_EQ(direto.size(), doEnvelope.size()) << bpm;
    // Only windows whose edge cuts a block may differ, by the few samples of that block.
    int diferentes = 0;
    for (std::size_t i = 0; i < direto.size(); ++i) {
      diferentes += std::abs(direto[i] - doEnvelope[i]) > 0.1;
    }
    EXPECT_LT(diferentes, static_cast<int>(direto.size()) / 25) << bpm;
  }
}
