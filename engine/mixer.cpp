/*
 * Builds the mixer's audio graph. Each Channel runs trim, three-band EQ and a colour filter, then
 * splits into a level analyser, a pre-fader cue send and the fader/crossfader path into `sum`.
 * `sum` feeds the master gain, the limiter and the master analyser, and it also feeds the BeatFX
 * input through named sends whose return lands before the limiter. Master and cue are split into
 * left and right, weighted by four gains and merged into the context destination. Every control
 * change goes through `rampa`, and each rewiring is done inside one `ctx.lote()` batch.
 */
#include "engine/mixer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "audio/montagem.h"

namespace k7 {

namespace {

// Every change is a ramp from now: a control never jumps, so it never clicks.
void rampa(AudioParam& p, double alvo, double tau) {
  // setTargetAtTime approaches `alvo` exponentially: after `tau` seconds about 63% of the distance
  // is covered.
  p.setTargetAtTime(static_cast<float>(alvo), p.dono().context().currentTime(), tau);
}

// Maps a 0..1 knob to dB. Up to 0.02 is a kill, and from there to 0.5 the gain moves linearly to 0
// dB (v = 0.25 gives half of EQ_MIN). Above the centre it rises linearly to EQ_MAX at 1.
double eqDb(double v) {
  if (v <= 0.02) return EQ_KILL;
  if (v < 0.5) return EQ_MIN * (1 - v / 0.5);
  return EQ_MAX * (v - 0.5) / 0.5;
}

}  // namespace

// Interpolates geometrically, with `k` clamped to 0..1: expo(22050, 220, 0.5) = 22050 * sqrt(0.01)
// = 2205. Equal steps of `k` give equal frequency ratios.
double expo(double a, double b, double k) {
  return a * std::pow(b / a, std::clamp(k, 0.0, 1.0));
}

// Fills both channels with uniform noise shaped by (1 - i/n)^2.6, so halfway through the buffer
// the envelope is about 0.165.
std::shared_ptr<const AudioBuffer> makeReverb(Contexto& ctx, double seconds) {
  auto b = bufferDeSegundos(ctx, 2, seconds);
  const auto n = b->length();
  // A fixed seed: the room sounds the same on every start, and offline renders repeat exactly.
  std::mt19937 gerador(0x6b37u);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto& canal : b->canais)
    for (std::size_t i = 0; i < n; ++i)
      canal[i] = u(gerador) * static_cast<float>(std::pow(1.0 - static_cast<double>(i) / n, 2.6));
  return b;
}

// ---------------------------------------------------------------------------------------------
// BeatFX

BeatFX::BeatFX(Contexto& c)
    : ctx(c),
      input(ganho(c, 1)),
      output(ganho(c, 0)),
      delay(linha(c, 4, 0)),
      fb(ganho(c, 0.35)),
      tone(filtro(c, BiquadFilterType::lowpass, 6000, 1)),
      conv(convolver(c, makeReverb(c, 2.4))),
      flangeDelay(linha(c, 0.05, 0.004)),
      lfo(oscilador(c, OscillatorType::sine, 0.25)),
      lfoGain(ganho(c, 0.0025)),
      flangeFb(ganho(c, 0.6)) {
  // The LFO's ±1 output, scaled by 0.0025, adds to the delay's 0.004 s base, so the flanger sweeps
  // between 1.5 and 6.5 ms.
  lfo.connect(lfoGain);
  lfoGain.connect(flangeDelay.delayTime);
  lfo.start();
  // Wires the default effect type and applies its timing.
  rebuild();
}

// Matching is exact and case-sensitive; any other name gives nullopt.
std::optional<FxType> fxTypeFromName(std::string_view name) {
  if (name == "echo") return FxType::echo;
  if (name == "delay") return FxType::delay;
  if (name == "reverb") return FxType::reverb;
  if (name == "flanger") return FxType::flanger;
  return std::nullopt;
}

void BeatFX::setType(FxType t) {
  type = t;
  rebuild();
}

void BeatFX::setBpm(double b) {
  // `!(b > 0)` also rejects NaN, which would otherwise poison every delay time computed from
  // `bpm`.
  if (!(b > 0)) return;
  bpm = b;
  applyTime();
}

void BeatFX::setBeats(double b) {
  beats = b;
  applyTime();
}

void BeatFX::setDepth(double d) {
  depth = d;
  // While the effect is off, the depth is only stored, so turning the knob cannot unmute it;
  // applyTime still updates the feedback.
  if (on) rampa(output.gain, depth, 0.02);
  applyTime();
}

void BeatFX::setOn(bool o) {
  on = o;
  rampa(output.gain, on ? depth : 0, 0.02);
}

// Only the internal nodes are disconnected: `output` keeps its link into the master path, and the
// LFO keeps modulating. Echo and flanger close a feedback loop through a delay node, while plain
// delay repeats once.
void BeatFX::rebuild() {
  // One plan for the whole rewiring, so the audio thread never renders a half-built effect.
  auto lote = ctx.lote();
  for (AudioNode* n : std::array<AudioNode*, 7>{&input, &delay, &fb, &tone, &conv, &flangeDelay, &flangeFb})
    n->disconnect();
  switch (type) {
    case FxType::echo:
      input.connect(delay).connect(tone).connect(output);
      tone.connect(fb).connect(delay);
      break;
    case FxType::delay:
      input.connect(delay).connect(tone).connect(output);
      break;
    case FxType::reverb:
      input.connect(conv).connect(output);
      break;
    case FxType::flanger:
      input.connect(flangeDelay).connect(output);
      flangeDelay.connect(flangeFb).connect(flangeDelay);
      break;
  }
  applyTime();
}

// At 120 bpm and 1 beat, t = 0.5 s, so the delay is 0.5 s and the LFO runs at 2 Hz. The delay is
// capped at 3.9 s, under the 4 s line, and the LFO rate at 20 Hz. Feedback spans 0.2 to 0.75 over
// depth 0..1.
void BeatFX::applyTime() {
  const double t = 60 / bpm * beats;
  rampa(delay.delayTime, std::min(3.9, t), 0.02);
  rampa(lfo.frequency, 1 / std::max(0.05, t), 0.02);
  rampa(fb.gain, 0.2 + 0.55 * depth, 0.02);
}

// ---------------------------------------------------------------------------------------------
// Channel

Channel::Channel(Contexto& c, int i, AudioNode* d)
    : ctx(c),
      idx(i),
      xfAssign(i == 0 ? XfAssign::a : XfAssign::b),
      deck(d),
      input(ganho(c, 2 * 0.7 * 0.7)),
      low(filtro(c, BiquadFilterType::lowshelf, 200, 1)),
      mid(filtro(c, BiquadFilterType::peaking, 1000, 0.8)),
      high(filtro(c, BiquadFilterType::highshelf, 4000, 1)),
      cLow(filtro(c, BiquadFilterType::lowpass, 22050, 1)),
      cHigh(filtro(c, BiquadFilterType::highpass, 20, 1)),
      analyser(analisador(c, 512)),
      cueSend(ganho(c, 0)),
      fader(ganho(c, std::pow(0.85, 1.6))),
      xf(ganho(c, 1)),
      output(ganho(c, 1)) {
  // The analyser and cue taps sit after EQ and colour but before the fader, so metering and cueing
  // ignore fader and crossfader.
  auto lote = ctx.lote();
  input.connect(low).connect(mid).connect(high).connect(cLow).connect(cHigh);
  cHigh.connect(analyser);
  cHigh.connect(cueSend);
  cHigh.connect(fader).connect(xf).connect(output);
}

void Channel::setTrim(double v) {
  // The trim is quadratic: 0.7 gives 0.98, the constructor's starting gain, and 1 gives 2.
  rampa(input.gain, 2 * v * v, 0.01);
}

void Channel::setFader(double v) {
  // With exponent 1.6, half travel gives about 0.33; the constructor's pow(0.85, 1.6) is the value
  // at 0.85.
  rampa(fader.gain, std::pow(v, 1.6), 0.005);
}

void Channel::setEQ(EqBand band, double v) {
  BiquadFilterNode& f = band == EqBand::low ? low : band == EqBand::mid ? mid : high;
  rampa(f.gain, eqDb(v), 0.01);
}

// 0.5 is neutral. Below it the low-pass sweeps from 22050 Hz down to 220 Hz, and above it the
// high-pass sweeps from 20 Hz up to 9 kHz, with Q rising from 0.7 to 6.7. The other filter is
// reset open. For example, v = 0.25 gives k = 0.5, a cutoff of 2205 Hz and Q 3.7.
void Channel::setColor(double v) {
  if (v < 0.5) {
    const double k = 1 - v / 0.5;
    rampa(cLow.frequency, expo(22050, 220, k), 0.01);
    rampa(cLow.Q, 0.7 + 6 * k, 0.01);
    rampa(cHigh.frequency, 20, 0.01);
    rampa(cHigh.Q, 0.7, 0.01);
  } else {
    const double k = (v - 0.5) / 0.5;
    rampa(cHigh.frequency, expo(20, 9000, k), 0.01);
    rampa(cHigh.Q, 0.7 + 6 * k, 0.01);
    rampa(cLow.frequency, 22050, 0.01);
    rampa(cLow.Q, 0.7, 0.01);
  }
}

void Channel::setCue(bool on) {
  cue = on;
  rampa(cueSend.gain, on ? 1 : 0, 0.01);
}

double Channel::level() const {
  // Byte time-domain samples centre on 128, so the largest deviation divided by 128 gives a peak
  // level from 0 to 1.
  std::array<std::uint8_t, 512> b{};
  analyser.getByteTimeDomainData(b);
  int maior = 0;
  for (auto x : b) maior = std::max(maior, std::abs(int(x) - 128));
  return maior / 128.0;
}

// ---------------------------------------------------------------------------------------------
// Mixer

Mixer::Mixer(Contexto& c)
    : ctx(c),
      sum(ganho(c, 1)),
      masterGain(ganho(c, 0.8 * 0.8)),
      limiter(c.createDynamicsCompressor()),
      masterAnalyser(analisador(c, 1024)),
      cueSum(ganho(c, 1)),
      cueGain(ganho(c, 0.8)),
      fx(c),
      monMaster(ganho(c, 1)),
      monCue(ganho(c, 1)),
      splitM(c.createChannelSplitter(2)),
      splitC(c.createChannelSplitter(2)),
      mML(ganho(c, 1)),
      mMR(ganho(c, 1)),
      mCL(ganho(c, 0)),
      mCR(ganho(c, 0)),
      merger(c.createChannelMerger(2)) {
  // Threshold -1.5 dB, a hard knee and a 20:1 ratio make the compressor act as a limiter.
  limiter.threshold.value(-1.5f);
  limiter.knee.value(0);
  limiter.ratio.value(20);
  limiter.attack.value(0.002f);
  limiter.release.value(0.12f);

  auto lote = ctx.lote();
  sum.connect(masterGain).connect(limiter);
  limiter.connect(masterAnalyser);
  limiter.connect(monMaster);

  // The master send is taken from `sum` before the master level. The effect returns into
  // masterGain, so the wet signal also passes the limiter.
  auto& envio = ganho(c, 1);
  fxSends.emplace("master", &envio);
  sum.connect(envio).connect(fx.input);
  fx.output.connect(masterGain);

  cueSum.connect(cueGain).connect(monCue);

  monMaster.connect(splitM);
  splitM.connect(mML, 0);
  splitM.connect(mMR, 1);
  monCue.connect(splitC);
  splitC.connect(mCL, 0);
  splitC.connect(mCR, 1);
  mML.connect(merger, 0, 0);
  mCL.connect(merger, 0, 0);
  mMR.connect(merger, 0, 1);
  mCR.connect(merger, 0, 1);
  merger.connect(ctx.destination());

  setMonitor(Monitor::master);
  // masterGain's initial 0.8 * 0.8 matches this level under the squared law.
  setMasterLevel(0.8);
}

Channel& Mixer::addChannel(AudioNode& out, int index) {
  auto lote = ctx.lote();
  channels.push_back(std::make_unique<Channel>(ctx, index, &out));
  Channel& ch = *channels.back();
  out.connect(ch.input);
  ch.output.connect(sum);
  ch.cueSend.connect(cueSum);
  // A second channel on the same index shares its send rather than leaving an orphan that could
  // never be closed again.
  const std::string nome = "ch" + std::to_string(index + 1);
  auto it = fxSends.find(nome);
  if (it == fxSends.end()) {
    auto& envio = ganho(ctx, 0);
    envio.connect(fx.input);
    it = fxSends.emplace(nome, &envio).first;
  }
  ch.output.connect(*it->second);
  // Sets the new channel's crossfader gain from the current position and curve.
  applyXfader();
  return ch;
}

void Mixer::setFxChannel(std::string_view name) {
  auto alvo = fxSends.find(name);
  if (alvo == fxSends.end()) return;
  fxSel = name;
  // Unknown names are ignored. Otherwise the chosen send ramps to 1 and every other send, "master"
  // included, ramps to 0.
  for (auto& [nome, envio] : fxSends) rampa(envio->gain, envio == alvo->second ? 1 : 0, 0.01);
}

void Mixer::setXfader(double x) {
  xfader = x;
  applyXfader();
}

void Mixer::setXCurve(XCurve curve) {
  xCurve = curve;
  applyXfader();
}

void Mixer::applyXfader() {
  const double x = xfader;
  double a, b;
  if (xCurve == XCurve::sharp) {
    // The sharp curve keeps full level up to 0.48 and fades linearly over 0.04, so x = 0.5 gives a
    // = b = 0.5.
    a = x < 0.48 ? 1 : x > 0.52 ? 0 : (0.52 - x) / 0.04;
    b = x > 0.52 ? 1 : x < 0.48 ? 0 : (x - 0.48) / 0.04;
  } else {
    // The equal-power curve gives both sides cos(pi/4) ≈ 0.707 at the centre. Channels assigned to
    // neither side stay at 1.
    a = std::cos(x * std::numbers::pi / 2);
    b = std::cos((1 - x) * std::numbers::pi / 2);
  }
  for (auto& ch : channels) rampa(ch->xf.gain, ch->xfAssign == XfAssign::a ? a : ch->xfAssign == XfAssign::b ? b : 1, 0.005);
}

void Mixer::setMasterLevel(double v) {
  masterLevel = v;
  rampa(masterGain.gain, v * v, 0.01);
}

void Mixer::setCueLevel(double v) {
  rampa(cueGain.gain, v, 0.01);
}

void Mixer::setCueMix(double v) {
  // In split mode the four gains hold the ear routing, so a blend would overwrite it. Otherwise v
  // = 1 plays master only and v = 0 cue only.
  if (monitor == Monitor::split) return;
  rampa(mML.gain, v, 0.01);
  rampa(mMR.gain, v, 0.01);
  rampa(mCL.gain, 1 - v, 0.01);
  rampa(mCR.gain, 1 - v, 0.01);
}

// Split routing puts the cue in the left ear and the master in the right.
void Mixer::setMonitor(Monitor m) {
  // mML, mMR, mCL, mCR
  const std::array<double, 4> g = m == Monitor::master ? std::array<double, 4>{1, 1, 0, 0}
                                  : m == Monitor::cue  ? std::array<double, 4>{0, 0, 1, 1}
                                                       : std::array<double, 4>{0, 1, 1, 0};
  monitor = m;
  rampa(mML.gain, g[0], 0.01);
  rampa(mMR.gain, g[1], 0.01);
  rampa(mCL.gain, g[2], 0.01);
  rampa(mCR.gain, g[3], 0.01);
}

}  // namespace k7
