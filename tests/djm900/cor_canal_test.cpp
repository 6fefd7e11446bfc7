/*
 * Tests CorCanal's effect table, its crush quantiser curve, the shared echo-room and white-noise
 * buffers, the gains and filters that aplicar sets for each effect and knob position, and the
 * rendered sound. Each test builds a Bancada, which wires the unit's output to the destination.
 * Sound tests connect a source to cor.in before the first render. Gains and filter frequencies are
 * read only after some time has been rendered, while a filter's type is checked straight after
 * aplicar.
 */
#include "escola/djm900/cor_canal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/mixer.h"
#include "support/medidas.h"

using namespace k7;
using teste::amplitude;
using teste::rms;
using teste::seno;
using teste::TAXA;
using teste::tocar;

namespace {

// Truncates rather than rounds, so a duration that is not a whole number of frames falls to the
// frame below.
std::size_t quadros(double s) {
  return static_cast<std::size_t>(s * TAXA);
}

// One unit between a source and the destination, with the panel's shared buffers.
struct Bancada {
  Contexto ctx;
  // The same two calls that SharedBuffers checks: a two-channel echo room 2.2 s long and 2 s of
  // white noise.
  CorCanal cor{ctx, salaDeEco(ctx, 2.2), ruidoBranco(ctx, 2)};
  Bancada() { cor.out.connect(ctx.destination()); }
  // Keeps channel 0 only. Each call renders on from where the previous one stopped, so successive
  // calls return consecutive stretches.
  std::vector<float> render(double s) { return ctx.renderizar(quadros(s))[0]; }
};

// The index of the largest |x| in [centro - raio, centro + raio).
std::size_t pico(const std::vector<float>& x, double centro, double raio) {
  // Because maior starts at -1, the first sample in the window always wins at first, so em lands
  // inside the window whenever the window is not empty. centro and raio are in frames.
  std::size_t em = 0;
  float maior = -1;
  for (auto i = std::size_t(centro - raio); i < std::size_t(centro + raio); ++i)
    if (std::abs(x[i]) > maior) maior = std::abs(x[i]), em = i;
  return em;
}

}  // namespace

// Checks by position, so reordering the table breaks this test.
TEST(CorCanal, EffectTableInPanelOrder) {
  const char* ids[] = {"space", "dubecho", "sweep", "noise", "crush", "filter"};
  const char* nomes[] = {"SPACE", "DUB ECHO", "SWEEP", "NOISE", "CRUSH", "FILTER"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(EFEITOS_COR[i].id, ids[i]);
    EXPECT_EQ(EFEITOS_COR[i].nome, nomes[i]);
  }
}

TEST(CorCanal, CrushCurveQuantisesToItsLevels) {
  // With 256 the curve has 4096 points from -1 to 1 and 257 levels a step of 1/128 apart. With 4
  // it has five levels a step of 0.5 apart, so the step is 2/n.
  auto c = curvaCrush(256);
  ASSERT_EQ(c.size(), 4096u);
  EXPECT_EQ(c.front(), -1);
  EXPECT_EQ(c.back(), 1);
  std::set<float> valores(c.begin(), c.end());
  EXPECT_EQ(valores.size(), 257u);  // -128..128 steps of 1/128
  for (float v : valores) EXPECT_EQ(v * 128, std::round(v * 128)) << v;
  for (std::size_t i = 1; i < c.size(); ++i) EXPECT_LE(c[i - 1], c[i]);
  auto quatro = curvaCrush(4);
  EXPECT_EQ(std::set<float>(quatro.begin(), quatro.end()), (std::set<float>{-1, -0.5f, 0, 0.5f, 1}));
}

TEST(CorCanal, SharedBuffers) {
  Contexto ctx;
  auto sala = salaDeEco(ctx, 2.2);
  ASSERT_EQ(sala->numberOfChannels(), 2);
  // 97020 frames is 2.2 s and 88200 is 2 s at 44100 frames per second.
  ASSERT_EQ(sala->length(), 97020u);
  EXPECT_EQ(sala->canais[0][0], 0);  // fades in over 12 ms
  EXPECT_NE(sala->canais[0], sala->canais[1]);
  float maior = 0;
  for (auto& ch : sala->canais)
    for (float v : ch) maior = std::max(maior, std::abs(v));
  EXPECT_LE(maior, 0.6f);
  // 4410 frames near the end (from frame 85000) must have under 2% of the rms near the start, so
  // the room dies away.
  EXPECT_LT(rms(sala->canais[0], 85000, 4410), 0.02 * rms(sala->canais[0], 1000, 4410));

  auto ruido = ruidoBranco(ctx, 2);
  ASSERT_EQ(ruido->numberOfChannels(), 1);
  ASSERT_EQ(ruido->length(), 88200u);
  double soma = 0;
  for (float v : ruido->canais[0]) {
    ASSERT_LE(std::abs(v), 1);
    soma += v;
  }
  EXPECT_NEAR(soma / 88200, 0, 0.01);
  // 1/√3 is the rms of noise spread evenly over [-1, 1]; the mean must also sit near zero.
  EXPECT_NEAR(rms(ruido->canais[0], 0, 88200), 1 / std::sqrt(3.0), 0.01);
}

TEST(CorCanal, AplicarOpensTheSelectedPathOnly) {
  struct Caso {
    const char* tipo;
    double v, p;
    // spIn, dbIn, swOut, nzOut, crOut, dry
    std::array<double, 6> g;
  };
  // crush at 0.495 still opens nothing, yet at 0.48 it sends 0.04 and trims dry to 0.96. sweep at
  // 0 is the only case here besides full crush that drops the dry below 1.
  const Caso casos[] = {
      {"", 0.1, 0.5, {0, 0, 0, 0, 0, 1}},
      {"filter", 0.1, 0.5, {0, 0, 0, 0, 0, 1}},
      {"crush", 0.495, 0.5, {0, 0, 0, 0, 0, 1}},
      {"space", 0.48, 0.5, {0.04, 0, 0, 0, 0, 1}},
      {"space", 1, 0.5, {1, 0, 0, 0, 0, 1}},
      {"dubecho", 0.25, 0.5, {0, 0.7, 0, 0, 0, 1}},
      {"sweep", 0, 0.5, {0, 0, 1, 0, 0, 0.05}},
      {"noise", 1, 0.5, {0, 0, 0, 0.144, 0, 1}},
      {"crush", 0.48, 0.5, {0, 0, 0, 0, 0.04, 0.96}},
      {"crush", 0, 1, {0, 0, 0, 0, 1, 0}},
  };
  for (const auto& c : casos) {
    Bancada b;
    b.cor.aplicar(c.tipo, c.v, c.p, 124);
    b.render(0.3);
    const double g[] = {b.cor.spIn.gain.value(),  b.cor.dbIn.gain.value(),  b.cor.swOut.gain.value(),
                        b.cor.nzOut.gain.value(), b.cor.crOut.gain.value(), b.cor.dry.gain.value()};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(g[i], c.g[i], 1e-5) << c.tipo << " " << c.v << " gain " << i;
  }
}

TEST(CorCanal, SideFiltersSweepsAndTimes) {
  using T = BiquadFilterType;
  struct Caso {
    const char* tipo;
    double v;
    T tipoFiltro;
    double freq;
  };
  const Caso casos[] = {
      {"space", 0.48, T::lowpass, expo(18000, 500, 0.04)},
      {"space", 0.75, T::highpass, 400},
      {"dubecho", 0.25, T::lowpass, expo(9000, 350, 0.5)},
      {"dubecho", 1, T::highpass, 3500},
      {"sweep", 0, T::bandpass, 120},
      {"sweep", 1, T::bandpass, 9000},
      {"noise", 0, T::lowpass, 250},
      {"noise", 1, T::highpass, 6000},
      {"crush", 0.25, T::lowpass, expo(20000, 1800, 0.5)},
      {"crush", 1, T::highpass, 1500},
  };
  for (const auto& c : casos) {
    Bancada b;
    b.cor.aplicar(c.tipo, c.v, 0.5, 124);
    const std::string_view t = c.tipo;
    auto& f = t == "space"     ? b.cor.spF
              : t == "dubecho" ? b.cor.dbF
              : t == "sweep"   ? b.cor.swF
              : t == "noise"   ? b.cor.nzF
                               : b.cor.crF;
    // The type changes at once. The frequency is a parameter, so it is read only after the render.
    EXPECT_EQ(f.type(), c.tipoFiltro) << c.tipo << " " << c.v;  // at once, before any render
    b.render(0.3);
    EXPECT_NEAR(f.frequency.value(), c.freq, 1e-4 * c.freq) << c.tipo << " " << c.v;
  }

  // Four effects are set before one render. Each writes its own nodes, so the later calls leave
  // the earlier values in place.
  Bancada b;
  b.cor.aplicar("sweep", 0.2, 1, 124);
  b.cor.aplicar("space", 0.2, 1, 124);
  b.cor.aplicar("crush", 0, 1, 124);
  b.cor.aplicar("dubecho", 0.2, 1, 124);
  b.render(0.3);
  EXPECT_NEAR(b.cor.swF.Q.value(), 10, 1e-4);
  EXPECT_NEAR(b.cor.spOut.gain.value(), 1.6, 1e-5);
  EXPECT_NEAR(b.cor.dbFb.gain.value(), 0.9, 1e-5);
  // 0.75 of a beat at 124 BPM is 0.75 × 60 / 124 ≈ 0.363 s.
  EXPECT_NEAR(b.cor.dbD.delayTime.value(), 0.75 * 60 / 124, 1e-5);  // about 0.363 s
  EXPECT_NEAR(b.cor.crPre.gain.value(), 0.012, 1e-6);
  EXPECT_NEAR(b.cor.crPost.gain.value(), 1 / 0.012, 1e-3);
  // Below about 11.5 BPM, and with no tempo at all, the line's cap holds.
  for (double lento : {10.0, 0.0, -120.0}) {
    // Resets to 124 BPM and renders first, so each slow tempo starts from the same known delay.
    b.cor.aplicar("dubecho", 0.2, 1, 124);
    b.render(0.3);
    b.cor.aplicar("dubecho", 0.2, 1, lento);
    b.render(0.3);
    // 0.75 × 60 / 10 = 4.5 s would pass the cap. At 0 or a negative tempo there is no delay to
    // derive, so the cap holds too.
    EXPECT_NEAR(b.cor.dbD.delayTime.value(), 3.9, 1e-4) << lento;
  }
}

TEST(CorCanal, NoEffectPassesTheInputUnchanged) {
  for (const char* tipo : {"", "filter"}) {
    Bancada b;
    auto x = seno(440, 0.5, quadros(0.5));
    tocar(b.ctx, {x}).connect(b.cor.in);
    b.cor.aplicar(tipo, 0.1, 0.5, 124);
    auto r = b.render(0.5);
    // Every seventh sample must match the source within 1e-6, so nothing in the path may colour
    // the signal.
    for (std::size_t i = 0; i < r.size(); i += 7) ASSERT_NEAR(r[i], x[i], 1e-6) << tipo << " " << i;
  }
}

TEST(CorCanal, SweepFullyLeftKeepsFivePercentDryAndABandAt120Hz) {
  Bancada b;
  const std::size_t n = quadros(1);
  auto x = seno(5000, 0.4, n), y = seno(120, 0.4, n);
  for (std::size_t i = 0; i < n; ++i) x[i] += y[i];
  tocar(b.ctx, {x}).connect(b.cor.in);
  b.cor.aplicar("sweep", 0, 0.5, 124);
  auto r = b.render(1);
  // Frames 22050 to 39690 (0.5 s to 0.9 s). The 5 kHz tone keeps only the 5% dry. The 120 Hz tone
  // sits at the band centre, where the band (gain 1) and the dry add to 1.05.
  EXPECT_NEAR(amplitude(r, 5000, 22050, 17640), 0.05 * 0.4, 0.004);
  EXPECT_NEAR(amplitude(r, 120, 22050, 17640), 1.05 * 0.4, 0.02);
}

TEST(CorCanal, NoiseSoundsWithoutInput) {
  Bancada b;
  b.cor.aplicar("noise", 0.5, 0.5, 124);
  // At the centre the noise path stays shut, although the noise buffer plays.
  EXPECT_LT(rms(b.render(0.5), 0, quadros(0.5)), 1e-7);
  b.cor.aplicar("noise", 1, 0.5, 124);  // high side: a highpass at 6 kHz over white noise
  auto r = b.render(0.5);
  const double nivel = rms(r, quadros(0.2), quadros(0.3));
  EXPECT_GT(nivel, 0.02);
  // The bound is nzOut 0.144 times the rms of white noise, 1/√3. The highpass can only lower it.
  EXPECT_LT(nivel, 0.144 / std::sqrt(3.0));
}

TEST(CorCanal, CrushFullyTurnedReachesFiveLevels) {
  Bancada b;
  tocar(b.ctx, {seno(50, 1, quadros(1))}).connect(b.cor.in);
  // Listen right after the quantiser and after the gain that restores the level.
  auto& an = b.ctx.createAnalyser();
  an.fftSize(4096);
  b.cor.crSh.connect(an);
  auto& an2 = b.ctx.createAnalyser();
  an2.fftSize(4096);
  b.cor.crPost.connect(an2);
  // crPre scales the unit-amplitude sine to 0.012, which lies between 1/128 and 2/128, so the
  // quantiser can reach only -2/128 to 2/128: five levels.
  b.cor.aplicar("crush", 0, 1, 124);
  b.render(0.5);
  std::vector<float> q(4096), p(4096);
  an.getFloatTimeDomainData(q);
  an2.getFloatTimeDomainData(p);
  // The shaper interpolates between curve points, so a sample on the edge of a step lands between
  // two levels (a full-scale sine dwells near the top edge); every other sample sits on one of five.
  const std::set<float> cinco{-2.0f / 128, -1.0f / 128, 0, 1.0f / 128, 2.0f / 128};
  std::set<float> vistos;
  int fora = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    ASSERT_LE(std::abs(q[i]), 2.0f / 128) << i;
    if (cinco.count(q[i]))
      vistos.insert(q[i]);
    else
      ++fora;
    EXPECT_NEAR(p[i], q[i] / 0.012, 1e-3) << i;  // scaled back up after the quantiser
  }
  EXPECT_EQ(vistos, cinco);
  // Samples that fall between two levels must stay under a quarter of the 4096 captured.
  EXPECT_LT(fora, 4096 / 4);
}

TEST(CorCanal, DubEchoRepeatsThreeQuartersOfABeat) {
  Bancada b;
  const std::size_t clique = quadros(0.3);
  std::vector<float> x(clique + 1, 0.0f);
  x[clique] = 1;
  tocar(b.ctx, {x}).connect(b.cor.in);
  b.cor.aplicar("dubecho", 1, 0.5, 124);
  auto r = b.render(1.5);
  // D is 0.75 of a beat at 124 BPM in frames. Each echo is sought within 0.1 s either side of a
  // multiple of D after the click.
  const double D = 0.75 * 60 / 124 * TAXA;
  EXPECT_NEAR((pico(r, clique + D, 0.1 * TAXA) - double(clique)) / TAXA, 0.3629, 0.001);
  EXPECT_NEAR((pico(r, clique + 2 * D, 0.1 * TAXA) - double(clique)) / TAXA, 2 * 0.3629, 0.002);
}

TEST(CorCanal, AnotherEffectCutsTheEchoTailWhileTheCentreLetsItRing) {
  double cauda[2];
  // outro 0 turns the dub echo back to the centre, 0.5; outro 1 switches to SPACE. Both measure
  // the tail after 0.5 s more have played.
  for (int outro = 0; outro < 2; ++outro) {
    Bancada b;
    tocar(b.ctx, {seno(2000, 0.5, quadros(0.3))}).connect(b.cor.in);
    b.cor.aplicar("dubecho", 1, 1, 124);
    b.render(0.6);
    if (outro)
      b.cor.aplicar("space", 1, 1, 124);
    else
      b.cor.aplicar("dubecho", 0.5, 1, 124);
    b.render(0.5);  // what the line held still plays once
    cauda[outro] = rms(b.render(0.5), 0, quadros(0.5));
  }
  EXPECT_GT(cauda[0], 0.01);
  EXPECT_LT(cauda[1], 1e-4);
}
