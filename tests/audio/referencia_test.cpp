// The engine against renders of the reference browser (tests/audio/webaudio, made by
// tools/webaudio/gerar.py from tools/webaudio/cenarios.js). Each scenario here builds the same
// graph as its namesake there. Tolerances are absolute, on signals of magnitude up to about 1:
// tight where the algorithm is fixed by the formulas, looser where the reference keeps freedom
// (wavetable interpolation, FFT rounding, the compressor's detector). The fixtures hold 7
// significant digits, so nothing is compared closer than 1e-6 (a few 1e-7 for gain ramps).
// A moving delay time is the one loose case: the reference computes the ramp of delay times in
// single precision, and the sample rate multiplies that rounding into read positions off by up
// to about 1e-4 frames, 6e-4 on full-scale noise (a fixed delay time matches to 1e-7).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "audio/nos.h"

using namespace k7;

namespace {

// This is one frame's duration at 44100 Hz. `n * T` turns a frame number into the seconds that the
// automation calls expect.
constexpr double T = 1.0 / 44100;

// The parsed fixture holds the total frames rendered, the stride between stored samples, the
// channel count, one vector per channel line in file order, and named vectors taken from lines
// keyed "x".
struct Referencia {
  std::size_t quadros = 0, passo = 1;
  int canais = 0;
  std::vector<std::vector<float>> dados;
  std::map<std::string, std::vector<float>> extra;
};

// Empty lines and lines starting with '#' are skipped. "quadros N passo P canais C" fills the
// three counts, and the words between them are read into `x` and discarded. Any other line is a
// key followed by numbers, read as double and narrowed to float. Only the key "x" is used: it
// takes the next word as the name in `extra`. Every other key is ignored, and its numbers become
// the next channel. A missing fixture file throws.
Referencia ler(const std::string& nome) {
  std::ifstream f(std::string(K7_WEBAUDIO_REFERENCIA) + "/" + nome + ".txt");
  if (!f) throw std::runtime_error("referência ausente: " + nome);
  Referencia r;
  std::string linha;
  while (std::getline(f, linha)) {
    if (linha.empty() || linha[0] == '#') continue;
    std::istringstream s(linha);
    std::string chave;
    s >> chave;
    if (chave == "quadros") {
      std::string x;
      s >> r.quadros >> x >> r.passo >> x >> r.canais;
    } else {
      std::vector<float> v;
      std::string nomeExtra;
      if (chave == "x") s >> nomeExtra;
      double d;
      while (s >> d) v.push_back(static_cast<float>(d));
      if (chave == "x")
        r.extra[nomeExtra] = std::move(v);
      else
        r.dados.push_back(std::move(v));
    }
  }
  return r;
}

// The scenarios' integer generator.
std::vector<float> ruido(std::size_t n, std::uint32_t semente, double ganho = 1) {
  std::vector<float> v(n);
  std::uint32_t x = semente;
  for (auto& s : v) {
    // This is a linear congruential step; unsigned arithmetic wraps it modulo 2^32. x / 2^32 lies
    // in [0, 1) and maps to [-1, 1) before scaling. For example, seed 1 gives x = 1015568748 and a
    // first sample of about -0.527. The same seed always yields the same sequence, so each
    // scenario gets the same input as its reference.
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>((x / 4294967296.0 * 2 - 1) * ganho);
  }
  return v;
}

// The channels are moved into a shared buffer, and the source starts at time 0. The node reference
// comes from the context, and callers chain `connect` on it.
AudioBufferSourceNode& fonte(Contexto& ctx, std::vector<std::vector<float>> canais, bool loop = false) {
  auto b = std::make_shared<AudioBuffer>();
  b->canais = std::move(canais);
  auto& s = ctx.createBufferSource();
  s.buffer(b);
  s.loop(loop);
  s.start(0);
  return s;
}
// A looping 128-frame buffer of ones gives a constant 1, so whatever follows it outputs its own
// gain or parameter curve directly.
AudioBufferSourceNode& um(Contexto& ctx) {
  return fonte(ctx, {std::vector<float>(128, 1.0f)}, true);
}

// What a scenario does while rendering: at frame `quadro`, run `f`.
using Suspensoes = std::vector<std::pair<std::size_t, std::function<void()>>>;
using Montagem = std::function<void(Contexto&, Suspensoes&)>;

// `nome` picks the fixture file, and `tolerancia` caps the largest absolute difference. `montar`
// builds the graph and may queue actions to run at given frames.
struct Caso {
  std::string nome;
  double tolerancia;
  Montagem montar;
};

// Renders a scenario like the reference did and returns the largest difference.
double comparar(const Caso& c) {
  Referencia ref = ler(c.nome);
  // A four-channel fixture needs a four-channel context and destination. A mono fixture keeps a
  // two-channel context but sets the destination to one channel.
  Contexto ctx(ref.canais == 4 ? 4 : 2);
  if (ref.canais == 4) ctx.destination().channelCount(4);
  if (ref.canais == 1) ctx.destination().channelCount(1);
  Suspensoes s;
  c.montar(ctx, s);
  std::vector<std::vector<float>> saida(ctx.canaisDoDestino());
  std::size_t feito = 0;
  // The stable sort orders actions by frame and keeps insertion order among actions at the same
  // frame.
  std::stable_sort(s.begin(), s.end(), [](auto& a, auto& b) { return a.first < b.first; });
  // This no-op at the fixture's frame count makes the last render run to the end. For example,
  // actions at 1024, 2048 and 3072 produce renders of 1024, 1024, 1024 and then quadros - 3072
  // frames.
  s.push_back({ref.quadros, [] {}});
  for (auto& [quadro, f] : s) {
    // Each piece covers the frames since the previous action, and the action runs only after that
    // piece. Events therefore land on the same frame boundary as in the reference's suspended
    // render.
    auto parte = ctx.renderizar(quadro - feito);
    for (std::size_t ch = 0; ch < saida.size(); ++ch)
      saida[ch].insert(saida[ch].end(), parte[ch].begin(), parte[ch].end());
    feito = quadro;
    f();
  }
  double pior = 0;
  for (int ch = 0; ch < ref.canais; ++ch)
    for (std::size_t i = 0; i < ref.dados[ch].size(); ++i) {
      // Fixture entry i stands for rendered frame i × passo, so only every passo-th output sample
      // is compared.
      double d = std::fabs(double(saida[ch][i * ref.passo]) - ref.dados[ch][i]);
      if (!(d <= pior)) pior = d;
    }
  if (pior > c.tolerancia) {
    // What the engine rendered, in the fixture's layout, to look at beside the reference.
    std::ofstream a(testing::TempDir() + c.nome + ".actual");
    a.precision(9);
    a << "quadros " << ref.quadros << " passo " << ref.passo << " canais " << ref.canais << "\n";
    for (int ch = 0; ch < ref.canais; ++ch) {
      a << "c" << ch;
      for (std::size_t i = 0; i < ref.dados[ch].size(); ++i) a << " " << saida[ch][i * ref.passo];
      a << "\n";
    }
    ADD_FAILURE() << c.nome << ": diferença " << pior << " > " << c.tolerancia << "; saída em " << testing::TempDir()
                  << c.nome << ".actual";
  }
  return pior;
}

// Each entry gives type, frequency, Q, gain and detune. Its index and the matching entry of
// NOMES_BIQUAD form the fixture name; for example, index 1 is "biquad_1_lowpass", the 20000 Hz
// lowpass with +1200 cents of detune.
const std::vector<std::tuple<BiquadFilterType, float, float, float, float>> BIQUADS = {
    {BiquadFilterType::lowpass, 1000, 6.7f, 0, 0}, {BiquadFilterType::lowpass, 20000, 1, 0, 1200},
    {BiquadFilterType::highpass, 500, 0.7f, 0, 0}, {BiquadFilterType::bandpass, 1000, 2, 0, 0},
    {BiquadFilterType::lowshelf, 200, 1, 9, 0},    {BiquadFilterType::highshelf, 4000, 1, -26, 0},
    {BiquadFilterType::peaking, 1000, 0.8f, 6, 0}, {BiquadFilterType::notch, 3000, 2, 0, 0},
    {BiquadFilterType::allpass, 800, 3, 0, 0},
};
const char* NOMES_BIQUAD[] = {"lowpass",   "lowpass", "highpass", "bandpass", "lowshelf",
                              "highshelf", "peaking", "notch",    "allpass"};

std::vector<Caso> casos() {
  std::vector<Caso> v;
  v.push_back({"ganho_automacao", 1e-6, [](Contexto& ctx, Suspensoes&) {
                 auto& g = ctx.createGain();
                 um(ctx).connect(g).connect(ctx.destination());
                 // Through the constant input, the output is the gain curve itself: a jump at
                 // frame 100, a linear ramp to 300, an exponential ramp to 700, an exponential
                 // approach to 0 from 800, then a jump to 0.75 at 1500 and a ramp to -0.5 at 2000.
                 g.gain.setValueAtTime(0.5f, 100 * T);
                 g.gain.linearRampToValueAtTime(1, 300 * T);
                 g.gain.exponentialRampToValueAtTime(0.25f, 700 * T);
                 g.gain.setTargetAtTime(0, 800 * T, 0.002);
                 g.gain.setValueAtTime(0.75f, 1500 * T);
                 g.gain.linearRampToValueAtTime(-0.5f, 2000 * T);
               }});
  v.push_back({"alvos_em_cadeia", 5e-5, [](Contexto& ctx, Suspensoes&) {
                 auto& g = ctx.createGain();
                 um(ctx).connect(g).connect(ctx.destination());
                 // Each target starts from wherever the previous one has reached by its start
                 // time, with no jumps, so errors from one stage carry into the next.
                 g.gain.setTargetAtTime(0.2f, 0, 0.01);
                 g.gain.setTargetAtTime(0.9f, 0.05, 0.005);
                 g.gain.setTargetAtTime(0, 0.1, 0.02);
               }});
  v.push_back({"eventos_durante_render", 1e-6, [](Contexto& ctx, Suspensoes& s) {
                 auto& g = ctx.createGain();
                 um(ctx).connect(g).connect(ctx.destination());
                 g.gain.setValueAtTime(0, 0);
                 g.gain.linearRampToValueAtTime(1, 4096 * T);
                 // These run while rendering is paused at frames 1024, 2048 and 3072. First the
                 // running ramp is cancelled from 1024, then a target that already began at 0.01 s
                 // (441 frames) is added, then a ramp is added after it.
                 s.push_back({1024, [&g] { g.gain.cancelScheduledValues(1024 * T); }});
                 s.push_back({2048, [&g] { g.gain.setTargetAtTime(0.9f, 0.01, 0.005); }});
                 s.push_back({3072, [&g] { g.gain.linearRampToValueAtTime(0.1f, 3500 * T); }});
               }});
  for (std::size_t i = 0; i < BIQUADS.size(); ++i)
    v.push_back({"biquad_" + std::to_string(i) + "_" + NOMES_BIQUAD[i], 1e-5, [i](Contexto& ctx, Suspensoes&) {
                   auto [tipo, f, q, ganho, detune] = BIQUADS[i];
                   auto& b = ctx.createBiquadFilter();
                   b.type(tipo);
                   b.frequency.value(f);
                   b.Q.value(q);
                   b.gain.value(ganho);
                   b.detune.value(detune);
                   fonte(ctx, {ruido(1024, 1)}).connect(b).connect(ctx.destination());
                 }});
  v.push_back({"biquad_automacao", 1e-4, [](Contexto& ctx, Suspensoes&) {
                 auto& b = ctx.createBiquadFilter();
                 b.frequency.value(22050);
                 b.Q.value(0.7f);
                 b.frequency.setTargetAtTime(220, 0.005, 0.01);
                 b.Q.setTargetAtTime(6.7f, 0.005, 0.01);
                 fonte(ctx, {ruido(4096, 2)}).connect(b).connect(ctx.destination());
               }});
  v.push_back({"delay_fracionario", 1e-6, [](Contexto& ctx, Suspensoes&) {
                 auto& d = ctx.createDelay(1);
                 // 445.41 frames makes the delay fall between samples, so the output depends on
                 // the read interpolation.
                 d.delayTime.value(static_cast<float>(445.41 * T));
                 auto x = ruido(1024, 3);
                 // Only the first 256 samples are noise, so the output is one delayed burst
                 // followed by silence.
                 std::fill(x.begin() + 256, x.end(), 0.0f);
                 fonte(ctx, {x}).connect(d).connect(ctx.destination());
               }});
  v.push_back({"delay_automacao", 1e-3, [](Contexto& ctx, Suspensoes&) {
                 auto& d = ctx.createDelay(0.05);
                 d.delayTime.setValueAtTime(0.001f, 0);
                 d.delayTime.linearRampToValueAtTime(0.005f, 2048 * T);
                 fonte(ctx, {ruido(2048, 4)}).connect(d).connect(ctx.destination());
               }});
  v.push_back({"formador", 2e-6, [](Contexto& ctx, Suspensoes&) {
                 auto& w = ctx.createWaveShaper();
                 std::vector<float> curva(65);
                 // The 65 points sample tanh(3x) for x from -1 to 1 in steps of 1/32. A gain of
                 // 1.5 sends part of the input outside [-1, 1].
                 for (int i = 0; i < 65; ++i) curva[i] = static_cast<float>(std::tanh(3 * (i / 32.0 - 1)));
                 w.curve(curva);
                 fonte(ctx, {ruido(1024, 5, 1.5)}).connect(w).connect(ctx.destination());
               }});
  v.push_back({"divisor_juntor", 1e-6, [](Contexto& ctx, Suspensoes&) {
                 // With discrete interpretation, merger input k goes straight to destination
                 // channel k. Here that means splitter left to 3, splitter right to 0, the third
                 // source to 1, and input 2 left silent.
                 ctx.destination().channelInterpretation(ChannelInterpretation::discrete);
                 auto& sp = ctx.createChannelSplitter(2);
                 auto& m = ctx.createChannelMerger(4);
                 fonte(ctx, {ruido(512, 6), ruido(512, 7)}).connect(sp);
                 sp.connect(m, 0, 3);
                 sp.connect(m, 1, 0);
                 fonte(ctx, {ruido(512, 8)}).connect(m, 0, 1);
                 m.connect(ctx.destination());
               }});
  v.push_back({"mistura_de_canais", 1e-6, [](Contexto& ctx, Suspensoes&) {
                 auto& g = ctx.createGain();
                 // An explicit count of 1 downmixes the stereo source to mono, which the
                 // destination then upmixes. The second gain downmixes a four-channel source to
                 // two channels.
                 g.channelCount(1);
                 g.channelCountMode(ChannelCountMode::explicit_);
                 auto& q = ctx.createGain();
                 q.channelCount(2);
                 q.channelCountMode(ChannelCountMode::explicit_);
                 fonte(ctx, {ruido(256, 9), ruido(256, 10)}).connect(g).connect(ctx.destination());
                 fonte(ctx, {ruido(256, 11), ruido(256, 12), ruido(256, 13), ruido(256, 14)})
                     .connect(q)
                     .connect(ctx.destination());
               }});
  const std::vector<std::pair<OscillatorType, float>> osc = {{OscillatorType::sine, 440},
                                                             {OscillatorType::square, 100},
                                                             {OscillatorType::sawtooth, 100},
                                                             {OscillatorType::triangle, 250},
                                                             {OscillatorType::sawtooth, 16.67f}};
  const char* nomesOsc[] = {"sine", "square", "sawtooth", "triangle", "sawtooth"};
  for (std::size_t i = 0; i < osc.size(); ++i)
    v.push_back({"oscilador_" + std::to_string(i) + "_" + nomesOsc[i], 5e-4, [o = osc[i]](Contexto& ctx, Suspensoes&) {
                   auto& n = ctx.createOscillator();
                   n.type(o.first);
                   n.frequency.value(o.second);
                   n.connect(ctx.destination());
                   n.start(0);
                 }});
  v.push_back({"oscilador_varredura", 1e-3, [](Contexto& ctx, Suspensoes&) {
                 auto& o = ctx.createOscillator();
                 o.type(OscillatorType::sawtooth);
                 o.frequency.setValueAtTime(100, 0);
                 o.frequency.exponentialRampToValueAtTime(4000, 4096 * T);
                 o.detune.value(-50);
                 o.connect(ctx.destination());
                 o.start(0);
               }});
  v.push_back({"lfo_no_parametro", 1e-4, [](Contexto& ctx, Suspensoes&) {
                 auto& g = ctx.createGain();
                 g.gain.value(0.5f);
                 um(ctx).connect(g).connect(ctx.destination());
                 auto& lfo = ctx.createOscillator();
                 lfo.frequency.value(30);
                 auto& lg = ctx.createGain();
                 lg.gain.value(0.25f);
                 // The LFO, scaled to ±0.25, is added to the gain's own value of 0.5, so the
                 // constant input comes out swinging between 0.25 and 0.75 at 30 Hz.
                 lfo.connect(lg).connect(g.gain);
                 lfo.start(0);
               }});
  v.push_back({"fonte_em_laco", 1e-6, [](Contexto& ctx, Suspensoes&) {
                 auto b = std::make_shared<AudioBuffer>();
                 b->canais = {ruido(1000, 21)};
                 auto& s = ctx.createBufferSource();
                 s.buffer(b);
                 s.loop(true);
                 // The loop spans frames 100 to 900 of the 1000-frame buffer, and it is read at
                 // 0.75 speed, which needs interpolation between samples.
                 s.loopStart(100 * T);
                 s.loopEnd(900 * T);
                 s.playbackRate.value(0.75f);
                 s.connect(ctx.destination());
                 s.start(0);
               }});
  v.push_back({"convolver", 1e-4, [](Contexto& ctx, Suspensoes&) {
                 // The impulse response is 26460 frames (0.6 s) per channel, shaped by (1 -
                 // i/n)^2.6 so it decays towards 0 at the end. Only the first 512 input samples
                 // are nonzero, so most of the render is the response's tail.
                 const std::size_t n = 26460;
                 auto l = ruido(n, 16), r = ruido(n, 17);
                 for (std::size_t i = 0; i < n; ++i) {
                   float e = static_cast<float>(std::pow(1 - double(i) / n, 2.6));
                   l[i] *= e, r[i] *= e;
                 }
                 auto b = std::make_shared<AudioBuffer>();
                 b->canais = {l, r};
                 auto& c = ctx.createConvolver();
                 c.buffer(b);
                 auto x = ruido(32768, 18);
                 std::fill(x.begin() + 512, x.end(), 0.0f);
                 fonte(ctx, {x}).connect(c).connect(ctx.destination());
               }});
  return v;
}

std::vector<float> rajadas() {
  // The 13230 frames (0.3 s) hold 4410 frames of a 1000 Hz sine at amplitude 1, then 4410 at
  // amplitude 2, then 4410 of silence. This drives the limiter up to a louder burst and then lets
  // it release.
  std::vector<float> x(13230, 0.0f);
  for (int i = 0; i < 8820; ++i) x[i] = static_cast<float>((i < 4410 ? 1 : 2) * std::sin(2 * M_PI * 1000 * i / 44100));
  return x;
}

}  // namespace

TEST(Referencia, EveryNodeAndCurveMatchesTheReferenceBrowser) {
  for (const Caso& c : casos()) {
    // `comparar` reports through ADD_FAILURE rather than stopping, so every scenario runs even
    // after one fails.
    comparar(c);
  }
}

// The compressor runs the same algorithm as the reference (pre-delay, knee, adaptive release,
// make-up gain, 32-frame divisions) in single precision; libm differences are all that is left,
// so the comparison is as close as the fixture's digits allow, and the meter within 0.01 dB.
TEST(Referencia, CompressorMatchesTheReferenceWithinItsLooserTolerance) {
  struct C {
    std::string nome;
    std::function<void(DynamicsCompressorNode&, Contexto&)> montar;
  };
  std::vector<C> cs = {{"compressor_limitador",
                        [](DynamicsCompressorNode& c, Contexto& ctx) {
                          c.threshold.value(-1.5f);
                          c.knee.value(0);
                          c.ratio.value(20);
                          c.attack.value(0.002f);
                          c.release.value(0.12f);
                          fonte(ctx, {rajadas()}).connect(c);
                        }},
                       {"compressor_padrao", [](DynamicsCompressorNode& c, Contexto& ctx) {
                          fonte(ctx, {ruido(8192, 15, 0.8)}).connect(c);
                        }}};
  for (auto& caso : cs) {
    DynamicsCompressorNode* no = nullptr;
    std::map<std::string, float> medidas;
    Caso c{caso.nome, 2e-6, [&](Contexto& ctx, Suspensoes& s) {
             no = &ctx.createDynamicsCompressor();
             caso.montar(*no, ctx);
             no->connect(ctx.destination());
             // Each extra name carries, after its first underscore, the frame at which the
             // reference read the meter. `reduction()` is read at that same suspension point.
             for (auto& [nome, v] : ler(caso.nome).extra) {
               std::size_t q = std::stoul(nome.substr(nome.find('_') + 1));
               s.push_back({q, [&, nome] { medidas[nome] = no->reduction(); }});
             }
           }};
    comparar(c);
    auto ref = ler(caso.nome);
    ASSERT_FALSE(ref.extra.empty());
    // A name never recorded reads as 0 from the map, so a missing reading fails the comparison
    // rather than being skipped.
    for (auto& [nome, v] : ref.extra) EXPECT_NEAR(medidas[nome], v[0], 0.01) << caso.nome << " " << nome;
  }
}

TEST(Referencia, AnalyserReadsWhatTheReferenceReads) {
  auto ref = ler("analisador");
  Contexto ctx;
  auto& a = ctx.createAnalyser();
  a.fftSize(256);
  fonte(ctx, {ruido(1024, 19), ruido(1024, 20)}).connect(a);
  // With fftSize 256, both reads cover the last 256 frames of the 1024 rendered. The byte values
  // must match exactly.
  ctx.renderizar(1024);  // the reference read it suspended at frame 1024
  std::vector<float> f(256);
  std::vector<std::uint8_t> b(256);
  a.getFloatTimeDomainData(f);
  a.getByteTimeDomainData(b);
  ASSERT_EQ(ref.extra["float"].size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_NEAR(f[i], ref.extra["float"][i], 1e-7) << i;
    EXPECT_EQ(b[i], ref.extra["byte"][i]) << i;
  }
}
