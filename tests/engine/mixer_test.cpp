/*
 * Exercises the mixer channel, crossfader, headphone matrix, effect sends and the beat effect on
 * an offline Contexto. Most tests call a setter, render a little audio with assentar so the
 * parameter ramps reach their targets, then read the node parameter back. Other tests play test
 * signals through the graph and measure the rendered output with the rms and amplitude helpers.
 * Settings carry over between loop cases in the same context, so the order of each case table
 * matters.
 */
#include "engine/mixer.h"

#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <numbers>

#include "support/medidas.h"

using namespace k7;
using teste::amplitude;
using teste::rms;
using teste::seno;
using teste::TAXA;
using teste::tocar;

namespace {

// Lets every ramp of a few time constants settle.
void assentar(Contexto& ctx) {
  // Parameters move only while the context renders, so 0.3 s of output is produced and thrown
  // away; reading a value without this would give a point partway along the ramp.
  ctx.renderizar(static_cast<std::size_t>(0.3 * TAXA));
}

// Converts a linear gain ratio to decibels, e.g. 0.1 gives -20. A zero ratio gives minus infinity.
double db(double g) {
  return 20 * std::log10(g);
}

}  // namespace

// expo interpolates geometrically and clamps its position to [0, 1]. At 0.5 it gives the geometric
// mean: sqrt(22050 x 220) = 2202.5, the value the colour law below reaches at a quarter turn.
TEST(Mixer, ExpoSweepsExponentiallyAndClampsItsPosition) {
  EXPECT_DOUBLE_EQ(expo(20, 9000, 0), 20);
  EXPECT_NEAR(expo(20, 9000, 1), 9000, 1e-9);
  EXPECT_NEAR(expo(22050, 220, 0.5), std::sqrt(22050.0 * 220), 1e-9);
  EXPECT_DOUBLE_EQ(expo(20, 9000, -3), 20);
  EXPECT_NEAR(expo(20, 9000, 7), 9000, 1e-9);
}

TEST(Mixer, ChannelLawsSetTheirNodes) {
  Contexto ctx;
  Mixer m(ctx);
  auto& fonte = ctx.createGain();
  Channel& ch = m.addChannel(fonte, 0);
  assentar(ctx);
  // A new channel: trim 0.7, fader 0.85, flat EQ, colour filters as built.
  EXPECT_NEAR(ch.input.gain.value(), 0.98, 1e-5);
  EXPECT_NEAR(ch.fader.gain.value(), 0.771028, 1e-5);
  for (auto* f : {&ch.low, &ch.mid, &ch.high}) EXPECT_EQ(f->gain.value(), 0);

  struct Caso {
    double v, trim, fader, eqDb;
  };
  // Each row drives trim, fader and all three EQ bands from one knob value v. The EQ kill (-70 dB)
  // holds at 0.02 but not at 0.021, which pins the kill threshold between them.
  const Caso casos[] = {
      {0.005, 5e-5, 0.000208, -70},
      {0.02, 0.0008, 0.001913, -70},
      {0.021, 0.000882, 0.002068, -24.908},
      {0.25, 0.125, 0.108819, -13},
      {0.5, 0.5, 0.330, 0},
      {1, 2, 1, 9},
  };
  for (const auto& c : casos) {
    ch.setTrim(c.v);
    ch.setFader(c.v);
    ch.setEQ(EqBand::low, c.v);
    ch.setEQ(EqBand::mid, c.v);
    ch.setEQ(EqBand::high, c.v);
    assentar(ctx);
    // The trim tolerance is relative because the expected values span 5e-5 to 2.
    EXPECT_NEAR(ch.input.gain.value(), c.trim, 1e-4 * c.trim) << c.v;
    EXPECT_NEAR(ch.fader.gain.value(), c.fader, 1e-3) << c.v;
    for (auto* f : {&ch.low, &ch.mid, &ch.high}) EXPECT_NEAR(f->gain.value(), c.eqDb, 1e-3) << c.v;
  }
}

// One knob drives two filters. Below 0.5 the low filter sweeps from 22050 Hz down to 220 Hz, and
// above 0.5 the high filter sweeps from 20 Hz up to 9000 Hz. Q rises as 0.7 + 6t with the sweep
// position t. For example, v = 0.75 gives t = 0.5, sqrt(20 x 9000) ≈ 424.26 Hz and Q 3.7.
TEST(Mixer, ColourFilterLaw) {
  Contexto ctx;
  Mixer m(ctx);
  auto& fonte = ctx.createGain();
  // This channel is never touched. Its defaults below (Q 1) differ from the law's neutral Q of
  // 0.7.
  Channel& nunca = m.addChannel(fonte, 0);
  Channel& ch = m.addChannel(fonte, 1);
  struct Caso {
    double v, lowF, lowQ, highF, highQ;
  };
  const Caso casos[] = {
      {0.5, 22050, 0.7, 20, 0.7}, {0.25, 2202.5, 3.7, 20, 0.7},    {0, 220, 6.7, 20, 0.7},
      {1, 22050, 0.7, 9000, 6.7}, {0.75, 22050, 0.7, 424.26, 3.7},
  };
  for (const auto& c : casos) {
    ch.setColor(c.v);
    assentar(ctx);
    EXPECT_NEAR(ch.cLow.frequency.value(), c.lowF, c.lowF * 1e-4) << c.v;
    EXPECT_NEAR(ch.cLow.Q.value(), c.lowQ, 1e-4) << c.v;
    EXPECT_NEAR(ch.cHigh.frequency.value(), c.highF, c.highF * 1e-4) << c.v;
    EXPECT_NEAR(ch.cHigh.Q.value(), c.highQ, 1e-4) << c.v;
  }
  // Without setColor the filters keep their construction settings.
  EXPECT_EQ(nunca.cLow.frequency.value(), 22050);
  EXPECT_EQ(nunca.cHigh.frequency.value(), 20);
  EXPECT_EQ(nunca.cLow.Q.value(), 1);
  EXPECT_EQ(nunca.cHigh.Q.value(), 1);
}

// addChannel assigns index 0 to side a and every other index to side b. The mix curve is
// constant-power: 0.25 gives cos(π/8) and sin(π/8). The sharp curve is fully one side at 0.47 and
// 0.53, and gives 0.75/0.25 at 0.49. A thru channel stays at unity under both curves.
TEST(Mixer, CrossfaderCurvesAndAssignments) {
  Contexto ctx;
  Mixer m(ctx);
  auto& fonte = ctx.createGain();
  Channel& a = m.addChannel(fonte, 0);
  Channel& b = m.addChannel(fonte, 1);
  Channel& thru = m.addChannel(fonte, 2);
  EXPECT_EQ(a.xfAssign, XfAssign::a);
  EXPECT_EQ(b.xfAssign, XfAssign::b);
  EXPECT_EQ(thru.xfAssign, XfAssign::b);
  // Only a plain field is written here; the later setXfader calls apply it to the thru channel's
  // gain.
  thru.xfAssign = XfAssign::thru;
  struct Caso {
    XCurve curva;
    double x, ga, gb;
  };
  const Caso casos[] = {
      {XCurve::mix, 0.5, 0.70711, 0.70711},
      {XCurve::mix, 0, 1, 0},
      {XCurve::mix, 1, 0, 1},
      {XCurve::mix, 0.25, std::cos(std::numbers::pi / 8), std::sin(std::numbers::pi / 8)},
      {XCurve::sharp, 0.5, 0.5, 0.5},
      {XCurve::sharp, 0.47, 1, 0},
      {XCurve::sharp, 0.53, 0, 1},
      {XCurve::sharp, 0.49, 0.75, 0.25},
  };
  for (const auto& c : casos) {
    m.setXCurve(c.curva);
    m.setXfader(c.x);
    assentar(ctx);
    EXPECT_NEAR(a.xf.gain.value(), c.ga, 1e-4) << static_cast<int>(c.curva) << " " << c.x;
    EXPECT_NEAR(b.xf.gain.value(), c.gb, 1e-4) << static_cast<int>(c.curva) << " " << c.x;
    EXPECT_NEAR(thru.xf.gain.value(), 1, 1e-6) << static_cast<int>(c.curva) << " " << c.x;
  }
}

// The four gains route master and cue to the left and right ears. A cue mix m gives master m and
// cue 1 - m. Split sends cue only left and master only right. Steps run in order on one mixer, so
// each step inherits the previous state. A mix of -1 means no call.
TEST(Mixer, HeadphoneMatrixFollowsMonitorAndCueMix) {
  Contexto ctx;
  Mixer m(ctx);
  struct Passo {
    std::optional<Monitor> monitor;  // none: a cue mix instead (or nothing, for the first step)
    double mix;
    std::array<double, 4> g;  // mML, mMR, mCL, mCR
  };
  const Passo passos[] = {
      {std::nullopt, -1, {1, 1, 0, 0}},  // as built
      {std::nullopt, 0.3, {0.3, 0.3, 0.7, 0.7}},
      {Monitor::split, 0, {0, 1, 1, 0}},
      {std::nullopt, 0.9, {0, 1, 1, 0}},  // ignored in split
      {Monitor::master, 0, {1, 1, 0, 0}},  // the earlier cue mix is not restored
      {Monitor::cue, 0, {0, 0, 1, 1}},
  };
  for (const auto& p : passos) {
    if (p.monitor)
      m.setMonitor(*p.monitor);
    else if (p.mix >= 0)
      m.setCueMix(p.mix);
    assentar(ctx);
    const double g[] = {m.mML.gain.value(), m.mMR.gain.value(), m.mCL.gain.value(), m.mCR.gain.value()};
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(g[i], p.g[i], 1e-4) << (p.monitor ? static_cast<int>(*p.monitor) : -1) << " " << p.mix << " " << i;
  }
  EXPECT_EQ(m.monitor, Monitor::cue);
}

// Each source plays on a single side, so the two ears can be measured apart.
TEST(Mixer, SplitPutsTheCueLeftAndTheMasterRightInTheEars) {
  Contexto ctx;
  Mixer m(ctx);
  const std::size_t n = 2 * 44100;
  // Channel 1 plays 440 Hz on its left only and is cued with its fader closed; channel 2 plays
  // 440 Hz on its right only and reaches the master.
  auto& s1 = tocar(ctx, {seno(440, 0.3, n), std::vector<float>(n, 0.0f)});
  auto& s2 = tocar(ctx, {std::vector<float>(n, 0.0f), seno(440, 0.3, n)});
  Channel& c1 = m.addChannel(s1, 0);
  Channel& c2 = m.addChannel(s2, 1);
  c1.xfAssign = c2.xfAssign = XfAssign::thru;
  // xfAssign was written directly, so the crossfader gains must be reapplied for thru to take
  // effect.
  m.applyXfader();
  c1.setFader(0);
  c1.setCue(true);
  m.setMonitor(Monitor::split);
  auto r = ctx.renderizar(static_cast<std::size_t>(0.5 * TAXA));
  // The measuring window starts 11025 samples in, after the ramps have settled, and lasts 8820
  // samples.
  const std::size_t ini = 11025, len = 8820;
  // A sine of peak 0.3 has an rms of 0.3/√2, scaled here by the trim gain 0.98 and the cue level
  // 0.8.
  const double cue = 0.3 * 0.98 * 0.8 / std::sqrt(2);                            // trim, cue level
  // The fader at 0.85 gives 0.771028, and a master level of 0.8 gives a gain of 0.64.
  const double master = 0.3 * 0.98 * 0.771028 * 0.64 / std::sqrt(2);  // trim, fader at 0.85, master
  EXPECT_NEAR(rms(r[0], ini, len), cue, 0.02 * cue);
  EXPECT_NEAR(rms(r[1], ini, len), master, 0.12 * master);  // the limiter's make-up gain
  m.setMonitor(Monitor::master);
  // This block is discarded while the monitor change ramps in; only the next block is measured.
  ctx.renderizar(static_cast<std::size_t>(0.2 * TAXA));
  r = ctx.renderizar(len);
  EXPECT_LT(rms(r[0], 0, len), 1e-4);  // nothing on the master's left
  EXPECT_NEAR(rms(r[1], 0, len), master, 0.12 * master);
}

// There is one send for "master" and one per channel, named "ch" plus index + 1. Only the selected
// send is open. An unknown name leaves both the selection and the gains unchanged.
TEST(Mixer, FxSendSelectionOpensExactlyOneSend) {
  Contexto ctx;
  Mixer m(ctx);
  auto& fonte = ctx.createGain();
  m.addChannel(fonte, 0);
  m.addChannel(fonte, 1);
  assentar(ctx);
  EXPECT_EQ(m.fxSends.size(), 3u);
  EXPECT_EQ(m.fxSends.at("master")->gain.value(), 1);
  EXPECT_EQ(m.fxSends.at("ch1")->gain.value(), 0);
  m.setFxChannel("ch2");
  assentar(ctx);
  EXPECT_EQ(m.fxSel, "ch2");
  EXPECT_NEAR(m.fxSends.at("master")->gain.value(), 0, 1e-5);
  EXPECT_NEAR(m.fxSends.at("ch2")->gain.value(), 1, 1e-5);
  m.setFxChannel("ch9");  // no such send
  assentar(ctx);
  EXPECT_EQ(m.fxSel, "ch2");
  EXPECT_NEAR(m.fxSends.at("ch2")->gain.value(), 1, 1e-5);
}

TEST(Mixer, MasterAndCueLevels) {
  Contexto ctx;
  Mixer m(ctx);
  // The master gain is the square of the level: 0.8 → 0.64, and 0.5 → 0.25 below. The cue level
  // maps linearly.
  EXPECT_EQ(m.masterLevel, 0.8);
  EXPECT_NEAR(m.masterGain.gain.value(), 0.64, 1e-6);
  m.setMasterLevel(0.5);
  m.setCueLevel(0.3);
  assentar(ctx);
  EXPECT_NEAR(m.masterGain.gain.value(), 0.25, 1e-5);
  EXPECT_NEAR(m.cueGain.gain.value(), 0.3, 1e-5);
  EXPECT_NEAR(m.limiter.threshold.value(), -1.5, 1e-6);
  EXPECT_EQ(m.limiter.ratio.value(), 20);
}

// Each band is rendered twice in a fresh context, without and with a kill (EQ at 0.02). Each
// tone's amplitude is measured over 8820 samples starting 22050 samples in. The killed tone must
// drop by more than 40 dB. The other tone must drop by ficaDb, within 1 dB.
TEST(Mixer, EqKillRemovesItsBand) {
  struct Caso {
    EqBand banda;
    double fora, fica;  // the tone in the killed band, a tone outside it
    double ficaDb;      // what the kill still takes from the outer tone (the mid cut is broad)
  };
  const Caso casos[] = {{EqBand::low, 60, 6000, 0}, {EqBand::mid, 1000, 12000, -13.05}, {EqBand::high, 12000, 60, 0}};
  for (const auto& c : casos) {
    double antes[2], depois[2];
    for (int kill = 0; kill < 2; ++kill) {
      // A new context per run keeps filter state and ramps from the first run out of the second.
      Contexto ctx;
      Mixer m(ctx);
      const std::size_t n = static_cast<std::size_t>(0.8 * TAXA);
      auto x = seno(c.fora, 0.2, n);
      auto y = seno(c.fica, 0.2, n);
      for (std::size_t i = 0; i < n; ++i) x[i] += y[i];
      auto& s = tocar(ctx, {x, x});
      Channel& ch = m.addChannel(s, 0);
      if (kill) ch.setEQ(c.banda, 0.02);
      auto r = ctx.renderizar(n)[0];
      double* alvo = kill ? depois : antes;
      alvo[0] = amplitude(r, c.fora, 22050, 8820);
      alvo[1] = amplitude(r, c.fica, 22050, 8820);
    }
    EXPECT_LT(db(depois[0] / antes[0]), -40) << static_cast<int>(c.banda);
    EXPECT_NEAR(db(depois[1] / antes[1]), c.ficaDb, 1) << static_cast<int>(c.banda);
  }
}

TEST(Mixer, LevelIsThePreFaderPeak) {
  Contexto ctx;
  Mixer m(ctx);
  const std::size_t n = 44100;
  auto& s = tocar(ctx, {seno(1000, 0.5, n), seno(1000, 0.5, n)});
  Channel& ch = m.addChannel(s, 0);
  // 2 x 0.5 = 1, so the measured peak equals the source peak of 0.5.
  ch.setTrim(std::sqrt(0.5));  // gain 1
  ch.setFader(0);
  // Before any rendering the meter reads 0. It reads the peak ahead of the closed fader, which is
  // why it is non-zero after rendering.
  EXPECT_EQ(ch.level(), 0);
  ctx.renderizar(static_cast<std::size_t>(0.2 * TAXA));
  EXPECT_NEAR(ch.level(), 0.5, 2.0 / 128);
}

TEST(BeatFX, TimeDepthAndSwitch) {
  Contexto ctx;
  BeatFX fx(ctx);
  // Rendered nodes only compute their parameters: pull the output and the sweep.
  fx.output.connect(ctx.destination());
  auto& mudo = ctx.createGain();
  mudo.gain.value(0);
  fx.lfo.connect(mudo).connect(ctx.destination());
  EXPECT_EQ(fx.type, FxType::echo);
  EXPECT_FALSE(fx.on);
  fx.setBpm(60);
  fx.setBeats(8);
  assentar(ctx);
  // At 60 bpm one beat is 1 s, so 8 beats would be 8 s; the delay time is held at 3.9 s. The sweep
  // runs once per 8 beats, 1/8 Hz. The feedback of 0.475 equals 0.2 + 0.55 x 0.5, which matches a
  // depth of 0.5.
  EXPECT_NEAR(fx.delay.delayTime.value(), 3.9, 1e-4);  // 8 s clamped
  EXPECT_NEAR(fx.lfo.frequency.value(), 1.0 / 8, 1e-5);
  EXPECT_NEAR(fx.fb.gain.value(), 0.475, 1e-5);

  // While the effect is off, its output stays at 0 and depth changes only the feedback. Turning it
  // on then brings the output to the depth.
  fx.setDepth(0.8);  // while off: only the feedback
  assentar(ctx);
  EXPECT_EQ(fx.output.gain.value(), 0);
  EXPECT_NEAR(fx.fb.gain.value(), 0.2 + 0.55 * 0.8, 1e-5);
  fx.setOn(true);
  assentar(ctx);
  EXPECT_NEAR(fx.output.gain.value(), 0.8, 1e-5);
  fx.setDepth(0.3);
  assentar(ctx);
  EXPECT_NEAR(fx.output.gain.value(), 0.3, 1e-5);

  // Zero and negative tempos are ignored, and the tempo stays at 60.
  fx.setBpm(0);
  fx.setBpm(-10);
  EXPECT_EQ(fx.bpm, 60);
  // 0.01 beats at 60 bpm is 10 ms, which would be a 100 Hz sweep; it is held at 20 Hz.
  fx.setBeats(0.01);  // a very short time: the flanger sweep stops at 20 Hz
  assentar(ctx);
  EXPECT_NEAR(fx.lfo.frequency.value(), 20, 1e-3);
  // Unknown names give an empty optional.
  EXPECT_FALSE(fxTypeFromName("chorus"));
  EXPECT_EQ(fxTypeFromName("flanger"), FxType::flanger);
}

TEST(BeatFX, EchoRepeatsOnTheBeatAndDelayOnce) {
  for (const char* tipo : {"echo", "delay"}) {
    Contexto ctx;
    BeatFX fx(ctx);
    fx.setType(*fxTypeFromName(tipo));
    fx.setBpm(124);
    fx.setOn(true);
    // A single unit click 0.3 s in, with the rest of the signal silent.
    const std::size_t clique = static_cast<std::size_t>(0.3 * TAXA);
    std::vector<float> x(clique + 1, 0.0f);
    x[clique] = 1;
    tocar(ctx, {x}).connect(fx.input);
    fx.output.connect(ctx.destination());
    auto r = ctx.renderizar(static_cast<std::size_t>(2 * TAXA))[0];
    // One beat at 124 bpm is 60/124 ≈ 0.4839 s, expressed here in samples.
    const double T = 60.0 / 124 * TAXA;
    // Returns the index and absolute value of the loudest sample within ±0.1 s of the given
    // centre.
    auto pico = [&](double centro) {
      std::size_t em = 0;
      float maior = 0;
      for (auto i = std::size_t(centro - 0.1 * TAXA); i < std::size_t(centro + 0.1 * TAXA); ++i)
        if (std::abs(r[i]) > maior) maior = std::abs(r[i]), em = i;
      return std::pair(em, maior);
    };
    auto [i1, p1] = pico(clique + T);
    auto [i2, p2] = pico(clique + 2 * T);
    EXPECT_NEAR((i1 - double(clique)) / TAXA, 0.4839, 0.001) << tipo;
    EXPECT_GT(p1, 0.1) << tipo;
    if (std::string(tipo) == "echo") {
      EXPECT_NEAR((i2 - double(clique)) / TAXA, 2 * 0.4839, 0.002);
      EXPECT_LT(p2, p1);
      EXPECT_GT(p2, 0.1 * p1);
    } else {
      EXPECT_LT(p2, 1e-4);
    }
    // The output carries only the wet signal, so the stretch just before the click must be silent.
    EXPECT_LT(rms(r, clique - 1000, 1000), 1e-6);  // wet only: no dry click
  }
}

TEST(BeatFX, MakeReverbDecays) {
  Contexto ctx;
  auto ir = makeReverb(ctx, 2.4);
  ASSERT_EQ(ir->numberOfChannels(), 2);
  // 2.4 s at 44100 Hz gives 105840 samples.
  EXPECT_EQ(ir->length(), 105840u);
  EXPECT_NE(ir->canais[0][10], ir->canais[1][10]);
  // Two calls with the same length give identical samples, so the noise is seeded the same way
  // each time.
  EXPECT_EQ(makeReverb(ctx, 2.4)->canais, ir->canais);  // the same room on every start
  const double cedo = rms(ir->canais[0], 0, 4410), tarde = rms(ir->canais[0], 88200, 4410);
  // Full-scale uniform noise has an rms of 1/√3. By 2 s (sample 88200) the level must fall below 2
  // % of that.
  EXPECT_NEAR(cedo, 1 / std::sqrt(3.0), 0.05);  // uniform noise at full scale
  EXPECT_LT(tarde, 0.02 * cedo);
}

// Types are set in sequence, and only the last one may shape the output. No path from an earlier
// type may remain connected.
TEST(BeatFX, RebuildLeavesOnlyTheSelectedPath) {
  struct Caso {
    std::vector<const char*> tipos;  // set in order; the last one counts
    bool cauda;                      // energy spread over the second after the click
    bool repeticao;                  // a repeat one beat after the click
  };
  const Caso casos[] = {
      {{"reverb"}, true, false},
      {{"reverb", "delay"}, false, true},
      {{"echo", "flanger"}, false, false},
      {{"flanger", "reverb"}, true, false},
  };
  for (const auto& c : casos) {
    Contexto ctx;
    BeatFX fx(ctx);
    for (auto* t : c.tipos) fx.setType(*fxTypeFromName(t));
    fx.setBpm(120);
    fx.setOn(true);
    const std::size_t clique = static_cast<std::size_t>(0.2 * TAXA);
    std::vector<float> x(clique + 1, 0.0f);
    x[clique] = 1;
    tocar(ctx, {x}).connect(fx.input);
    fx.output.connect(ctx.destination());
    auto r = ctx.renderizar(static_cast<std::size_t>(1.5 * TAXA))[0];
    // One beat at 120 bpm is 0.5 s, which is 22050 samples at 44100 Hz.
    const std::size_t T = 22050;
    const double cauda = rms(r, clique + 2000, T - 4000);  // between the click and the beat
    const double rep = rms(r, clique + T - 50, 100);
    const double inicio = rms(r, clique, 1000);
    const std::string nome = c.tipos.back();
    EXPECT_EQ(cauda > 1e-3, c.cauda) << nome << " " << cauda;
    EXPECT_EQ(rep > 1e-2, c.repeticao) << nome << " " << rep;
    if (nome == "flanger") {
      EXPECT_GT(inicio, 1e-2);  // the swept comb rings within milliseconds
    }
  }
}

// Both channels share index 0, so only "master" and "ch1" sends exist, and "ch1" carries the
// playing channel too.
TEST(Mixer, TwoChannelsOnOneIndexShareItsSend) {
  // The second channel given index 0 plays; opening "ch1" must bring it into the effect.
  Contexto ctx;
  Mixer m(ctx);
  const std::size_t clique = static_cast<std::size_t>(0.3 * TAXA);
  std::vector<float> x(clique + 1, 0.0f);
  x[clique] = 0.5;
  m.addChannel(ctx.createGain(), 0);
  m.addChannel(tocar(ctx, {x, x}), 0);
  EXPECT_EQ(m.fxSends.size(), 2u);
  m.setFxChannel("ch1");
  m.fx.setBpm(120);
  m.fx.setOn(true);
  auto r = ctx.renderizar(static_cast<std::size_t>(1.2 * TAXA))[0];
  // The window is centred one beat (22050 samples) plus 264 samples after the click, an offset the
  // file attributes to the limiter's look-ahead.
  EXPECT_GT(rms(r, clique + 22050 + 264 - 100, 400), 1e-3);  // the echo one beat later
}

// The closed-fader run must show no echo. That proves the send is taken after the fader, not
// before it.
TEST(Mixer, ChannelSendsLeaveAfterTheFader) {
  for (bool aberto : {false, true}) {
    Contexto ctx;
    Mixer m(ctx);
    const std::size_t clique = static_cast<std::size_t>(0.3 * TAXA);
    std::vector<float> x(clique + 1, 0.0f);
    x[clique] = 0.5;
    auto& s = tocar(ctx, {x, x});
    Channel& ch = m.addChannel(s, 0);
    m.addChannel(ctx.createGain(), 1);
    m.setFxChannel("ch1");
    m.fx.setBpm(120);
    m.fx.setOn(true);
    if (!aberto) ch.setFader(0);
    auto r = ctx.renderizar(static_cast<std::size_t>(1.2 * TAXA))[0];
    const double eco = rms(r, clique + 22050 + 264 - 100, 400);  // one beat later, past the limiter's look-ahead
    if (aberto)
      EXPECT_GT(eco, 1e-3);
    else
      EXPECT_LT(eco, 1e-7);
  }
}
