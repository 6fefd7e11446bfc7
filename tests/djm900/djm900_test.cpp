/*
 * Checks the DJM900 panel model at three levels: the pure control laws, the panel's control state
 * without audio, and the sound it renders through the engine nodes. Sound tests build a Cabine,
 * which wires the panel to an offline context and a manual clock. It renders whole display frames,
 * advances the clock by the rendered time and redraws the panel after each frame, so meters,
 * blinking lamps and tempo-driven effects all see one consistent time. Channel numbers given to
 * definir, valor, soa, nivel and similar calls start at 1, while the graph accessors canal, sel,
 * envio and seco index from 0. State tests build the panel from semAudio, so grafo() is null.
 */
#include "escola/djm900/djm900.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <numbers>

#include "audio/nos.h"
#include "base/laco_manual.h"
#include "support/audio_sintetico.h"
#include "support/medidas.h"

using namespace k7;
using teste::TAXA;

namespace {

// From the program bus to the master output below the limiter's threshold: MASTER LEVEL 0.8
// (0.64), the -5 dB margin and the limiter's automatic make-up gain (+0.855 dB).
const double SAIDA_POR_MASTER = 0.64 * std::pow(10, -5.0 / 20) * std::pow(10, 0.855 / 20);

// Converts a linear amplitude to decibels; the 1e-12 floor keeps silence finite, so db(0) gives
// -240 rather than minus infinity.
double db(double x) {
  return 20 * std::log10(std::max(x, 1e-12));
}

// Amplitude of the frequency f in x[ini, ini + n), the panel's tests naming the stretch first.
double amplitude(const std::vector<float>& x, std::size_t ini, std::size_t n, double f) {
  // Reorders the arguments for teste::amplitude, which takes the frequency before the stretch.
  return teste::amplitude(x, f, ini, n);
}

// Over x[ini, fim).
double rms(const std::vector<float>& x, std::size_t ini, std::size_t fim) {
  // Takes an end index instead of a length: rms(x, em(0.2), em(0.3)) measures the samples from 0.2
  // s up to, but not including, 0.3 s.
  return teste::rms(x, ini, fim - ini);
}

// Builds `segundos` of a sine at frequency `f` and amplitude `amp`, nonzero only for times in [de,
// ate) and zero elsewhere; e.g. seno(200, 0.5, 4, 0.5, 1.5) is silent for half a second, sounds
// for one second and is silent again to the end of its 4 s.
std::vector<float> seno(double f, double amp, double segundos, double de = 0, double ate = 1e9) {
  std::vector<float> x(static_cast<std::size_t>(segundos * TAXA));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / TAXA;
    if (t >= de && t < ate) x[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * f * t));
  }
  return x;
}

// The same signal on both channels, as a deck's output.
AudioBufferSourceNode& tocar(Contexto& ctx, std::vector<float> x, bool loop = false) {
  // With loop set the buffer repeats, which the steady-tone tests rely on to measure late in the
  // render.
  return teste::tocar(ctx, {x, x}, loop);
}

// An offline booth: the context, a manual clock kept in step with the rendered time, and the
// panel's master output collected as it renders, one display frame every 5 quanta.
struct Cabine {
  // Advanced by rodar after each frame by that frame's length, so the panel's clock follows
  // rendered time.
  LacoManual laco;
  Contexto ctx;
  // Created by montar and null until then, so montar must come before rodar, which calls
  // djm->desenhar().
  std::unique_ptr<DJM900> djm;
  // Left channel of the master output since time zero, so an index from em(s) addresses the sample
  // rendered at s seconds.
  std::vector<float> saida;

  // Takes the options by value and fills in the context, destination, headphone sink and clock;
  // tests set entradas, mic and inicial before calling it.
  void montar(OpcoesDJM o) {
    o.ctx = &ctx;
    o.saida = &ctx.destination();
    // The headphones are rendered too, into a sink of their own.
    auto& fone = ctx.createGain();
    // A zero gain lets the headphone chain render, since it reaches the destination, without
    // adding anything to the collected master signal.
    fone.gain.value(0);
    fone.connect(ctx.destination());
    o.fone = &fone;
    o.laco = &laco;
    djm = std::make_unique<DJM900>(std::move(o));
  }
  // Renders `segundos`, calling `aCadaQuadro` after every display frame.
  void rodar(double segundos, const std::function<void()>& aCadaQuadro = {}) {
    // One display frame is five render quanta; both channel buffers are reused for every frame.
    const std::size_t quadros = 5 * QUANTUM;
    std::vector<float> l(quadros), r(quadros);
    float* p[] = {l.data(), r.data()};
    // The target counts from what is already collected, so successive calls append: two rodar(0.3)
    // calls end near 0.6 s. Rendering goes in whole frames, so the total can overshoot the target
    // by up to one frame.
    const auto fim = static_cast<std::size_t>(segundos * TAXA) + saida.size();
    while (saida.size() < fim) {
      ctx.renderizar(p, quadros);
      saida.insert(saida.end(), l.begin(), l.end());
      // The clock moves by the frame's length in milliseconds before drawing, so lamps and meters
      // see the time of the samples just rendered.
      laco.avancar(quadros * 1000.0 / TAXA);
      djm->desenhar();
      if (aCadaQuadro) aCadaQuadro();
    }
  }
  // Seconds to a truncated sample index; since saida starts at time zero, it is also an index into
  // saida.
  std::size_t em(double s) const { return static_cast<std::size_t>(s * TAXA); }
};

// Leaves out the context, so the panel has no graph and measures nothing. It sets stage 99, at
// which the stage test shows every control open.
OpcoesDJM semAudio() {
  OpcoesDJM o;
  o.fase = 99;
  return o;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Laws

TEST(LeisDoPainel, TrimEqFaderECrossfaderNosPontosDoPainel) {
  struct Caso {
    double v, esperado;
  };
  // Trim: the middle of the knob is 0 dB and the top +9 dB, while near the bottom it falls to
  // -120; e.g. 0.25 gives about -12.04 dB.
  for (auto [v, e] : std::vector<Caso>{{0.005, -120}, {0.25, -12.04}, {0.5, 0}, {0.75, 4.5}, {1, 9}})
    EXPECT_NEAR(leiTrimDb(v), e, 0.01) << "trim " << v;
  // EQ: anything at or below 0.02 is the -70 dB kill, and just above it the law already reads
  // about -24.9 dB; the middle is flat and the top +6 dB.
  for (auto [v, e] : std::vector<Caso>{{0, -70}, {0.02, -70}, {0.021, -24.908}, {0.25, -13}, {0.5, 0}, {1, 6}})
    EXPECT_NEAR(leiEqDb(v), e, 0.001) << "eq " << v;

  struct CasoCurva {
    double curva, v, esperado;
  };
  // The same positions give different gains per curve; curve 2 at 0 is still silent, and curve 7
  // is expected to return the position unchanged.
  for (auto [c, v, e] : std::vector<CasoCurva>{{0, 0.5, 0.164938},
                                               {1, 0.85, 0.77103},
                                               {1, 0.5, 0.3299},
                                               {2, 0.5, 0.96875},
                                               {2, 0, 0},
                                               {7, 0.3, 0.3}})
    EXPECT_NEAR(curvaFader(c, v), e, 1e-4) << "curva " << c << " em " << v;

  struct CasoCross {
    double curva, x, a, b;
  };
  // Gains for sides A and B: curve 0 is linear (0.2 gives 0.8 and 0.2), and curve 1 keeps equal
  // power (0.707 each in the middle). Curve 2 holds both sides at full across the middle and cuts
  // one side only near an end; at 0.01, side B is already down to one third.
  for (auto [c, x, a, b] : std::vector<CasoCross>{{0, 0.5, 0.5, 0.5},
                                                  {0, 0.2, 0.8, 0.2},
                                                  {1, 0.5, 0.70711, 0.70711},
                                                  {1, 0, 1, 0},
                                                  {2, 0.985, 0.5, 1},
                                                  {2, 0.5, 1, 1},
                                                  {2, 0.01, 1, 1.0 / 3},
                                                  {2, 1, 0, 1}}) {
    auto [ga, gb] = curvaCross(c, x);
    EXPECT_NEAR(ga, a, 1e-4) << "curva " << c << " em " << x;
    EXPECT_NEAR(gb, b, 1e-4) << "curva " << c << " em " << x;
  }
}

// The panel drives the engine's nodes with its own laws.
TEST(LeisDoPainel, ChegamAosNosDoMotor) {
  Cabine c;
  OpcoesDJM o;
  o.inicial = {{"fader", std::vector<Valor>{0.85, 0.5}}, {"assign", std::vector<Valor>{"A", "B", "THRU"}}};
  o.mic = {&c.ctx.createGain()};
  c.montar(o);
  DJM900& d = *c.djm;
  // Channel 2's trim lands on canal(1): +9 dB, a gain of about 2.818.
  d.definir("trim", 1.0, 2);
  d.definir("hi", 1.0, 3);
  d.definir("low", 0.0, 1);
  d.definir("curvacross", 0);
  d.definir("crossfader", 0.25);
  d.definir("master", 0.5);
  d.definir("phones", 1.0);
  // Rendering first lets the changes reach the nodes whose values are read below.
  c.rodar(0.2);
  auto& g = *d.grafo();
  EXPECT_NEAR(g.canal(1).input.gain.value(), std::pow(10, 9.0 / 20), 1e-3);
  EXPECT_NEAR(g.canal(0).input.gain.value(), 1, 1e-4);
  EXPECT_NEAR(g.canal(2).high.gain.value(), 6, 1e-3);
  EXPECT_NEAR(g.canal(0).low.gain.value(), -70, 1e-3);
  // The default fader curve matches curvaFader(1, ...): 0.85 on channel 1 gives 0.77103 and 0.5 on
  // channel 2 gives 0.3299, while channel 3 keeps its default 0.
  EXPECT_NEAR(g.canal(0).fader.gain.value(), 0.771028, 1e-4);
  EXPECT_NEAR(g.canal(1).fader.gain.value(), 0.329877, 1e-4);
  EXPECT_NEAR(g.canal(2).fader.gain.value(), 0, 1e-4);
  // Crossfader 0.25 on curve 0 gives side A 0.75 and side B 0.25; channel 3, on THRU, stays at 1.
  EXPECT_NEAR(g.canal(0).xf.gain.value(), 0.75, 1e-4);
  EXPECT_NEAR(g.canal(1).xf.gain.value(), 0.25, 1e-4);
  EXPECT_NEAR(g.canal(2).xf.gain.value(), 1, 1e-4);
  EXPECT_EQ(g.canal(1).xfAssign, XfAssign::b);
  // MASTER at 0.5 is expected as a gain of 0.25, and PHONES at full as 1.6.
  EXPECT_NEAR(g.mixer().masterGain.gain.value(), 0.25, 1e-4);
  EXPECT_NEAR(g.foneG().gain.value(), 1.6, 1e-4);

  d.definir("curvafader", 0);
  d.definir("mic", 0.5);
  d.definir("mic2", 1.0);
  d.definir("michi", 1.0);
  d.definir("miclow", 0.25);
  d.definir("micon", "ON");
  d.definir("mastercue", true);
  d.definir("mixing", 0.25);
  c.rodar(0.1);
  EXPECT_NEAR(g.mixer().mML.gain.value(), 0.25, 1e-3);  // master side of the blend
  EXPECT_NEAR(g.mixer().mCR.gain.value(), 0.75, 1e-3);
  d.definir("split", "MONO SPLIT");
  c.rodar(0.1);
  // With fader curve 0, the same 0.85 on channel 1 now gives 0.655374.
  EXPECT_NEAR(g.canal(0).fader.gain.value(), 0.655374, 1e-4);
  // MIC LEVEL 0.5 is expected as 0.75; MIC 2 stays at 0 despite mic2 at 1.0, since o.mic lists
  // only one input.
  EXPECT_NEAR(g.micIn(0).gain.value(), 0.75, 1e-4);
  EXPECT_NEAR(g.micIn(1).gain.value(), 0, 1e-4);  // nothing plugged into MIC 2
  // The mic EQ reaches +12 dB at the top and -6 dB at 0.25, wider than the channel EQ's +6 dB.
  EXPECT_NEAR(g.micHi().gain.value(), 12, 1e-3);
  EXPECT_NEAR(g.micLow().gain.value(), -6, 1e-3);
  EXPECT_NEAR(g.micOn().gain.value(), 1, 1e-4);
  EXPECT_NEAR(g.masterCue().gain.value(), 1, 1e-4);
  EXPECT_EQ(g.mixer().monitor, Monitor::split);
}

TEST(CorDoPainel, FiltroComParametroNoMeioDaRessonancia37) {
  Cabine c;
  OpcoesDJM o;
  o.inicial = {{"corfx", Valor("filter")}};
  c.montar(o);
  // Cor 0.25 goes to canal(0) and 0.75 to canal(1). Below the middle the lowpass closes toward
  // 2202.5 Hz with the highpass open at 20 Hz; above it the highpass rises to 424.3 Hz with the
  // lowpass open at 22050 Hz.
  c.djm->definir("cor", 0.25, 1);
  c.djm->definir("cor", 0.75, 2);
  c.djm->definir("parametro", 0.5);
  c.rodar(0.3);
  auto& g = *c.djm->grafo();
  EXPECT_NEAR(g.canal(0).cLow.frequency.value(), 2202.5, 2);
  EXPECT_NEAR(g.canal(0).cLow.Q.value(), 3.7, 0.01);
  EXPECT_NEAR(g.canal(0).cHigh.frequency.value(), 20, 0.01);
  EXPECT_NEAR(g.canal(1).cHigh.frequency.value(), 424.3, 1);
  EXPECT_NEAR(g.canal(1).cHigh.Q.value(), 3.7, 0.01);
  EXPECT_NEAR(g.canal(1).cLow.frequency.value(), 22050, 1);

  // PARAMETER scales the resonance; another effect opens the engine filters again.
  c.djm->definir("parametro", 1.0);
  c.rodar(0.2);
  // PARAMETER at full scales the 3.7 resonance by 1.6, to 5.92.
  EXPECT_NEAR(g.canal(0).cLow.Q.value(), 3.7 * 1.6, 0.01);
  c.djm->definir("corfx", "space");
  c.rodar(0.3);
  EXPECT_NEAR(g.canal(0).cLow.frequency.value(), 22050, 1);
  EXPECT_NEAR(g.canal(1).cHigh.frequency.value(), 20, 0.01);
}

// DUB ECHO takes the effect tempo whenever the beat effect is reapplied.
TEST(CorDoPainel, DubEchoSegueOTempoDoEfeito) {
  Cabine c;
  OpcoesDJM o;
  o.inicial = {{"corfx", Valor("dubecho")}, {"cor", Valor(0.8)}};
  c.montar(o);
  c.rodar(0.3);
  auto& g = *c.djm->grafo();
  // The delay is three quarters of a beat: 60 / 128 x 0.75 = 0.3516 s at the default 128 BPM, and
  // 60 / 100 x 0.75 = 0.45 s after setBpm(100).
  EXPECT_NEAR(g.cor(2).dbD.delayTime.value(), 60 / 128.0 * 0.75, 1e-4);
  c.djm->setBpm(100);
  c.rodar(0.3);
  EXPECT_NEAR(g.cor(2).dbD.delayTime.value(), 0.45, 1e-4);
  // After the long pause the next tap is a lone one and only switches to TAP. The second tap, 400
  // ms later, sets 150 BPM and so 0.3 s; channel 1 shows it too, since the single initial cor
  // value applies to every channel.
  c.laco.avancar(5000);
  c.djm->baterTap();
  c.laco.avancar(400);
  c.djm->baterTap();  // 150 BPM
  c.rodar(0.3);
  EXPECT_NEAR(g.cor(0).dbD.delayTime.value(), 0.3, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// State

TEST(EstadoDoPainel, ValorEDefinirSemCanal) {
  DJM900 d(semAudio());
  d.definir("trim", 0.3);
  // definir without a channel sets all four channels, while valor without one reads channel 1.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(d.valor("trim", k), Valor(0.3));
  d.definir("trim", 0.7, 3);
  EXPECT_EQ(d.valor("trim"), Valor(0.3));  // channel 1
  EXPECT_EQ(d.valor("trim", 3), Valor(0.7));
  // Defaults: faders closed, assign THRU, input CD, no colour effect, crossfader centred and
  // STEREO monitoring.
  EXPECT_EQ(d.valor("fader", 2), Valor(0.0));
  EXPECT_EQ(d.valor("assign", 4), Valor("THRU"));
  EXPECT_EQ(d.valor("input", 2), Valor("CD"));
  EXPECT_TRUE(d.valor("corfx").vazio());
  EXPECT_EQ(d.valor("crossfader"), Valor(0.5));
  EXPECT_EQ(d.valor("split"), Valor("STEREO"));
  // Values of other kinds are kept as given.
  d.definir("fxfreq", BandasFx{true, false, true});
  EXPECT_FALSE(d.valor("fxfreq").bandas().mid);
  // An out-of-range channel changes nothing, not even the last channel.
  d.definir("fader", 1.0, 9);  // no such channel
  EXPECT_EQ(d.valor("fader", 4), Valor(0.0));
  // Without an audio context nothing is measured.
  EXPECT_EQ(d.nivel(1), -120);
  EXPECT_EQ(d.nivelMaster(), -120);
  EXPECT_EQ(d.grafo(), nullptr);
}

TEST(EstadoDoPainel, InicialListaParaOsPrimeirosCanaisEValorUnicoParaTodos) {
  OpcoesDJM o = semAudio();
  // Connection names may be given in any case and read back upper case, as LINE for channel 1.
  o.ligacao = {"line", "phono", "usb", "cd"};
  // A list sets the first channels in order (faders 1 and 2 here, 3 stays 0), while a single value
  // applies to every channel.
  o.inicial = {{"fader", std::vector<Valor>{0.85, 0.85}},
               {"cue", Valor(true)},
               {"corfx", Valor("filter")},
               {"beatfx", Valor("filter")},
               {"fxbeat", Valor("2")},
               {"fxbeat", Valor(true)}};  // no step: ignored
  // Unknown jacks are dropped. ligacao also marks each channel's jack for its connection, as
  // ch1-line, leaving that channel's other jacks and jacks such as booth and mic1 unplugged.
  o.cabos = {{"gnd", true}, {"usb", true}, {"naoexiste", true}};
  DJM900 d(o);
  EXPECT_EQ(d.valor("fxbeat"), Valor("2"));  // a step of the selected effect
  // Switching effect brings back ECHO's own step, 1, rather than FILTER's 2.
  d.definir("beatfx", "echo");
  EXPECT_EQ(d.valor("fxbeat"), Valor("1"));
  EXPECT_TRUE(d.cabos().at("usb"));
  EXPECT_EQ(d.valor("fader", 2), Valor(0.85));
  EXPECT_EQ(d.valor("fader", 3), Valor(0.0));
  EXPECT_EQ(d.valor("cue", 4), Valor(true));
  EXPECT_EQ(d.valor("corfx"), Valor("filter"));
  EXPECT_EQ(d.valor("input", 1), Valor("LINE"));
  EXPECT_TRUE(d.cabos().at("gnd"));
  EXPECT_FALSE(d.cabos().contains("naoexiste"));
  EXPECT_TRUE(d.cabos().at("ch1-line"));
  EXPECT_FALSE(d.cabos().at("ch1-cd"));
  EXPECT_TRUE(d.cabos().at("ch2-phono"));
  EXPECT_FALSE(d.cabos().at("booth"));
  EXPECT_FALSE(d.cabos().at("mic1"));
}

TEST(EstadoDoPainel, EstagiosEscurecemAcimaEMarcamNovosNoEstagio) {
  OpcoesDJM o;
  DJM900 d(o);  // default stage 6
  EXPECT_EQ(d.fase(), 6);
  // At stage 6, fader and meter are open and new; input, the rear panel, BEAT FX and unlisted
  // controls stay dark.
  EXPECT_TRUE(d.aberto("fader"));
  EXPECT_TRUE(d.novo("fader"));
  EXPECT_TRUE(d.novo("medidor"));
  EXPECT_FALSE(d.aberto("input"));
  EXPECT_FALSE(d.aberto("traseiro"));
  EXPECT_FALSE(d.aberto("beatfx"));
  EXPECT_FALSE(d.aberto("naolistado"));
  EXPECT_FALSE(d.novo("naolistado"));
  // A program call changes a dark control all the same.
  d.definir("input", "USB", 1);
  EXPECT_EQ(d.valor("input", 1), Valor("USB"));

  // Raising the stage opens input and makes it new, while fader, opened earlier, is no longer new.
  d.definirFase(7);
  EXPECT_TRUE(d.aberto("input"));
  EXPECT_TRUE(d.novo("input"));
  EXPECT_FALSE(d.novo("fader"));
  // At stage 99 even unlisted controls are open, and no listed control is new.
  d.definirFase(99);
  EXPECT_TRUE(d.aberto("naolistado"));
  EXPECT_FALSE(d.novo("naolistado"));
  for (const auto& f : FASE_DO_CONTROLE) EXPECT_FALSE(d.novo(f.id)) << f.id;
}

TEST(EstadoDoPainel, CabosDecidemQuaisCanaisSoamEQuandoOPainelEstaLigado) {
  LacoManual laco;
  Contexto ctx;
  auto& a = ctx.createGain();
  OpcoesDJM o;
  o.ctx = &ctx;
  o.laco = &laco;
  // Channels 1 to 3 share one source node; channel 4 has none.
  o.entradas = {&a, &a, &a, nullptr};
  o.ligacao = {"CD", "USB", "phono", "CD"};
  auto& fone = ctx.createGain();
  fone.connect(ctx.destination());
  o.fone = &fone;
  // Only nodes that reach the destination render, and with them their automation.
  auto& booth = ctx.createGain();
  booth.connect(ctx.destination());
  o.booth = &booth;
  o.saida = &ctx.destination();
  DJM900 d(o);
  EXPECT_TRUE(d.ligado());
  EXPECT_TRUE(d.cabos().at("booth"));
  // Channel 1 (CD) and channel 3 (phono) sound because ligacao plugs those jacks. Switching
  // channel 1 to LINE, whose jack is unplugged, silences it.
  EXPECT_TRUE(d.soa(1));
  EXPECT_FALSE(d.soa(2));  // USB has no jack of its own
  EXPECT_TRUE(d.soa(3));
  EXPECT_FALSE(d.soa(4));  // no source
  d.definir("input", "LINE", 1);
  EXPECT_FALSE(d.soa(1));
  d.definir("input", "CD", 1);
  d.plugar("ch1-cd", false);
  EXPECT_FALSE(d.soa(1));
  d.plugar("ch1-cd", true);
  // Cutting power turns off every channel, whatever its cables.
  d.plugar("power", false);
  EXPECT_FALSE(d.ligado());
  EXPECT_FALSE(d.soa(1));
  EXPECT_FALSE(d.soa(3));
  d.plugar("power", true);
  EXPECT_TRUE(d.soa(1));

  // Rendering 4410 samples lets the scheduled gains settle before they are read.
  ctx.renderizar(4410);
  auto& g = *d.grafo();
  // sel follows soa: 1 for channel 1, 0 for channel 2 on USB; the booth output defaults to 0.25.
  EXPECT_NEAR(g.sel(0).gain.value(), 1, 1e-3);
  EXPECT_NEAR(g.sel(1).gain.value(), 0, 1e-3);
  EXPECT_NEAR(g.boothG().gain.value(), 0.25, 1e-3);
  EXPECT_NEAR(g.saidaMaster().gain.value(), 1, 1e-3);
  d.plugar("master1", false);
  d.plugar("booth", false);
  ctx.renderizar(4410);
  EXPECT_NEAR(g.saidaMaster().gain.value(), 0, 1e-3);
  EXPECT_NEAR(g.boothG().gain.value(), 0, 1e-3);
  d.plugar("master2", true);
  d.plugar("booth", true);
  // Pulling the AC cable zeroes the input selection, power stage, headphones, master and booth
  // together, even with both outputs plugged.
  d.plugar("ac", false);
  ctx.renderizar(4410);
  EXPECT_NEAR(g.sel(0).gain.value(), 0, 1e-3);
  EXPECT_NEAR(g.energia().gain.value(), 0, 1e-3);
  EXPECT_NEAR(g.foneG().gain.value(), 0, 1e-3);
  EXPECT_NEAR(g.saidaMaster().gain.value(), 0, 1e-3);
  EXPECT_NEAR(g.boothG().gain.value(), 0, 1e-3);
  d.plugar("ac", true);
  ctx.renderizar(4410);
  EXPECT_NEAR(g.saidaMaster().gain.value(), 1, 1e-3);  // MASTER 2 carries the master too
  EXPECT_NEAR(g.boothG().gain.value(), 0.25, 1e-3);
}

TEST(EstadoDoPainel, AvisaSoQuandoPedidoEIgnoraJacksDesconhecidos) {
  std::vector<Mexida> ouvidas, avisadas;
  OpcoesDJM o = semAudio();
  // aoMexer and the mexeu event are expected to receive the same three changes.
  o.aoMexer = [&](const std::string& c, const Valor& v, std::optional<int> k) { avisadas.push_back({c, v, k}); };
  DJM900 d(o);
  d.mexeu.on([&](const Mexida& m) { ouvidas.push_back(m); }).soltar();
  // Without the notify flag definir stays silent.
  d.definir("fader", 0.4, 2);
  EXPECT_TRUE(ouvidas.empty());
  d.definir("fader", 0.6, 2, true);
  // mexer notifies without a flag and takes a channel index from 0, reported as channel 1.
  d.mexer("cue", true, 0);
  // An unknown jack changes nothing and sends nothing, even with notify set.
  d.plugar("naoexiste", false, true);
  // A jack change is reported as control traseiro, with no channel and a plug value naming the
  // jack and its new state.
  d.plugar("booth", true, true);
  ASSERT_EQ(ouvidas.size(), 3u);
  ASSERT_EQ(avisadas.size(), 3u);
  EXPECT_EQ(ouvidas[0].controle, "fader");
  EXPECT_EQ(ouvidas[0].canal, 2);
  EXPECT_EQ(ouvidas[1].controle, "cue");
  EXPECT_EQ(ouvidas[1].canal, 1);
  EXPECT_EQ(ouvidas[2].controle, "traseiro");
  EXPECT_FALSE(ouvidas[2].canal);
  ASSERT_NE(ouvidas[2].valor.plugue(), nullptr);
  EXPECT_EQ(ouvidas[2].valor.plugue()->jack, "booth");
  EXPECT_TRUE(avisadas[2].valor.plugue()->plugado);
  EXPECT_TRUE(d.cabos().at("booth"));
}

TEST(TempoDoEfeito, DoisToquesDe500msDao120EModoTap) {
  LacoManual laco;
  OpcoesDJM o = semAudio();
  o.laco = &laco;
  // bpmDe supplies the AUTO tempo, 124.
  o.bpmDe = [](std::string_view) { return 124.0; };
  DJM900 d(o);
  std::vector<std::string> avisos;
  d.mexeu.on([&](const Mexida& m) { avisos.push_back(m.controle); }).soltar();
  EXPECT_EQ(d.bpmFx(), 124);

  laco.avancar(10000);
  d.baterTap();  // a single tap only switches the mode
  EXPECT_EQ(d.valor("autotap"), Valor("TAP"));
  EXPECT_EQ(d.bpmTap(), 0);
  EXPECT_EQ(d.bpmFx(), 124);
  laco.avancar(500);
  // 500 ms between taps gives 60000 / 500 = 120 BPM.
  d.baterTap();
  EXPECT_DOUBLE_EQ(d.bpmTap(), 120.0);
  EXPECT_EQ(d.valor("tap"), Valor(120.0));
  EXPECT_EQ(d.bpmFx(), 120);
  EXPECT_EQ(avisos, (std::vector<std::string>{"tap", "tap"}));  // the mode changes silently

  // A lone tap after a pause keeps the tapped tempo; taps average, at most five.
  laco.avancar(3000);
  d.baterTap();
  EXPECT_DOUBLE_EQ(d.bpmTap(), 120.0);
  // Five intervals of 480 ms, then one of 400 ms. Only the last five taps count, so four intervals
  // average (3 x 480 + 400) / 4 = 460 ms, and 60000 / 460 = 130.43 BPM, rounded to one decimal as
  // 130.4.
  for (int i = 0; i < 6; ++i) {
    laco.avancar(i == 5 ? 400 : 480);
    d.baterTap();
  }
  EXPECT_DOUBLE_EQ(d.bpmTap(), std::round(600000.0 / ((3 * 480 + 400) / 4.0)) / 10);
  EXPECT_EQ(d.beatAtual().modo, "TAP");
  // Back in AUTO, the effect tempo returns to bpmDe's 124.
  d.definir("autotap", "AUTO");
  EXPECT_EQ(d.bpmFx(), 124);
}

TEST(TempoDoEfeito, SemBpmDeUsaSetBpmOu128) {
  DJM900 d(semAudio());
  // Without bpmDe the tempo is 128 until setBpm, and a negative tempo falls back to 128.
  EXPECT_EQ(d.bpmFx(), 128);
  d.setBpm(100);
  EXPECT_EQ(d.bpmFx(), 100);
  d.setBpm(-3);
  EXPECT_EQ(d.bpmFx(), 128);
}

TEST(BeatFxDoPainel, PassosRecusadosELimitadosPorEfeito) {
  DJM900 d(semAudio());
  int avisos = 0;
  d.mexeu.on([&](const Mexida&) { ++avisos; }).soltar();
  EXPECT_EQ(d.valor("fxbeat"), Valor("1"));
  // Only this call notifies; the refused calls below send nothing even with the flag, so avisos
  // ends at 1.
  d.definir("fxbeat", "1/2", std::nullopt, true);
  EXPECT_EQ(d.valor("fxbeat"), Valor("1/2"));
  d.definir("beatfx", "filter");
  // FILTER starts at step 4.
  EXPECT_EQ(d.valor("fxbeat"), Valor("4"));
  d.definir("fxbeat", "1/16");
  EXPECT_EQ(d.valor("fxbeat"), Valor("1/4"));  // clamped into FILTER's range
  d.definir("fxbeat", 2.0);
  EXPECT_EQ(d.valor("fxbeat"), Valor("2"));
  d.definir("beatfx", "echo");
  EXPECT_EQ(d.valor("fxbeat"), Valor("1/2"));  // each effect keeps its own step

  d.definir("beatfx", "reverb");
  // REVERB takes a numeric step, 50: a fraction and 35 are refused, as is pressing 1/2, while 30
  // is accepted.
  EXPECT_EQ(d.valor("fxbeat"), Valor(50.0));
  d.definir("fxbeat", "1/2", std::nullopt, true);  // refused: no change, nobody told
  d.definir("fxbeat", 35.0, std::nullopt, true);
  EXPECT_EQ(d.valor("fxbeat"), Valor(50.0));
  EXPECT_FALSE(d.apertarBeat("1/2"));
  d.definir("fxbeat", 30.0);
  EXPECT_EQ(d.valor("fxbeat"), Valor(30.0));
  EXPECT_EQ(avisos, 1);

  d.definir("beatfx", "pitch");
  // Stepping stops at the ends of each effect's range: PITCH tops out at 100 and DELAY bottoms out
  // at 1/16.
  for (int i = 0; i < 20; ++i) d.passoBeat(+1);
  EXPECT_EQ(d.valor("fxbeat"), Valor(100.0));
  d.definir("beatfx", "delay");
  for (int i = 0; i < 20; ++i) d.passoBeat(-1);
  EXPECT_EQ(d.valor("fxbeat"), Valor("1/16"));
  EXPECT_TRUE(d.apertarBeat("3/4"));
  EXPECT_EQ(d.valor("fxbeat"), Valor("3/4"));
}

TEST(BeatFxDoPainel, BeatAtualETextosDaTela) {
  LacoManual laco;
  OpcoesDJM o = semAudio();
  o.laco = &laco;
  o.bpmDe = [](std::string_view) { return 124.0; };
  DJM900 d(o);
  const auto& tela = d.quadro().tela;
  // Before the first desenhar the screen shows 128.0, 469 ms (60000 / 128 = 468.75 rounded) and
  // MASTER spelt out.
  EXPECT_EQ(tela, (std::array<std::string, 6>{"ECHO", "MASTER", "128.0", "AUTO", "1", "469 ms"}));

  BeatAtual b = d.beatAtual();
  EXPECT_EQ(b.efeito, "echo");
  EXPECT_EQ(b.nome, "ECHO");
  EXPECT_EQ(b.beat, Valor("1"));
  EXPECT_EQ(b.fracao, 1.0);
  EXPECT_EQ(b.bpm, 124);
  // One beat at 124 BPM for step 1: 60000 / 124 = 483.9, rounded to 484.
  EXPECT_EQ(b.ms, 484);
  EXPECT_EQ(b.canal, "MASTER");
  EXPECT_FALSE(b.ligado);
  EXPECT_EQ(b.nivel, 0.5);
  EXPECT_EQ(b.modo, "AUTO");
  EXPECT_TRUE(b.freq.low && b.freq.mid && b.freq.hi);

  d.desenhar();
  // After drawing, the channel reads MST and the tempo is bpmDe's 124.
  EXPECT_EQ(tela, (std::array<std::string, 6>{"ECHO", "MST", "124.0", "AUTO", "1", "484 ms"}));
  d.definir("beatfx", "pingpong");
  d.definir("fxcanal", "XF-A");
  d.definir("fxon", true);
  d.desenhar();
  // PING PONG at step 1/2 shows half a beat, 242 ms.
  EXPECT_EQ(tela, (std::array<std::string, 6>{"PING PONG", "XF-A", "124.0", "AUTO", "1/2", "242 ms"}));
  EXPECT_TRUE(d.quadro().efeitoAceso);
  d.definir("beatfx", "pitch");
  d.definir("fxnivel", 0.734);
  b = d.beatAtual();
  EXPECT_EQ(b.beat, Valor(20.0));
  // PITCH has a percentage step, so fracao and ms are empty; the screen shows +20%, and fxnivel
  // 0.734 shows as LEVEL 73.
  EXPECT_FALSE(b.fracao);
  EXPECT_FALSE(b.ms);
  d.desenhar();
  EXPECT_EQ(tela[4], "+20%");
  EXPECT_EQ(tela[5], "LEVEL 73");
  d.definir("fxbeat", -50.0);
  d.desenhar();
  EXPECT_EQ(tela[4], "-50%");

  // FX ON blinks in tempo; TAP flashes on a tap.
  int acesas = 0;
  // 100 frames spread over one beat at 124 BPM; FX ON is expected lit in about 75 of them.
  for (int i = 0; i < 100; ++i) {
    laco.avancar(60000 / 124.0 / 100);
    d.desenhar();
    acesas += d.quadro().fxOn;
  }
  EXPECT_NEAR(acesas, 75, 2);
  // TAP marks the first 18% of every beat; the MIC lamp blinks on TALK OVER, stays lit on ON.
  d.definir("micon", "TALK OVER");
  int tap = 0, mic = 0;
  for (int i = 0; i < 100; ++i) {
    laco.avancar(60000 / 124.0 / 100);
    d.desenhar();
    tap += d.quadro().tap;
    mic += d.quadro().mic;
  }
  // Over another beat, TAP is lit about 18 times and the TALK OVER mic lamp about 50.
  EXPECT_NEAR(tap, 18, 2);
  EXPECT_NEAR(mic, 50, 2);
  d.definir("micon", "ON");
  d.desenhar();
  EXPECT_TRUE(d.quadro().mic);

  // Without power the screen and every lamp go blank.
  d.plugar("power", false);
  d.desenhar();
  EXPECT_EQ(tela, (std::array<std::string, 6>{}));
  EXPECT_FALSE(d.quadro().efeitoAceso);
  EXPECT_FALSE(d.quadro().fxOn);
  EXPECT_FALSE(d.quadro().tap);
  EXPECT_FALSE(d.quadro().mic);
}

// The program runs under the user's locale, where printf and strtod may use a decimal comma.
TEST(BeatFxDoPainel, TelaETextosComPontoEmQualquerLocale) {
  struct Locale {
    // Restores LC_NUMERIC when the test ends, whether it passes or fails.
    std::string antes = std::setlocale(LC_NUMERIC, nullptr);
    ~Locale() { std::setlocale(LC_NUMERIC, antes.c_str()); }
  } restaura;
  bool virgula = false;
  // Tries common locales until one uses a decimal comma; the test is skipped when none is
  // installed.
  for (const char* l : {"pt_BR.UTF-8", "pt_BR.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, l) && *std::localeconv()->decimal_point == ',') {
      virgula = true;
      break;
    }
  if (!virgula) GTEST_SKIP() << "no locale with a decimal comma here";
  OpcoesDJM o = semAudio();
  o.bpmDe = [](std::string_view) { return 124.5; };
  DJM900 d(o);
  d.desenhar();
  // The tempo keeps a point, and Valor parses only a point: 0,25 reads as 0.
  EXPECT_EQ(d.quadro().tela[2], "124.5");
  EXPECT_EQ(Valor("0.25").numero(), 0.25);
  EXPECT_EQ(Valor("+20").numero(), 20);
  EXPECT_EQ(Valor("0,25").numero(), 0);
}

// CH SELECT decides which dry paths give way to the insert; the insert follows the tempo.
TEST(BeatFxDoPainel, ChSelectLevaAoInsertOsCanaisCertos) {
  Cabine c;
  OpcoesDJM o;
  o.inicial = {{"assign", std::vector<Valor>{"A", "B", "A", "THRU"}}};
  c.montar(o);
  DJM900& d = *c.djm;
  auto& g = *d.grafo();
  struct Caso {
    const char* canal;
    std::array<int, 4> dentro;
    int mic, master;
  };
  // dentro lists, per channel, whether its send is open. XF-A takes channels 1 and 3, assigned to
  // A, and XF-B takes channel 2, while channel 4 on THRU never enters. Each seco is the complement
  // of its envio.
  for (const auto& caso : std::vector<Caso>{{"1", {1, 0, 0, 0}, 0, 0},
                                            {"3", {0, 0, 1, 0}, 0, 0},
                                            {"MIC", {0, 0, 0, 0}, 1, 0},
                                            {"XF-A", {1, 0, 1, 0}, 0, 0},
                                            {"XF-B", {0, 1, 0, 0}, 0, 0},
                                            {"MASTER", {0, 0, 0, 0}, 0, 1}}) {
    d.definir("fxcanal", caso.canal);
    c.rodar(0.1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(g.envio(k).gain.value(), caso.dentro[k], 1e-3) << caso.canal << " canal " << k + 1;
      EXPECT_NEAR(g.seco(k).gain.value(), 1 - caso.dentro[k], 1e-3) << caso.canal << " canal " << k + 1;
    }
    EXPECT_NEAR(g.micEnvio().gain.value(), caso.mic, 1e-3) << caso.canal;
    EXPECT_NEAR(g.micSeco().gain.value(), 1 - caso.mic, 1e-3) << caso.canal;
    EXPECT_NEAR(g.masterEnvio().gain.value(), caso.master, 1e-3) << caso.canal;
    EXPECT_NEAR(g.masterSeco().gain.value(), 1 - caso.master, 1e-3) << caso.canal;
  }
  // Moving a channel to side B under "XF-B" moves it into the insert.
  d.definir("fxcanal", "XF-B");
  // Reassigning channel 1 to B while XF-B is selected moves it into the insert.
  d.definir("assign", "B", 1);
  c.rodar(0.1);
  EXPECT_NEAR(g.envio(0).gain.value(), 1, 1e-3);

  EXPECT_EQ(g.insert().atual, "echo");
  EXPECT_EQ(g.mixer().fx.bpm, 128);
  // setBpm reaches the insert at once, without rendering.
  d.setBpm(100);
  EXPECT_EQ(g.mixer().fx.bpm, 100);
  d.definir("beatfx", "reverb");
  EXPECT_EQ(g.insert().atual, "reverb");
}

// ---------------------------------------------------------------------------------------------
// Sound

TEST(SomDoPainel, KillDoGraveTiraOTomDaFaixaEDeixaOsAgudos) {
  Cabine c;
  // 60 Hz and 3 kHz at 0.25 each, summed and looped.
  auto x = seno(60, 0.25, 2);
  auto y = seno(3000, 0.25, 2);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += y[i];
  OpcoesDJM o;
  o.entradas[0] = &tocar(c.ctx, x, true);
  o.inicial = {{"fader", std::vector<Valor>{1.0}}};
  c.montar(o);
  c.rodar(0.6);
  const std::size_t n = 4410;  // 6 and 300 periods
  const double grave = amplitude(c.saida, c.em(0.5), n, 60), agudo = amplitude(c.saida, c.em(0.5), n, 3000);
  EXPECT_GT(grave, 0.05);
  // LOW is cut on channel 1 at about 0.6 s. Half a second later the 60 Hz has fallen by more than
  // 40 dB, while 3 kHz stays within 1 dB.
  c.djm->definir("low", 0.0, 1);
  c.rodar(0.6);
  EXPECT_LT(db(amplitude(c.saida, c.em(1.1), n, 60) / grave), -40);
  EXPECT_NEAR(db(amplitude(c.saida, c.em(1.1), n, 3000) / agudo), 0, 1);
}

TEST(SomDoPainel, SemEnergiaOMasterSeCalaInclusiveACaudaDoEco) {
  Cabine c;
  OpcoesDJM o;
  o.entradas[0] = &tocar(c.ctx, seno(440, 0.5, 0.2));  // a 0.2 s burst
  // ECHO with FX ON and full level; its send defaults to MASTER.
  o.inicial = {{"fader", std::vector<Valor>{1.0}}, {"fxon", Valor(true)}, {"fxnivel", Valor(1.0)}};
  c.montar(o);
  c.rodar(0.7);
  // The first echo, one beat (0.469 s at 128 BPM) after the burst, while the dry signal is gone.
  EXPECT_LT(rms(c.saida, c.em(0.25), c.em(0.45)), 1e-4);
  EXPECT_GT(rms(c.saida, c.em(0.5), c.em(0.65)), 0.02);
  // Power goes off at about 0.7 s, before the second echo.
  c.djm->plugar("power", false);
  c.rodar(0.6);
  // The second echo would ring from 0.94 s on.
  EXPECT_LT(rms(c.saida, c.em(0.8), c.em(1.3)), 1e-5);
  EXPECT_EQ(c.djm->quadro().tela, (std::array<std::string, 6>{}));
  EXPECT_EQ(c.djm->quadro().segmentos, (std::array<int, 6>{}));
}

TEST(SomDoPainel, Canais3e4SoSoamComONoise) {
  Cabine c;
  OpcoesDJM o;
  // Only channel 1 has a source, and its fader is closed; channels 3 and 4 have open faders but no
  // source.
  o.entradas = {&tocar(c.ctx, seno(440, 0.3, 1), true), nullptr, nullptr, nullptr};
  o.inicial = {{"fader", std::vector<Valor>{0.0, 1.0, 1.0, 1.0}}, {"corfx", Valor("space")}};
  c.montar(o);
  c.djm->definir("cor", 1.0, 3);  // SPACE on channel 3 adds nothing to silence
  c.rodar(0.5);
  EXPECT_EQ(c.djm->nivel(3), -120);
  EXPECT_EQ(c.djm->nivel(4), -120);
  EXPECT_GT(c.djm->nivel(1), -20);  // pre-fader, while its fader is closed
  EXPECT_LT(rms(c.saida, c.em(0.1), c.em(0.5)), 1e-6);

  // NOISE makes a signal on channel 3, whose cor was set to 1.0, so it shows a level and reaches
  // the output; channel 4 stays at -120.
  c.djm->definir("corfx", "noise");
  c.rodar(0.5);
  EXPECT_GT(c.djm->nivel(3), -40);
  EXPECT_EQ(c.djm->nivel(4), -120);
  EXPECT_GT(rms(c.saida, c.em(0.8), c.em(1.0)), 1e-3);
}

TEST(SomDoPainel, TalkOverAbaixaOsCanaisSecosEmUns18dBERecupera) {
  Cabine c;
  OpcoesDJM o;
  o.entradas[0] = &tocar(c.ctx, seno(1000, 0.3, 4), true);
  o.mic = {&tocar(c.ctx, seno(200, 0.5, 4, 0.5, 1.5))};
  o.inicial = {{"fader", std::vector<Valor>{1.0}}, {"micon", Valor("TALK OVER")}, {"mic", Valor(0.5)}};
  c.montar(o);
  c.rodar(3);
  const std::size_t n = 441;  // 10 ms: 10 periods of 1 kHz, 2 of 200 Hz
  auto nivelEm = [&](double s) { return db(amplitude(c.saida, c.em(s), n, 1000)); };
  // Reference level before the mic starts at 0.5 s.
  const double antes = nivelEm(0.4);
  // Within 70 ms of the mic starting, the music is down by more than 12 dB. While the mic talks it
  // holds at -18.06 dB, a factor of 0.125, and 1 s after the mic stops it is back.
  EXPECT_LT(nivelEm(0.5 + 0.07) - antes, -12);
  EXPECT_NEAR(nivelEm(0.8) - antes, -18.06, 0.5);
  EXPECT_NEAR(nivelEm(1.4) - antes, -18.06, 0.5);
  EXPECT_NEAR(nivelEm(2.5) - antes, 0, 0.5);
  // The microphone itself is not ducked.
  EXPECT_NEAR(db(amplitude(c.saida, c.em(1.0), n, 200)), db(0.5 * 0.75 * SAIDA_POR_MASTER), 1);
}

TEST(SomDoPainel, TalkOverSemMicrofoneNaoAbaixaNada) {
  Cabine c;
  OpcoesDJM o;
  o.entradas[0] = &tocar(c.ctx, seno(1000, 0.3, 1), true);
  o.inicial = {{"fader", std::vector<Valor>{1.0}}, {"micon", Valor("TALK OVER")}, {"mic", Valor(1.0)}};
  c.montar(o);
  c.rodar(0.6);
  // Without a mic input the tone passes at 0.3 x 0.397 = 0.119, about -18.5 dB, so nothing ducks.
  EXPECT_NEAR(db(amplitude(c.saida, c.em(0.5), 441, 1000)), db(0.3 * SAIDA_POR_MASTER), 1);
}

TEST(SomDoPainel, PicoDe10AcendeTudoPor1sEUmClipLongoContaUmaVez) {
  Cabine c;
  OpcoesDJM o;
  o.entradas[0] = &tocar(c.ctx, seno(1000, 2.0, 5, 0, 3));  // +6 dBFS: +11 on the meter for 3 s
  c.montar(o);
  bool sempreTudo = true;
  c.rodar(3, [&] {
    // Skips the first 50 ms while the meter rises; after that, segment 0 must read 15 on every
    // frame.
    if (c.ctx.currentTime() > 0.05) sempreTudo &= c.djm->quadro().segmentos[0] == 15;
  });
  EXPECT_TRUE(sempreTudo);
  EXPECT_TRUE(c.djm->clipou(1));
  EXPECT_FALSE(c.djm->clipou(2));
  // The peak holds for about 1 s after the tone ends at 3 s, then the display falls.
  c.rodar(0.9);
  EXPECT_EQ(c.djm->quadro().segmentos[0], 15);
  c.rodar(0.3);
  EXPECT_LT(c.djm->quadro().segmentos[0], 15);
  EXPECT_GT(c.djm->quadro().segmentos[0], 0);  // the display falls by 26 dB a second
  // From +11 once the last 2048 loud samples leave the analyser.
  const double desde = c.ctx.currentTime() - (3 + 2048 / TAXA);
  // The expected reading falls 26 dB per second from db(2.0) = 6.02 plus REF_MEDIDOR.
  EXPECT_NEAR(c.djm->medidores().canais[0].db, db(2.0) + REF_MEDIDOR - 26 * desde, 1);
  const ContagemClips n = c.djm->contagemClips();
  // The 3 s clip counts once; the master saw none because channel 1's fader is at its default 0.
  EXPECT_EQ(n.canais[0], 1);
  EXPECT_EQ(n.master, 0);  // its fader is closed
  c.djm->zerarClips();
  EXPECT_EQ(c.djm->contagemClips().canais[0], 0);
}

TEST(SomDoPainel, GraveEMedidorDoMasterDepoisDoFader) {
  Cabine c;
  OpcoesDJM o;
  o.entradas = {&tocar(c.ctx, seno(60, 0.5, 1), true), &tocar(c.ctx, seno(60, 0.5, 1), true), nullptr, nullptr};
  o.inicial = {{"fader", std::vector<Valor>{1.0, 0.0}}};
  c.montar(o);
  c.rodar(0.5);
  // The 20 Hz colour highpass and the two 150 Hz lowpasses, resonant as their Q in dB makes
  // them, lift 60 Hz by a few tenths of a dB each.
  EXPECT_NEAR(c.djm->grave(1), db(0.5 / std::sqrt(2)), 3);
  EXPECT_EQ(c.djm->grave(2), -120);  // after the fader
  EXPECT_EQ(c.djm->canaisComGrave(), std::vector<int>{1});
  // somouGrave stays false with bass from channel 1 alone and turns true once channel 2's fader
  // opens too.
  EXPECT_FALSE(c.djm->somouGrave());
  c.djm->definir("fader", 1.0, 2);
  c.rodar(0.3);
  EXPECT_TRUE(c.djm->somouGrave());
  // Master meter: both channels in phase, x 0.64 master level, +5 panel dB.
  EXPECT_NEAR(c.djm->nivelMaster(), db(1.0 * 0.64) + 5, 1);
  const EstadoDJM e = c.djm->estado();
  EXPECT_TRUE(e.canais[0].soa);
  EXPECT_FALSE(e.canais[2].soa);
  EXPECT_NEAR(e.canais[1].nivel, db(0.5) + 5, 1);
  EXPECT_TRUE(e.somouGrave);
  EXPECT_EQ(e.fx.efeito, "echo");
}

TEST(SomDoPainel, DestruirCalaMasterEFones) {
  Cabine c;
  OpcoesDJM o;
  o.entradas[0] = &tocar(c.ctx, seno(440, 0.3, 1), true);
  o.inicial = {{"fader", std::vector<Valor>{1.0}}};
  c.montar(o);
  c.rodar(0.3);
  EXPECT_GT(rms(c.saida, c.em(0.2), c.em(0.3)), 0.05);
  // After destruir the collected master is exactly zero, not merely quiet.
  c.djm->destruir();
  c.rodar(0.2);
  EXPECT_EQ(rms(c.saida, c.em(0.35), c.em(0.5)), 0);
}
