/*
 * Exercises key detection, energy scoring, section naming and CDJ waveforms with synthetic
 * signals. Chord progressions test the key, noise bursts and a quiet sine test energy, and sine
 * phrases at set levels test sections. Ramps and pure tones test waveform heights and colours.
 * Parameterized suites cover all 24 keys and each section rule. The last tests check that
 * analisarFaixa combines the steps and rejects bad input.
 */
#include "analysis/analise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "analysis/tempo.h"
#include "support/audio_sintetico.h"

using namespace k7;
using teste::TAXA;

namespace {

// ---- key ----

// Progressions that state a key plainly: I-IV-V-I in major, i-iv-v-i in minor, each chord a
// root-position triad of harmonic tones around the middle of the keyboard, with the root an
// octave below as a bass line.
std::vector<float> progressao(int tonica, bool menor) {
  // Each chord lasts 1 s, so the track is 4 s. For D minor (tonica 2) the roots are 62, 67, 69 and
  // 62.
  const double acorde = 1.0;
  std::vector<float> x(static_cast<std::size_t>(4 * acorde * TAXA));
  const int terca = menor ? 3 : 4;
  const int graus[4] = {0, 5, 7, 0};
  for (int i = 0; i < 4; ++i) {
    const int raiz = 60 + tonica + graus[i];
    const auto ini = static_cast<std::size_t>(i * acorde * TAXA), n = static_cast<std::size_t>(acorde * TAXA);
    // The dominant is major in both modes, as in harmonic minor.
    const int t = (graus[i] == 7) ? 4 : terca;
    // Three chord tones at 0.1, plus the root an octave lower at 0.15. In D minor the dominant A
    // (69) gets the major third 73.
    for (int nota : {raiz, raiz + t, raiz + 7}) teste::somarNota(x, nota, ini, n, 0.1f);
    teste::somarNota(x, raiz - 12, ini, n, 0.15f);
  }
  return x;
}

struct CasoTom {
  int tonica;
  bool menor;
  const char* nome;
  const char* camelot;
};

class Tons : public testing::TestWithParam<CasoTom> {};

TEST_P(Tons, ChordProgressionGivesItsKey) {
  const auto c = GetParam();
  const Tom t = detectarTomK7(progressao(c.tonica, c.menor), TAXA);
  EXPECT_EQ(t.nome, c.nome);
  EXPECT_EQ(t.camelot, c.camelot);
  EXPECT_EQ(t.tonica, c.tonica);
  EXPECT_EQ(t.menor, c.menor);
  // Confidence must lie in (0, 1] for a clear progression.
  EXPECT_GT(t.confianca, 0);
  EXPECT_LE(t.confianca, 1);
}

// Every tonic in both modes, so a slip in the name or Camelot tables shows.
INSTANTIATE_TEST_SUITE_P(
    DetectarTomK7, Tons,
    testing::Values(CasoTom{0, false, "C", "8B"}, CasoTom{1, false, "C#", "3B"}, CasoTom{2, false, "D", "10B"},
                    CasoTom{3, false, "D#", "5B"}, CasoTom{4, false, "E", "12B"}, CasoTom{5, false, "F", "7B"},
                    CasoTom{6, false, "F#", "2B"}, CasoTom{7, false, "G", "9B"}, CasoTom{8, false, "G#", "4B"},
                    CasoTom{9, false, "A", "11B"}, CasoTom{10, false, "A#", "6B"}, CasoTom{11, false, "B", "1B"},
                    CasoTom{0, true, "Cm", "5A"}, CasoTom{1, true, "C#m", "12A"}, CasoTom{2, true, "Dm", "7A"},
                    CasoTom{3, true, "D#m", "2A"}, CasoTom{4, true, "Em", "9A"}, CasoTom{5, true, "Fm", "4A"},
                    CasoTom{6, true, "F#m", "11A"}, CasoTom{7, true, "Gm", "6A"}, CasoTom{8, true, "G#m", "1A"},
                    CasoTom{9, true, "Am", "8A"}, CasoTom{10, true, "A#m", "3A"}, CasoTom{11, true, "Bm", "10A"}));

TEST(DetectarTomK7, SilenceAndTooShortAudioGiveCMajorWithoutConfidence) {
  // 8191 reduced samples are one short of a frame; the chord would otherwise be found.
  auto curto = progressao(9, true);
  // The two sizes here show four input samples per reduced sample: 8191 * 4 + 3 still reduces to
  // 8191, while 8192 * 4 makes exactly one frame.
  curto.resize(8191 * 4 + 3);
  // Five seconds of silence, the truncated A minor progression and an empty vector must all fall
  // back to C major, 8B, with confidence 0.
  for (const auto& x : {std::vector<float>(static_cast<std::size_t>(5 * TAXA), 0.0f), curto, std::vector<float>{}}) {
    const Tom t = detectarTomK7(x, TAXA);
    EXPECT_EQ(t.nome, "C");
    EXPECT_EQ(t.tonica, 0);
    EXPECT_FALSE(t.menor);
    EXPECT_EQ(t.camelot, "8B");
    EXPECT_EQ(t.confianca, 0);
  }
  curto.resize(8192 * 4);
  // Tonica 9 minor is A minor, which is 8A in the table above.
  EXPECT_EQ(detectarTomK7(curto, TAXA).camelot, "8A") << "one whole frame is enough";
}

// ---- energy ----

TEST(EnergiaESecoes, LoudDenseBrightFastScoresTenQuietDullSlowScoresOne) {
  // White-noise bursts on every eighth note at 140 BPM: loud, one attack per eighth, bright.
  const double oitavo = 60.0 / 140 / 2;
  // Thirty seconds of noise, zeroed after the first 0.1 s of every eighth. oitavo is 60 / 140 / 2
  // ≈ 0.214 s, so each burst fills about 47% of it.
  std::vector<float> forte = teste::ruido(static_cast<std::size_t>(30 * TAXA));
  for (std::size_t i = 0; i < forte.size(); ++i)
    if (std::fmod(i / TAXA, oitavo) > 0.1) forte[i] = 0;
  EXPECT_EQ(energiaESecoes(forte, TAXA, 140, 0).energia, 10);

  // A quiet low sine at 100 BPM.
  std::vector<float> fraco(static_cast<std::size_t>(30 * TAXA));
  for (std::size_t i = 0; i < fraco.size(); ++i)
    fraco[i] = 0.05f * static_cast<float>(std::sin(2 * M_PI * 50 * i / TAXA));
  EXPECT_EQ(energiaESecoes(fraco, TAXA, 100, 0).energia, 1);
  // 90 BPM must also give 1, not 0.
  EXPECT_EQ(energiaESecoes(fraco, TAXA, 90, 0).energia, 1);
}

TEST(EnergiaESecoes, NoTempoOrLessThanOneBlockGivesNothing) {
  const auto x = teste::ruido(static_cast<std::size_t>(10 * TAXA));
  // Zero, negative and NaN tempos each give energy 0 and no sections.
  for (double bpm : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN()}) {
    const auto r = energiaESecoes(x, TAXA, bpm, 0);
    EXPECT_EQ(r.energia, 0) << bpm;
    EXPECT_TRUE(r.secoes.empty());
  }
  // One sample short of a block gives 0, while 2205 samples (one block) give a score.
  const std::vector<float> bloco(x.begin(), x.begin() + 2204);
  EXPECT_EQ(energiaESecoes(bloco, TAXA, 128, 0).energia, 0);
  const std::vector<float> umBloco(x.begin(), x.begin() + 2205);
  EXPECT_GE(energiaESecoes(umBloco, TAXA, 128, 0).energia, 1);
}

// ---- sections ----

// At 480 BPM a phrase of 32 beats lasts 4 s; each phrase is a sine at the given level.
constexpr double TAXA_SECOES = 8000, BPM_SECOES = 480, FRASE_S = 4;

std::vector<float> frases(const std::vector<double>& niveisDb, double inicioS = 0, double ultimaFracao = 1) {
  const double total = inicioS + FRASE_S * (niveisDb.size() - 1 + ultimaFracao);
  std::vector<float> x(static_cast<std::size_t>(total * TAXA_SECOES));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = i / TAXA_SECOES;
    // Times before inicioS clamp to phrase 0, and the min below keeps the index on the last
    // phrase.
    const auto f = static_cast<std::size_t>(std::max(0.0, (t - inicioS) / FRASE_S));
    // The √2 factor makes the sine's RMS equal the level: -6 dB gives amplitude ≈ 0.709 and RMS ≈
    // 0.501.
    const double amp = std::sqrt(2.0) * std::pow(10.0, niveisDb[std::min(f, niveisDb.size() - 1)] / 20);
    x[i] = static_cast<float>(amp * std::sin(2 * M_PI * 200 * t));
  }
  return x;
}

struct CasoSecoes {
  const char* nome;
  std::vector<double> niveis;
  double inicioS;
  double ultimaFracao;
  std::vector<std::pair<double, std::string>> esperado;
};

class Secoes : public testing::TestWithParam<CasoSecoes> {};

TEST_P(Secoes, PhraseLevelChangesNameTheSections) {
  const auto& c = GetParam();
  // The first beat, in ms, is where the lead-in ends, so phrases count from there.
  const auto r = energiaESecoes(frases(c.niveis, c.inicioS, c.ultimaFracao), TAXA_SECOES, BPM_SECOES, c.inicioS * 1000);
  std::vector<std::pair<double, std::string>> obtido;
  for (const auto& s : r.secoes) obtido.emplace_back(s.ms, s.nome);
  EXPECT_EQ(obtido, c.esperado);
}

// Each case gives a name, phrase levels in dB, lead-in seconds, the last phrase's fraction and the
// expected (ms, name) pairs. A 1.5 s lead-in puts the second phrase at 1500 + 4000 = 5500 ms. Ten
// alternating phrases yield only the first eight sections.
INSTANTIATE_TEST_SUITE_P(
    EnergiaESecoes, Secoes,
    testing::Values(CasoSecoes{"OnlyIntroWhenLevelsStayWithin2_5dB", {-10, -10, -11, -9, -8}, 0, 1, {{0, "Intro"}}},
                    CasoSecoes{"DeepFallInTheMiddleIsOutro",
                               {-6, -6, -20, -6, -6},
                               0,
                               1,
                               {{0, "Intro"}, {8000, "Outro"}, {12000, "Drop"}}},
                    CasoSecoes{"ShallowFallIsBreakButOutroAtTheLastPhrase",
                               {-6, -10, -6, -6, -10},
                               0,
                               1,
                               {{0, "Intro"}, {4000, "Break"}, {8000, "Drop"}, {16000, "Outro"}}},
                    CasoSecoes{"RiseBelowTheTopIsSubidaNearItDrop",
                               {-20, -12, -6},
                               0,
                               1,
                               {{0, "Intro"}, {4000, "Subida"}, {8000, "Drop"}}},
                    CasoSecoes{
                        "PhrasesCountFromTheFirstBeat", {-20, -6, -6}, 1.5, 1, {{1500, "Intro"}, {5500, "Drop"}}},
                    CasoSecoes{"LastPhraseNeedsHalfItsLength", {-6, -6, -20}, 0, 0.6, {{0, "Intro"}, {8000, "Outro"}}},
                    CasoSecoes{"ShorterLastPhraseIsDropped", {-6, -6, -20}, 0, 0.4, {{0, "Intro"}}},
                    CasoSecoes{"AtMostEightSections",
                               {-6, -12, -6, -12, -6, -12, -6, -12, -6, -12},
                               0,
                               1,
                               {{0, "Intro"},
                                {4000, "Break"},
                                {8000, "Drop"},
                                {12000, "Break"},
                                {16000, "Drop"},
                                {20000, "Break"},
                                {24000, "Drop"},
                                {28000, "Break"}}}),
    [](const auto& i) { return std::string(i.param.nome); });

// ---- waveforms ----

void conferirTamanhos(const Ondas& o, std::size_t D) {
  // Detail heights, widths and colours have one entry per point, while the previews have fixed
  // widths of 400, 100 and 1200 columns.
  EXPECT_EQ(o.detalhe.h.size(), D);
  EXPECT_EQ(o.detalhe.w.size(), D);
  EXPECT_EQ(o.cor.size(), D);
  EXPECT_EQ(o.prev400.h.size(), 400u);
  EXPECT_EQ(o.prev400.w.size(), 400u);
  EXPECT_EQ(o.prev100.h.size(), 100u);
  ASSERT_TRUE(o.prev1200.has_value());
  EXPECT_EQ(o.prev1200->size(), 1200u);
}

TEST(OndasCdj, SilenceIsAllZero) {
  // Two seconds give 300 points, 150 per second.
  const Ondas o = ondasCdj(std::vector<float>(static_cast<std::size_t>(2 * TAXA), 0.0f), TAXA);
  conferirTamanhos(o, 300);
  const auto zeros = [](const auto& v) {
    for (const auto& e : v)
      if (e != 0) return false;
    return true;
  };
  EXPECT_TRUE(zeros(o.detalhe.h) && zeros(o.detalhe.w) && zeros(o.prev400.h) && zeros(o.prev400.w) &&
              zeros(o.prev100.h));
  for (const auto& c : o.cor) EXPECT_EQ(c, (std::array<std::uint8_t, 4>{}));
  for (const auto& c : *o.prev1200) EXPECT_EQ(c, (std::array<std::uint8_t, 6>{}));
}

TEST(OndasCdj, TrackShorterThanOnePointHasOneRepeatedPoint) {
  // Empty, 100 and 293 samples each still give exactly one point.
  for (std::size_t n : {std::size_t{0}, std::size_t{100}, std::size_t{293}}) {
    const auto x = teste::ruido(n);
    const Ondas o = ondasCdj(x, TAXA);
    conferirTamanhos(o, 1);
    if (n == 0) continue;
    EXPECT_EQ(o.detalhe.h[0], 31) << "the loudest point is full height";
    // The lone point fills every column: 31 in the 400 and 1200 previews (height is the sixth
    // entry), and 15 in the 100-column one.
    for (std::size_t c = 0; c < 400; ++c) EXPECT_EQ(o.prev400.h[c], 31);
    for (std::size_t c = 0; c < 100; ++c) EXPECT_EQ(o.prev100.h[c], 15);
    EXPECT_EQ((*o.prev1200)[1199][5], 31);
  }
}

TEST(OndasCdj, FewerPointsThanColumnsRepeatPointsAndHeightsFollowThePeak) {
  // One second: 150 points under 400 and 1200 columns. A rising ramp of loudness, so each
  // point's height differs from its neighbours'.
  std::vector<float> x(static_cast<std::size_t>(TAXA));
  // A 1 kHz sine whose amplitude rises linearly from near 0 to 1 over the second.
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>((i + 1) / TAXA * std::sin(2 * M_PI * 1000 * i / TAXA));
  const Ondas o = ondasCdj(x, TAXA);
  conferirTamanhos(o, 150);
  EXPECT_EQ(o.detalhe.h.back(), 31);
  EXPECT_EQ(o.detalhe.h[49], 10);  // a third of the way up the ramp: round(31 / 3)
  for (std::size_t c = 0; c < 400; ++c) {
    // Integer division spreads 150 points over 400 columns. Columns 0 to 2 show point 0, and
    // column 3 shows point 1 (450 / 400).
    const std::size_t p = c * 150 / 400;
    EXPECT_EQ(o.prev400.h[c], o.detalhe.h[p]) << c;
    EXPECT_EQ(o.prev400.w[c], o.detalhe.w[p]) << c;
    // This checks every third 1200 column. For c = 8 that is column 24, which shows point 24 * 150
    // / 1200 = 3.
    EXPECT_EQ((*o.prev1200)[c * 3][5], o.detalhe.h[c * 3 * 150 / 1200]) << c;
  }
  // 100 columns of 1.5 points: the column takes its loudest point, at 15 steps.
  EXPECT_EQ(o.prev100.h[99], 15);
  // Column 0 is point 0, rescaled from 31 to 15 steps and rounded half up. A height of 10 would
  // give 10 / 31 * 15 ≈ 4.84, so 5.
  EXPECT_EQ(o.prev100.h[0], static_cast<int>(std::floor(o.detalhe.h[0] / 31.0 * 15 + 0.5)) + 0);
}

TEST(OndasCdj, BandsGoToTheirColours) {
  // Whole periods in every 1/150 s point, so every point measures the same.
  const auto tom = [](double hz) {
    std::vector<float> x(static_cast<std::size_t>(TAXA));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / TAXA));
    return ondasCdj(x, TAXA);
  };
  // 150 Hz fits 1 period and 12 kHz fits 80 periods in each 1/150 s point.
  const Ondas grave = tom(150), agudo = tom(12000);
  const auto& g = grave.cor[75];
  // For the low tone, the first colour entry is 7 and above the second, the third is 0, the fourth
  // is full at 31, and the detail width is 0.
  EXPECT_EQ(g[0], 7);
  EXPECT_GT(g[0], g[1]);
  EXPECT_EQ(g[2], 0);
  EXPECT_EQ(g[3], 31);
  EXPECT_EQ(grave.detalhe.w[75], 0);
  const auto& a = agudo.cor[75];
  // The high tone mirrors it: the first entry is 0, the third is 7 and above the second, and the
  // detail width is at least 5.
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[2], 7);
  EXPECT_GT(a[2], a[1]);
  EXPECT_GE(agudo.detalhe.w[75], 5);
  // Colour overview: brightness, low-and-mid, low, mid, high, height; column 600 is point 75.
  const auto& gv = (*grave.prev1200)[600];
  // For the low tone, low is near full and low-and-mid lies near the mean of low and mid. The high
  // tone's low entry stays near 0 and its high entry near full.
  EXPECT_GE(gv[2], 29);
  EXPECT_NEAR(gv[1], (gv[2] + gv[3]) / 2.0, 1);
  EXPECT_LE((*agudo.prev1200)[600][2], 1);
  EXPECT_GE((*agudo.prev1200)[600][4], 29);
}

// ---- whole track ----

TEST(AnalisarFaixa, RunsEveryStepAndDerivesTheFirstBeatInMs) {
  auto x = teste::bumbos(128, 40, 0.25);
  const auto tom = progressao(7, false);
  // The G major progression loops under the kicks through modulo indexing, so the key should read
  // 9B.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += tom[i % tom.size()];
  const Analise a = analisarFaixa(x, TAXA);
  const TempoDetectado t = detectTempo(x, TAXA);
  // analisarFaixa must take detectTempo's tempo and confidence unchanged and convert its first
  // beat from samples to ms.
  EXPECT_EQ(a.bpm, t.bpm);
  EXPECT_NEAR(a.bpm, 128, 0.05);
  EXPECT_EQ(a.confianca, t.confianca);
  EXPECT_DOUBLE_EQ(a.primeiroMs, t.primeiraBatida / TAXA * 1000);
  EXPECT_NEAR(a.primeiroMs, 250, 12);
  EXPECT_EQ(a.tom.camelot, "9B");
  // 6000 detail points at 150 per second mean the mix runs 40 s.
  EXPECT_EQ(a.ondas.detalhe.h.size(), 6000u);
  EXPECT_GE(a.energia, 1);
  ASSERT_FALSE(a.secoes.empty());
  EXPECT_EQ(a.secoes.front().nome, "Intro");
  // The Intro section starts on the first beat, not at 0.
  EXPECT_DOUBLE_EQ(a.secoes.front().ms, a.primeiroMs);
}

TEST(AnalisarFaixa, ShortAudioStillGetsKeyAndWaveforms) {
  // A 4 s progression gets no tempo, energy or sections, but still gets its key, 8A, and 4 × 150 =
  // 600 points.
  const Analise a = analisarFaixa(progressao(9, true), TAXA);
  EXPECT_EQ(a.bpm, 0);
  EXPECT_EQ(a.energia, 0);
  EXPECT_TRUE(a.secoes.empty());
  EXPECT_EQ(a.tom.camelot, "8A");
  EXPECT_EQ(a.ondas.detalhe.h.size(), 600u);
}

TEST(AnalisarFaixa, RefusesSamplesThatAreNotFiniteAndBadRates) {
  auto x = teste::ruido(20000);
  // A zero or negative sample rate is refused.
  EXPECT_THROW(analisarFaixa(x, 0), std::invalid_argument);
  EXPECT_THROW(analisarFaixa(x, -44100), std::invalid_argument);
  x.back() = std::numeric_limits<float>::infinity();  // in the tempo detector's dropped tail
  EXPECT_THROW(analisarFaixa(x, TAXA), std::invalid_argument);
  // Each public step checks the samples itself, not only analisarFaixa.
  EXPECT_THROW(ondasCdj(x, TAXA), std::invalid_argument);
  EXPECT_THROW(energiaESecoes(x, TAXA, 120, 0), std::invalid_argument);
  EXPECT_THROW(detectarTomK7(x, TAXA), std::invalid_argument);
}

}  // namespace
