/*
 * Tests for the k7 audio graph, run offline with no device. Each test builds its own Contexto,
 * wires sources made by tocar or the helpers below through nodes to destination(), calls
 * renderizar for a number of frames, and compares the returned channel vectors with values worked
 * out in the test itself. Time moves in whole 128-frame quanta, so a test that wants an exact
 * frame either renders whole quanta or relies on the leftover frames being handed out first by the
 * next call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "audio/nos.h"
#include "support/medidas.h"

using namespace k7;
using teste::tocar;

namespace {

// Wraps the channel vectors in a shared AudioBuffer and leaves its sample rate at the default; one
// test sets it to 48000 afterwards to get a rejection.
std::shared_ptr<AudioBuffer> buffer(std::vector<std::vector<float>> canais) {
  auto b = std::make_shared<AudioBuffer>();
  b->canais = std::move(canais);
  return b;
}

// A looping 128-frame source with every frame equal to v, so it outputs v on every frame for as
// long as the context renders.
AudioBufferSourceNode& constante(Contexto& ctx, float v = 1) {
  return tocar(ctx, {std::vector<float>(128, v)}, true);
}

// n zeros with a single 1 at index em. Nothing checks that em < n.
std::vector<float> impulso(std::size_t n, std::size_t em = 0) {
  std::vector<float> v(n, 0.0f);
  v[em] = 1;
  return v;
}

}  // namespace

// Asking for 100 frames renders a whole quantum, so time is 128 frames. The next call returns the
// 28 held frames first, so b starts at ramp value 100. The total of 400 frames needs 4 quanta,
// which is 512 frames.
TEST(Contexto, TimeAdvancesByWholeQuantaAndOddRequestsKeepTheRest) {
  Contexto ctx;
  std::vector<float> rampa(1000);
  // Each frame's value equals its index, so any lost or repeated frame shows as a shifted number.
  std::iota(rampa.begin(), rampa.end(), 0.0f);
  tocar(ctx, {rampa}).connect(ctx.destination());
  auto a = ctx.renderizar(100);
  EXPECT_DOUBLE_EQ(ctx.currentTime(), 128.0 / 44100);
  auto b = ctx.renderizar(300);
  EXPECT_EQ(ctx.quadrosRenderizados(), 512u);
  ASSERT_EQ(a.size(), 2u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a[0][i], i);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(b[0][i], 100 + i);
    EXPECT_EQ(b[1][i], 100 + i);  // mono up-mixed to both speakers
  }
}

TEST(Contexto, ChannelRulesUpAndDownMixAsTheInterpretationSays) {
  struct Caso {
    int fonte;
    ChannelCountMode modo;
    int contagem;
    ChannelInterpretation interp;
    std::vector<float> esperado;  // per output channel of the gain, from sources 1, 2, 3, 4...
  };
  // Source channels carry 1, 2, 3 and so on. Stereo to mono by speakers gives (1+2)/2 = 1.5, while
  // discrete keeps channel 1. Four channels to two gives (1+3)/2 = 2 and (2+4)/2 = 3. clamped_max
  // with 4 inputs and a count of 2 uses 2 channels, and max with a count of 1 follows the 2
  // inputs. For six channels, L = 1 + 0.7071·(C 3 + SL 5).
  std::vector<Caso> casos = {
      {2, ChannelCountMode::explicit_, 1, ChannelInterpretation::speakers, {1.5f}},
      {2, ChannelCountMode::explicit_, 1, ChannelInterpretation::discrete, {1}},
      {4, ChannelCountMode::explicit_, 2, ChannelInterpretation::speakers, {2, 3}},
      {4, ChannelCountMode::explicit_, 1, ChannelInterpretation::speakers, {2.5f}},
      {1, ChannelCountMode::explicit_, 4, ChannelInterpretation::speakers, {1, 1, 0, 0}},
      {1, ChannelCountMode::explicit_, 4, ChannelInterpretation::discrete, {1, 0, 0, 0}},
      {4, ChannelCountMode::clamped_max, 2, ChannelInterpretation::discrete, {1, 2}},
      {2, ChannelCountMode::max, 1, ChannelInterpretation::speakers, {1, 2}},
      {6,
       ChannelCountMode::explicit_,
       2,
       ChannelInterpretation::speakers,
       {1 + 0.70710678f * (3 + 5), 2 + 0.70710678f * (3 + 6)}},
  };
  for (auto& c : casos) {
    Contexto ctx(4);
    std::vector<std::vector<float>> canais;
    for (int i = 0; i < c.fonte; ++i) canais.push_back(std::vector<float>(128, float(i + 1)));
    auto& g = ctx.createGain();
    g.channelCount(c.contagem);
    g.channelCountMode(c.modo);
    g.channelInterpretation(c.interp);
    tocar(ctx, canais, true).connect(g);
    auto& sp = ctx.createChannelSplitter(4);
    // Splitter and merger send each output channel of the gain to its own discrete destination
    // channel, so all four can be read apart. Channels the gain does not produce read 0.
    auto& m = ctx.createChannelMerger(4);
    g.connect(sp);
    for (int i = 0; i < 4; ++i) sp.connect(m, i, i);
    m.connect(ctx.destination());
    ctx.destination().channelCount(4);
    ctx.destination().channelInterpretation(ChannelInterpretation::discrete);
    auto r = ctx.renderizar(128);
    for (int ch = 0; ch < 4; ++ch) {
      float e = ch < int(c.esperado.size()) ? c.esperado[ch] : 0.0f;
      EXPECT_NEAR(r[ch][50], e, 1e-6) << "fonte " << c.fonte << " contagem " << c.contagem << " canal " << ch;
    }
  }
}

TEST(AudioParam, AutomationCurvesFollowTheirFormulas) {
  Contexto ctx;
  auto& g = ctx.createGain();
  // The source is a constant 1, so each rendered frame equals the gain value at that frame.
  constante(ctx).connect(g).connect(ctx.destination());
  const double T = 1.0 / 44100;
  g.gain.setValueAtTime(0.5f, 100 * T);
  g.gain.linearRampToValueAtTime(1.0f, 300 * T);
  g.gain.exponentialRampToValueAtTime(0.25f, 500 * T);
  g.gain.setTargetAtTime(0.0f, 600 * T, 0.001);
  g.gain.setValueAtTime(0.75f, 1000 * T);
  auto r = ctx.renderizar(1100)[0];
  EXPECT_FLOAT_EQ(r[99], 1);
  EXPECT_FLOAT_EQ(r[100], 0.5f);
  // The linear ramp runs from 0.5 at frame 100 to 1 at frame 300. Frame 200 is halfway, so 0.75.
  EXPECT_NEAR(r[200], 0.5 + 0.5 * (100.0 / 200), 1e-6);
  // The exponential ramp runs from 1 at frame 300 to 0.25 at frame 500. Frame 400 is halfway, so
  // 0.25^0.5 = 0.5.
  EXPECT_NEAR(r[400], 1.0 * std::pow(0.25, 100.0 / 200), 1e-6);
  // Between the end of the ramp and the setTarget at frame 600, the value holds at 0.25.
  EXPECT_NEAR(r[550], 0.25, 1e-6);
  EXPECT_NEAR(r[700], 0.25 * std::exp(-100 * T / 0.001), 1e-6);
  EXPECT_FLOAT_EQ(r[1000], 0.75f);
  EXPECT_FLOAT_EQ(g.gain.value(), 0.75f);
}

TEST(AudioParam, CancelInTheMiddleOfARampHoldsTheValueReached) {
  Contexto ctx;
  auto& g = ctx.createGain();
  constante(ctx).connect(g).connect(ctx.destination());
  g.gain.setValueAtTime(0, 0);
  // The ramp goes from 0 to 1 over 1024 frames. After 512 rendered frames, the last frame (511)
  // had 511/1024. Cancelling must hold that value rather than jump back to 0.
  g.gain.linearRampToValueAtTime(1, 1024.0 / 44100);
  ctx.renderizar(512);
  g.gain.cancelScheduledValues(0.0);
  auto r = ctx.renderizar(256)[0];
  EXPECT_NEAR(r[0], 511.0 / 1024, 1e-6);
  EXPECT_NEAR(r[255], 511.0 / 1024, 1e-6);
}

TEST(AudioParam, InputsAddToTheValueAndTheSumIsClamped) {
  Contexto ctx;
  auto& g = ctx.createGain();
  g.gain.value(0.25f);
  constante(ctx).connect(g).connect(ctx.destination());
  // A source wired into the param adds to its value: 0.25 + 0.5 = 0.75, times the constant 1.
  constante(ctx, 0.5f).connect(g.gain);
  auto& d = ctx.createDelay(1);
  constante(ctx, 5.0f).connect(d.delayTime);  // far past the maximum of 1 s
  EXPECT_FLOAT_EQ(ctx.renderizar(128)[0][10], 0.75f);
  // The delay is not yet connected to the destination, so its param keeps its initial 0.
  EXPECT_FLOAT_EQ(d.delayTime.value(), 0.0f);  // not reaching the destination: not rendered
  g.gain.value(0.125f);
  EXPECT_FLOAT_EQ(g.gain.value(), 0.125f);  // at once, before the audio thread has seen it
  g.gain.value(0.25f);
  d.connect(ctx.destination());
  ctx.renderizar(128);
  // The input of 5 is clamped to the delay's 1-second maximum.
  EXPECT_FLOAT_EQ(d.delayTime.value(), 1.0f);
  // An exponential ramp to 0, a negative time and a connection from a nonexistent output index are
  // each rejected.
  EXPECT_THROW(g.gain.exponentialRampToValueAtTime(0, 1), std::invalid_argument);
  EXPECT_THROW(g.gain.setValueAtTime(1, -1), std::invalid_argument);
  EXPECT_THROW(g.connect(ctx.destination(), 1), std::out_of_range);
}

TEST(DelayNode, ACycleRepeatsNoSoonerThanOneQuantumAndACycleWithoutDelayIsMuted) {
  for (double atraso : {0.0, 445.41 / 44100}) {
    Contexto ctx;
    auto& d = ctx.createDelay(1);
    d.delayTime.value(static_cast<float>(atraso));
    auto& fb = ctx.createGain();
    fb.gain.value(0.5f);
    tocar(ctx, {impulso(128)}).connect(d);
    d.connect(fb).connect(d);
    d.connect(ctx.destination());
    auto r = ctx.renderizar(1500)[0];
    // Inside a cycle the delay is at least one quantum. A delay of 0 repeats every 128 frames, and
    // 445.41 frames repeats at 445.41, 890.82 and 1336.23. Each pass through fb halves the
    // amplitude.
    double passo = std::max(atraso * 44100, 128.0);
    for (int rep = 1; rep <= 3; ++rep) {
      double pos = rep * passo;
      int i = static_cast<int>(pos);
      float amplitude = static_cast<float>(std::pow(0.5, rep - 1));
      // Linear interpolation spreads a repeat over rep + 1 frames; its centre of mass stays put.
      double soma = 0, momento = 0;
      // Sums the six frames around the repeat to get its total amplitude and its centre of mass.
      for (int k = i - 2; k <= i + 3; ++k) soma += r[k], momento += k * r[k];
      EXPECT_NEAR(soma, amplitude, 1e-3) << atraso << " rep " << rep;
      EXPECT_NEAR(momento / soma, pos, 0.01) << atraso << " rep " << rep;
      // The frames just outside that window must be silent, so the repeat does not smear further.
      EXPECT_NEAR(r[i - 3] + r[i + 4], 0.0f, 1e-6);
    }
    // The impulse at frame 0 does not pass straight through, even with a delay of 0.
    EXPECT_EQ(r[0], 0.0f);
  }
  Contexto ctx;
  auto& a = ctx.createGain();
  auto& b = ctx.createGain();
  // a and b feed each other with no delay, so the loop is muted. Only outro's constant 1 reaches
  // the output, not 2.
  constante(ctx).connect(a).connect(b).connect(a);
  b.connect(ctx.destination());
  auto& outro = ctx.createGain();
  constante(ctx).connect(outro).connect(ctx.destination());
  EXPECT_FLOAT_EQ(ctx.renderizar(128)[0][5], 1.0f);  // only the node outside the loop sounds
}

TEST(DelayNode, TwoLinesInOneCycleEachKeepTheirWholeDelay) {
  // A ping-pong: d1 feeds d2, d2 feeds back into d1. Whatever order the plan gives the steps,
  // d2 must not read its line a quantum late.
  for (bool inverso : {false, true}) {
    Contexto ctx;
    auto& d1 = ctx.createDelay(1);
    auto& d2 = ctx.createDelay(1);
    auto& fb = ctx.createGain();
    fb.gain.value(0.5f);
    for (auto* d : {&d1, &d2}) d->delayTime.value(1000.0f / 44100);
    tocar(ctx, {impulso(8000, 500)}).connect(d1);
    auto& m = ctx.createChannelMerger(2);
    if (inverso) {
      d2.connect(fb).connect(d1);
      d1.connect(d2);
    } else {
      d1.connect(d2);
      d2.connect(fb).connect(d1);
    }
    d1.connect(m, 0, 0);
    d2.connect(m, 0, 1);
    m.connect(ctx.destination());
    // The impulse is at frame 500 and each line adds 1000 frames. d1 gives 1500 on channel 0 and
    // d2 gives 2500 on channel 1. Halved by fb, they come back at 3500 on channel 0 and 4500 on
    // channel 1.
    auto r = ctx.renderizar(6000);
    for (auto [canal, quadro, valor] : {std::tuple{0, 1500, 1.0f}, {1, 2500, 1.0f}, {0, 3500, 0.5f}, {1, 4500, 0.5f}})
      EXPECT_NEAR(r[canal][quadro], valor, 1e-4) << inverso << " " << canal << " " << quadro;
    // Frames exactly one quantum (128) before the second and third echoes must stay silent.
    EXPECT_NEAR(r[1][2372], 0.0f, 1e-6);
    EXPECT_NEAR(r[0][3372], 0.0f, 1e-6);
  }
}

TEST(DelayNode, OutsideACycleTheDelayMayBeShorterThanAQuantum) {
  Contexto ctx;
  auto& d = ctx.createDelay(0.1);
  d.delayTime.value(10.0f / 44100);
  tocar(ctx, {impulso(256, 5)}).connect(d).connect(ctx.destination());
  auto r = ctx.renderizar(256)[0];
  // The impulse at frame 5 plus a 10-frame delay lands at frame 15. Nothing is in a cycle, so the
  // sub-quantum delay is honoured.
  EXPECT_NEAR(r[15], 1.0f, 1e-3);
  EXPECT_NEAR(r[5], 0.0f, 1e-6);
}

TEST(Contexto, RemovedNodesLeaveTheGraphAndGraphBatchesApplyAtOnce) {
  Contexto ctx;
  auto& g = ctx.createGain();
  constante(ctx).connect(g).connect(ctx.destination());
  EXPECT_FLOAT_EQ(ctx.renderizar(128)[0][0], 1.0f);
  ctx.remover(g);
  // Once g is removed, the source has no path to the destination.
  EXPECT_FLOAT_EQ(ctx.renderizar(128)[0][0], 0.0f);
  auto& h = ctx.createGain();
  auto& fonte = constante(ctx, 2.0f);
  {
    // The connections made while lote is alive both take effect, and the next render plays fonte
    // through h.
    auto lote = ctx.lote();
    fonte.connect(h);
    h.connect(ctx.destination());
  }
  // Channel 1 is read because the mono source is up-mixed to both speakers.
  EXPECT_FLOAT_EQ(ctx.renderizar(128)[1][0], 2.0f);
  EXPECT_THROW(ctx.remover(ctx.destination()), std::invalid_argument);
  // A node removed before it ever rendered, with events still queued for it.
  auto& breve = ctx.createBiquadFilter();
  breve.frequency.setTargetAtTime(100, 0, 0.1);
  breve.type(BiquadFilterType::highpass);
  ctx.remover(breve);
  EXPECT_FLOAT_EQ(ctx.renderizar(128)[1][0], 2.0f);
}

TEST(ConvolverNode, MatchesDirectConvolutionAcrossBothStages) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  // The output, 9000 frames, outlasts the 3000 frames of input plus the 5000-frame response. The
  // whole tail is checked.
  const std::size_t L = 5000, N = 9000;
  std::vector<float> irL(L), irR(L), x(N);
  for (auto& v : irL) v = u(rng);
  for (auto& v : irR) v = u(rng);
  for (std::size_t i = 0; i < 3000; ++i) x[i] = u(rng);  // then silence: the tail must ring out
  std::vector<double> esperadoL, esperadoR;
  // The reference is a direct sum in double over every seventh output frame, which keeps the
  // O(N·L) work down to about 1300 outputs.
  for (std::size_t n = 0; n < N; n += 7) {
    double l = 0, r = 0;
    for (std::size_t k = 0; k < L && k <= n; ++k) {
      l += double(irL[k]) * x[n - k];
      r += double(irR[k]) * x[n - k];
    }
    esperadoL.push_back(l);
    esperadoR.push_back(r);
  }
  // Sixteen convolvers: each starts its large blocks at a different quantum.
  for (int fase = 0; fase < 16; ++fase) {
    Contexto ctx;
    auto& c = ctx.createConvolver();
    c.normalize = false;
    c.buffer(buffer({irL, irR}));
    tocar(ctx, {x}).connect(c).connect(ctx.destination());
    auto r = ctx.renderizar(N);
    double pior = 0;
    for (std::size_t i = 0; i < esperadoL.size(); ++i)
      for (double d : {std::fabs(esperadoL[i] - r[0][i * 7]), std::fabs(esperadoR[i] - r[1][i * 7])})
        if (!(d <= pior)) pior = d;                 // NaN sticks
    EXPECT_LT(pior, 2e-3) << "convolver " << fase;  // sums of thousands of products up to 1
  }
}

TEST(ConvolverNode, NormalisesByTheResponsePowerAndRefusesBadResponses) {
  Contexto ctx;
  auto& c = ctx.createConvolver();
  c.buffer(buffer({std::vector<float>(1000, 0.5f)}));
  tocar(ctx, {impulso(128)}).connect(c).connect(ctx.destination());
  auto r = ctx.renderizar(256);
  // The response is 1000 frames of 0.5, whose RMS is 0.5. Normalised output is the response sample
  // times a −58 dB calibration, divided by that RMS.
  EXPECT_NEAR(r[0][10], 0.5f * std::pow(10.0f, -58.0f / 20) / 0.5f, 1e-6);
  // A three-channel response is rejected, and so is one at 48000 Hz in a 44100 Hz context.
  EXPECT_THROW(c.buffer(buffer({{1}, {1}, {1}})), std::invalid_argument);
  auto b48 = buffer({{1, 0}});
  b48->sampleRate = 48000;
  EXPECT_THROW(c.buffer(b48), std::invalid_argument);
}

TEST(WaveShaperNode, InterpolatesTheCurveAndClampsOutsideIt) {
  Contexto ctx;
  auto& w = ctx.createWaveShaper();
  w.curve({-1, 0, 2});
  tocar(ctx, {{-2.0f, -1.0f, -0.5f, 0.0f, 0.25f, 1.0f, 3.0f}}).connect(w).connect(ctx.destination());
  auto r = ctx.renderizar(7)[0];
  // Input from −1 to 1 spans the three curve points. −0.5 lies halfway between −1 and 0. For 0.25,
  // the position 1.25 gives 0 + 0.25·2 = 0.5. Inputs past either end take the end value.
  std::vector<float> esperado = {-1, -1, -0.5f, 0, 0.5f, 2, 2};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(r[i], esperado[i]) << i;
  // A one-point curve is rejected.
  EXPECT_THROW(w.curve({1}), std::invalid_argument);
}

TEST(Contexto, NaNsAndBadBuffersNeverReachAnIndex) {
  Contexto ctx;
  const float nan = std::nanf("");
  auto& d = ctx.createDelay(1);
  tocar(ctx, {std::vector<float>(128, nan)}, true).connect(d.delayTime);  // NaN: the default, 0
  tocar(ctx, {std::vector<float>(128, 0.5f)}, true).connect(d);
  auto& w = ctx.createWaveShaper();
  w.curve({-1, 0.25f, 1});
  tocar(ctx, {{nan, 1, nan}}).connect(w).connect(ctx.destination());
  d.connect(ctx.destination());
  auto r = ctx.renderizar(128)[0];
  // The NaN delayTime acts as 0, so the delay passes 0.5 straight through. The NaN shaper input
  // reads the curve's middle point, 0.25, as an input of 0 would.
  EXPECT_FLOAT_EQ(r[0], 0.5f + 0.25f);
  EXPECT_FLOAT_EQ(r[1], 0.5f + 1.0f);
  EXPECT_FLOAT_EQ(d.delayTime.value(), 0.0f);
  // Channels of different lengths are rejected.
  EXPECT_THROW(ctx.createBufferSource().buffer(buffer({{1, 2}, {1}})), std::invalid_argument);
}

TEST(AnalyserNode, KeepsTheMonoMixOfTheLastFramesEvenWhenConnectedToNothing) {
  Contexto ctx;
  auto& a = ctx.createAnalyser();
  a.fftSize(32);
  std::vector<float> l(256), r(256);
  for (int i = 0; i < 256; ++i) l[i] = i / 256.0f, r[i] = -1.0f / 1024;
  tocar(ctx, {l, r}).connect(a);
  ctx.renderizar(256);
  std::vector<float> f(32);
  std::vector<std::uint8_t> b(32);
  a.getFloatTimeDomainData(f);
  a.getByteTimeDomainData(b);
  for (int i = 0; i < 32; ++i) {
    // With fftSize 32, the last 32 frames (224..255) of the mono mix (L+R)/2 are kept. The byte
    // form is floor(128·(1 + x)).
    float esperado = 0.5f * ((224 + i) / 256.0f - 1.0f / 1024);
    EXPECT_FLOAT_EQ(f[i], esperado);
    EXPECT_EQ(b[i], static_cast<int>(std::floor(128 * (1 + esperado))));
  }
  // A size of 100 is rejected.
  EXPECT_THROW(a.fftSize(100), std::invalid_argument);
}

// A silence is read as zeros however long it lasted and however full of sound the ring was
// before it, and the sound after it comes through.
TEST(AnalyserNode, ASilenceBetweenTwoSoundsReadsAsZeros) {
  Contexto ctx;
  auto& a = ctx.createAnalyser();
  a.fftSize(32768);
  // Whole quanta, so the analyser has seen exactly what was rendered; the first sound fills the ring.
  constexpr int ANTES = 704 * 128, PAUSA = 80 * 128, DEPOIS = 8 * 128;
  auto& s1 = tocar(ctx, {std::vector<float>(ANTES, 0.5f)});
  s1.connect(a);
  auto& s2 = ctx.createBufferSource();
  s2.buffer(buffer({std::vector<float>(DEPOIS, 0.25f)}));
  s2.start(static_cast<double>(ANTES + PAUSA) / 44100);
  s2.connect(a);
  ctx.renderizar(ANTES + PAUSA / 2);
  std::vector<float> f(32768);
  a.getFloatTimeDomainData(f);
  EXPECT_EQ(f[32767], 0.0f) << "in the silence";
  // Half the pause (5120 frames) has been rendered, so the frame just before those zeros is still
  // the first sound.
  EXPECT_EQ(f[32768 - PAUSA / 2 - 1], 0.5f) << "the sound before it";
  ctx.renderizar(PAUSA / 2 + DEPOIS);
  a.getFloatTimeDomainData(f);
  for (int i = 32768 - DEPOIS; i < 32768; ++i) ASSERT_EQ(f[i], 0.25f) << i;
  for (int i = 32768 - DEPOIS - PAUSA; i < 32768 - DEPOIS; ++i) ASSERT_EQ(f[i], 0.0f) << i;
  EXPECT_EQ(f[32768 - DEPOIS - PAUSA - 1], 0.5f);
}

TEST(Fontes, StartAndStopFallOnTheFramesTheyName) {
  Contexto ctx;
  ctx.destination().channelCount(1);
  auto& osc = ctx.createOscillator();
  osc.type(OscillatorType::square);
  // At 441 Hz a period is 100 frames: high for the first 50 frames after the start at 300, low
  // from 350.
  osc.frequency.value(441);  // 100 frames per period
  osc.start(300.0 / 44100);
  osc.stop(700.0 / 44100);
  auto& g = ctx.createGain();
  osc.connect(g).connect(ctx.destination());
  std::vector<float> rampa(400);
  std::iota(rampa.begin(), rampa.end(), 1.0f);
  auto& s = ctx.createBufferSource();
  s.buffer(buffer({rampa}));
  // Buffer values are index + 1, so the offset of 100 reads 101 at frame 1000 and 150 at frame
  // 1049, and silence starts at frame 1050.
  s.start(1000.0 / 44100, 100.0 / 44100, 50.0 / 44100);  // frames 100..149 of the buffer, from frame 1000
  s.connect(ctx.destination());
  auto r = ctx.renderizar(1200)[0];
  EXPECT_EQ(r[299], 0.0f);
  EXPECT_GT(r[310], 0.5f);  // a square wave starts high
  EXPECT_LT(r[360], -0.5f);
  EXPECT_NE(r[699], 0.0f);
  EXPECT_EQ(r[700], 0.0f);
  EXPECT_EQ(r[999], 0.0f);
  EXPECT_EQ(r[1000], 101.0f);
  EXPECT_EQ(r[1049], 150.0f);
  EXPECT_EQ(r[1050], 0.0f);
  // Starting an oscillator twice is rejected, as is stopping a source that was never started.
  EXPECT_THROW(osc.start(0), std::logic_error);
  EXPECT_THROW(ctx.createBufferSource().stop(0), std::logic_error);
}

TEST(DelayNode, ALineSilentForHoursStaysAsleep) {
  Contexto ctx;
  auto& d = ctx.createDelay(1);
  d.connect(ctx.destination());
  // Seven hours of silence: an idle echo unit through a long night.
  const std::size_t minuto = 44100 * 60;
  std::vector<float> l(minuto), r(minuto);
  std::vector<float*> p = {l.data(), r.data()};
  // 420 calls of one minute each (2,646,000 frames), then one quantum, with nothing ever fed to
  // the delay.
  for (int i = 0; i < 7 * 60; ++i) ctx.renderizar(p, minuto);
  ctx.renderizar(p, QUANTUM);
  EXPECT_TRUE(d.render().saidas[0]->silencio);
}

TEST(Fontes, ALoopedSourceThatWrapsOntoTheLoopEndPlaysTheLoopStart) {
  // Backwards by exactly the loop's length: every frame is the first, never the one past the end.
  Contexto ctx;
  auto& s = tocar(ctx, {{1, 2, 3, 4}}, true);
  // Stepping back four frames in a four-frame loop lands on position 0 every time.
  s.playbackRate.value(-4);
  s.connect(ctx.destination());
  auto r = ctx.renderizar(8)[0];
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], 1.0f) << i;
}

TEST(Fontes, ASourceTakesItsBufferOnceAndKeepsPlayingIt) {
  // A shorter buffer swapped in under a playing source would leave it reading past the end.
  Contexto ctx;
  auto& s = tocar(ctx, {std::vector<float>(1000, 0.5f)}, true);
  // Once the source has a buffer, replacing it is rejected, and rendering still plays the first
  // buffer's 0.5.
  EXPECT_THROW(s.buffer(buffer({{1, 2}})), std::logic_error);
  s.connect(ctx.destination());
  auto r = ctx.renderizar(256)[0];
  EXPECT_EQ(r[255], 0.5f);
}

TEST(Fontes, AFallingOscillatorPhaseStaysInsideTheTable) {
  // At -6216 Hz the phase comes within rounding of zero from below at frame 525 and wraps to the
  // table's length itself; read there, the index is one past the end (AddressSanitizer shows it).
  Contexto ctx;
  auto& o = ctx.createOscillator();
  o.frequency.value(-6216);
  o.connect(ctx.destination());
  o.start(0);
  auto r = ctx.renderizar(1024)[0];
  // The output is compared with a sine at the negative frequency, frame by frame over all 1024
  // frames.
  for (int i = 0; i < 1024; ++i) EXPECT_NEAR(r[i], std::sin(2 * M_PI * -6216 * i / 44100.0), 1e-5) << i;
}
