/*
 * Holds the render-side processing and the UI-side wrappers for the Web Audio node kinds declared
 * in nos.h. Each wrapper constructor builds a NoRender subclass and hands it to AudioNode. It then
 * binds each public AudioParam to the matching ParamRender member through novoParam, repeating the
 * same default and bounds. UI setters keep their own copy for the getters and pass changes to the
 * render object inside noAudio closures rather than writing its fields directly. Each processar
 * reads entradas and fills saidas one QUANTUM of frames at a time. It either aliases input channel
 * pointers, uses the bus's own storage via usarProprio or zerarProprio, or marks the bus silent.
 */
#include "audio/nos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace k7 {

namespace {
// The widest float, used wherever a parameter's range is meant to be open-ended.
constexpr float FMAX = std::numeric_limits<float>::max();
// Ceiling of the biquad frequency parameter, and the divisor that turns Hz into the fraction of
// Nyquist that coeficientes takes.
constexpr float NYQUIST = static_cast<float>(TAXA_DO_CONTEXTO / 2);
// The largest detune in cents for which 2^(detune/1200) stays within float range: about 1200 × 128
// = 153600.
const float DETUNE_MAX = 1200.0f * std::log2(FMAX);
constexpr double PI = 3.14159265358979323846;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Destination

namespace {
// Has one input, no outputs and an empty processar, so the node's input bus is all it contributes.
class DestinoRender final : public NoRender {
 public:
  DestinoRender() : NoRender(1, 0) {}
  void processar(const InfoQuantum&) override {}
};
}  // namespace

// Starts at 2 channels, explicit, speakers; maximo_ is the ceiling that validarCanais enforces
// later.
AudioDestinationNode::AudioDestinationNode(Contexto& ctx, int canais)
    : AudioNode(ctx, std::make_shared<DestinoRender>(), 2, ChannelCountMode::explicit_,
                ChannelInterpretation::speakers),
      maximo_(canais) {}

// Only the channel count is checked; any mode and interpretation are accepted.
void AudioDestinationNode::validarCanais(int n, ChannelCountMode, ChannelInterpretation) const {
  if (n > maximo_) throw std::invalid_argument("o destino não tem tantos canais");
}

// ---------------------------------------------------------------------------------------------
// Gain

namespace {
class GanhoRender final : public NoRender {
 public:
  GanhoRender() : NoRender(1, 1), ganho(1, -FMAX, FMAX, AutomationRate::a_rate) {}
  void processar(const InfoQuantum&) override {
    Barramento& e = *entradas[0];
    Barramento& s = *saidas[0];
    // Silent input, or a constant gain of exactly 0, yields a silent bus with the input's channel
    // count, and the per-frame work is skipped.
    if (e.silencio || (ganho.constante && ganho.valor == 0)) return s.silenciar(e.canais);
    s.silencio = false;
    // A constant unity gain aliases the input's channel pointers instead of copying them, so the
    // output shares the input's storage for this quantum.
    if (ganho.constante && ganho.valor == 1) {
      s.canais = e.canais;
      s.dados = e.dados;
      return;
    }
    // Otherwise the node writes into its own storage: one multiplier for a constant gain, or the
    // per-frame a-rate values.
    s.usarProprio(e.canais);
    for (int c = 0; c < e.canais; ++c) {
      const float* x = e.dados[c];
      float* y = s.dados[c];
      if (ganho.constante) {
        const float g = ganho.valor;
        for (int k = 0; k < QUANTUM; ++k) y[k] = x[k] * g;
      } else {
        for (int k = 0; k < QUANTUM; ++k) y[k] = x[k] * ganho.valores[k];
      }
    }
  }
  ParamRender ganho;
};
}  // namespace

// The static_cast holds because render_ was built from make_shared<GanhoRender>() in the same
// initializer list.
GainNode::GainNode(Contexto& ctx)
    : AudioNode(ctx, std::make_shared<GanhoRender>(), 2, ChannelCountMode::max, ChannelInterpretation::speakers),
      gain(novoParam(static_cast<GanhoRender&>(*render_).ganho, 1, -FMAX, FMAX, AutomationRate::a_rate)) {}

// ---------------------------------------------------------------------------------------------
// Biquad

namespace {

// The defaults form the identity filter (b0 = 1), so `return {}` passes the input unchanged, while
// {0,0,0,0,0} outputs zeros.
struct Coeficientes {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Divides every coefficient by a0, so the recursion in processar can assume a0 = 1 and never
// stores it.
Coeficientes normalizar(double b0, double b1, double b2, double a0, double a1, double a2) {
  double k = 1.0 / a0;
  return {b0 * k, b1 * k, b2 * k, a1 * k, a2 * k};
}

// The Web Audio biquad formulas, with the limits the reference handles specially (frequency at
// 0 or Nyquist, Q at or below 0). f is the frequency as a fraction of Nyquist.
Coeficientes coeficientes(BiquadFilterType t, double f, double q, double ganhoDb) {
  // A is the square root of the linear gain: ganhoDb 6 gives A ≈ 1.413 and A·A ≈ 1.995. w0 maps
  // the fraction f onto 0..π.
  f = std::clamp(f, 0.0, 1.0);
  const double A = std::pow(10.0, ganhoDb / 40.0);
  const double w0 = PI * f, cw = std::cos(w0), sw = std::sin(w0);
  switch (t) {
    case BiquadFilterType::lowpass:
      // A lowpass at Nyquist passes everything; at 0 it passes nothing.
      if (f == 1) return {};
      if (f <= 0) return {0, 0, 0, 0, 0};
      {
        // For lowpass and highpass, q is in dB: q = 0 gives alfa = sw/2, and q = 6 divides it by
        // about 2.
        double alfa = sw / (2 * std::pow(10.0, q / 20.0)), beta = (1 - cw) / 2;
        return normalizar(beta, 2 * beta, beta, 1 + alfa, -2 * cw, 1 - alfa);
      }
    case BiquadFilterType::highpass:
      // This is the mirror of lowpass: a highpass at Nyquist blocks everything, and at 0 it passes
      // everything.
      if (f == 1) return {0, 0, 0, 0, 0};
      if (f <= 0) return {};
      {
        double alfa = sw / (2 * std::pow(10.0, q / 20.0)), beta = (1 + cw) / 2;
        return normalizar(beta, -2 * beta, beta, 1 + alfa, -2 * cw, 1 - alfa);
      }
    // Bandpass, peaking, notch and allpass use q as a plain number, and take their special values
    // only strictly inside (0, 1).
    case BiquadFilterType::bandpass:
      if (f > 0 && f < 1) {
        if (q <= 0) return {};
        double alfa = sw / (2 * q);
        return normalizar(alfa, 0, -alfa, 1 + alfa, -2 * cw, 1 - alfa);
      }
      return {0, 0, 0, 0, 0};
    case BiquadFilterType::lowshelf:
    case BiquadFilterType::highshelf: {
      bool baixo = t == BiquadFilterType::lowshelf;
      // At the edges a shelf covers the whole band or none of it. A lowshelf at Nyquist applies
      // gain A² everywhere, and at 0 it is the identity; the highshelf is the reverse.
      if (f == 1) return baixo ? Coeficientes{A * A, 0, 0, 0, 0} : Coeficientes{};
      if (f <= 0) return baixo ? Coeficientes{} : Coeficientes{A * A, 0, 0, 0, 0};
      // The shelf slope is fixed at 1 (hence the √2), so q plays no part in the shelf types.
      double alfa = 0.5 * sw * std::sqrt(2.0), k2 = 2 * std::sqrt(A) * alfa, ap = A + 1, am = A - 1;
      if (baixo)
        return normalizar(A * (ap - am * cw + k2), 2 * A * (am - ap * cw), A * (ap - am * cw - k2), ap + am * cw + k2,
                          -2 * (am + ap * cw), ap + am * cw - k2);
      return normalizar(A * (ap + am * cw + k2), -2 * A * (am + ap * cw), A * (ap + am * cw - k2), ap - am * cw + k2,
                        2 * (am - ap * cw), ap - am * cw - k2);
    }
    case BiquadFilterType::peaking:
      if (f > 0 && f < 1) {
        // A peaking filter with q ≤ 0 becomes a flat gain of A².
        if (q <= 0) return {A * A, 0, 0, 0, 0};
        double alfa = sw / (2 * q);
        return normalizar(1 + alfa * A, -2 * cw, 1 - alfa * A, 1 + alfa / A, -2 * cw, 1 - alfa / A);
      }
      return {};
    case BiquadFilterType::notch:
      if (f > 0 && f < 1) {
        // A notch with q ≤ 0 outputs zeros.
        if (q <= 0) return {0, 0, 0, 0, 0};
        double alfa = sw / (2 * q);
        return normalizar(1, -2 * cw, 1, 1 + alfa, -2 * cw, 1 - alfa);
      }
      return {};
    case BiquadFilterType::allpass:
      if (f > 0 && f < 1) {
        // An allpass with q ≤ 0 only inverts the sign.
        if (q <= 0) return {-1, 0, 0, 0, 0};
        double alfa = sw / (2 * q);
        return normalizar(1 - alfa, -2 * cw, 1 + alfa, 1 + alfa, -2 * cw, 1 - alfa);
      }
      return {};
  }
  // Reached only for a type value outside the enum's cases; the result is the identity.
  return {};
}

class BiquadRender final : public NoRender {
 public:
  BiquadRender()
      : NoRender(1, 1),
        frequencia(350, 0, NYQUIST, AutomationRate::a_rate),
        detune(0, -DETUNE_MAX, DETUNE_MAX, AutomationRate::a_rate),
        q(1, -FMAX, FMAX, AutomationRate::a_rate),
        ganho(0, -FMAX, 40 * std::log10(FMAX), AutomationRate::a_rate) {}

  // Applies detune as a pitch ratio before normalising: 1000 Hz with detune 1200 becomes 2000 Hz.
  // A result above Nyquist is clamped to 1 inside coeficientes.
  Coeficientes em(int k) const {
    double f = frequencia[k] * std::pow(2.0, detune[k] / 1200.0);
    return coeficientes(tipo, f / NYQUIST, q[k], ganho[k]);
  }

  void processar(const InfoQuantum&) override {
    Barramento& e = *entradas[0];
    Barramento& s = *saidas[0];
    // With silent input the filter keeps running while its state still rings. Once all four state
    // values of every channel, up to MAX_CANAIS and not only the input's channels, fall below
    // 1e-15, the state is zeroed and the output goes silent.
    if (e.silencio) {
      bool parado = true;
      for (int c = 0; c < MAX_CANAIS; ++c)
        for (double v : estado[c]) parado &= std::fabs(v) < 1e-15;
      if (parado) {
        for (auto& est : estado) std::fill(std::begin(est), std::end(est), 0.0);
        return s.silenciar(e.canais);
      }
    }
    s.usarProprio(e.canais);
    s.silencio = false;
    // When all four params are constant this quantum, one coefficient set is cached. It is
    // recomputed only if a value or the type differs exactly from what it was built with.
    bool fixo = frequencia.constante && detune.constante && q.constante && ganho.constante;
    if (fixo) {
      if (!coefValidos || frequencia.valor != fUlt || detune.valor != dUlt || q.valor != qUlt || ganho.valor != gUlt ||
          tipo != tUlt) {
        coef = em(0);
        fUlt = frequencia.valor, dUlt = detune.valor, qUlt = q.valor, gUlt = ganho.valor, tUlt = tipo;
        coefValidos = true;
      }
    } else {
      // A moving param needs fresh coefficients for every frame. The cache is marked stale, so the
      // next constant quantum rebuilds it even if the values happen to match.
      for (int k = 0; k < QUANTUM; ++k) porAmostra[k] = em(k);
      coefValidos = false;
    }
    for (int c = 0; c < e.canais; ++c) {
      double x1 = estado[c][0], x2 = estado[c][1], y1 = estado[c][2], y2 = estado[c][3];
      const float* x = e.dados[c];
      float* y = s.dados[c];
      for (int k = 0; k < QUANTUM; ++k) {
        const Coeficientes& b = fixo ? coef : porAmostra[k];
        double xn = x[k];
        double yn = b.b0 * xn + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
        x2 = x1, x1 = xn, y2 = y1, y1 = yn;
        y[k] = static_cast<float>(yn);
      }
      // Denormals would make a decaying tail very slow.
      if (std::fabs(y1) < 1e-30) y1 = 0;
      if (std::fabs(y2) < 1e-30) y2 = 0;
      // Channels above the input's count keep their old state untouched.
      estado[c][0] = x1, estado[c][1] = x2, estado[c][2] = y1, estado[c][3] = y2;
    }
  }

  ParamRender frequencia, detune, q, ganho;
  BiquadFilterType tipo = BiquadFilterType::lowpass;

 private:
  // Per channel, in order: x1, x2, y1, y2.
  double estado[MAX_CANAIS][4] = {};
  Coeficientes coef, porAmostra[QUANTUM];
  bool coefValidos = false;
  // The parameter values and type that coef was computed from.
  float fUlt = 0, dUlt = 0, qUlt = 0, gUlt = 0;
  BiquadFilterType tUlt = BiquadFilterType::lowpass;
};

}  // namespace

BiquadFilterNode::BiquadFilterNode(Contexto& ctx)
    : AudioNode(ctx, std::make_shared<BiquadRender>(), 2, ChannelCountMode::max, ChannelInterpretation::speakers),
      frequency(novoParam(static_cast<BiquadRender&>(*render_).frequencia, 350, 0, NYQUIST, AutomationRate::a_rate)),
      detune(
          novoParam(static_cast<BiquadRender&>(*render_).detune, 0, -DETUNE_MAX, DETUNE_MAX, AutomationRate::a_rate)),
      Q(novoParam(static_cast<BiquadRender&>(*render_).q, 1, -FMAX, FMAX, AutomationRate::a_rate)),
      gain(novoParam(static_cast<BiquadRender&>(*render_).ganho, 0, -FMAX, 40 * std::log10(FMAX),
                     AutomationRate::a_rate)) {}

// Keeps tipo_ for the getter and forwards the type. The render side notices the change through
// tUlt and rebuilds its cached coefficients.
void BiquadFilterNode::type(BiquadFilterType t) {
  tipo_ = t;
  auto* r = static_cast<BiquadRender*>(render_.get());
  noAudio([r, t] { r->tipo = t; });
}

// ---------------------------------------------------------------------------------------------
// Delay

namespace {

class DelayRender final : public NoRender {
 public:
  static constexpr int CANAIS = 2;  // a delay line carries at most two channels

  // The ring holds the longest delay in frames, but never less than one quantum, plus one quantum
  // and one extra frame.
  explicit DelayRender(double maximo)
      : NoRender(1, 1),
        tempo(0, 0, static_cast<float>(maximo), AutomationRate::a_rate),
        maximo_(maximo),
        tamanho_(static_cast<int>(std::ceil(std::max(maximo * TAXA_DO_CONTEXTO, double(QUANTUM)))) + QUANTUM + 1) {
    // Both channel rings are always allocated and zero-filled, whatever the input's channel count.
    for (auto& a : anel_) a.assign(tamanho_, 0.0f);
  }
  // Marks this render as a delay, whose reading and writing can be split across lerEmCiclo and
  // escreverEmCiclo.
  bool ehDelay() const override { return true; }

  // Outside a cycle, the quantum is written first and read after with no minimum delay, so a
  // delayTime of 0 returns the frames just written.
  void processar(const InfoQuantum&) override {
    if (escrever()) return ler(0.0, false);
    saidas[0]->silenciar(canais_);
  }
  // In a cycle, reading happens before this quantum is written, so the delay is at least QUANTUM
  // frames. The write index is advanced by escreverEmCiclo instead.
  void lerEmCiclo(const InfoQuantum&) override {
    if (dormindo_) return saidas[0]->silenciar(canais_);
    ler(QUANTUM, true);
  }
  void escreverEmCiclo(const InfoQuantum&) override {
    escrever();
    // Advances even when escrever reports sleep, so reads stay aligned with elapsed time.
    escrita_ = (escrita_ + QUANTUM) % tamanho_;
  }

  ParamRender tempo;

 private:
  // Writes this quantum's input at the write index; false when the line is asleep (silent in
  // and everything in the ring already silence).
  bool escrever() {
    Barramento& e = *entradas[0];
    // Only the sleep counter moves on silent input: sleep starts once more silent frames have
    // passed than the ring plus one quantum can hold.
    if (e.silencio) {
      silencio_ += QUANTUM;
      if (silencio_ > tamanho_ + QUANTUM) {
        dormindo_ = true;
        return false;
      }
    } else {
      silencio_ = 0;
      // The channel count changes only on non-silent input and is capped at 2; silent quanta keep
      // the last count.
      canais_ = std::min(e.canais, CANAIS);
    }
    dormindo_ = false;
    for (int c = 0; c < CANAIS; ++c) {
      // Ring channels beyond the input's count copy its last channel, so a mono input fills both
      // rings with the same data.
      const float* x = e.dados[std::min(c, e.canais - 1)];
      float* a = anel_[c].data();
      // This splits the write at the ring's end. With 50 frames left before the end, 50 frames go
      // at escrita_ and QUANTUM − 50 go at index 0.
      int n1 = std::min(QUANTUM, tamanho_ - escrita_);
      std::memcpy(a + escrita_, x, sizeof(float) * n1);
      std::memcpy(a, x + n1, sizeof(float) * (QUANTUM - n1));
    }
    return true;
  }

  void ler(double minimoQuadros, bool emCiclo) {
    Barramento& s = *saidas[0];
    s.usarProprio(canais_);
    s.silencio = false;
    // The reference keeps the read index in single precision when the delay time is fixed for
    // the quantum and in double precision when it moves; the interpolation weights follow.
    if (tempo.constante)
      lerCom<float>(minimoQuadros, s);
    else
      lerCom<double>(minimoQuadros, s);
    // Inside a cycle, escreverEmCiclo advances the index instead.
    if (!emCiclo) escrita_ = (escrita_ + QUANTUM) % tamanho_;
  }

  template <class R>
  void lerCom(double minimoQuadros, Barramento& s) {
    // The read position is the frame's write position minus the delay, wrapped into the ring. For
    // example, tam 1000, w 10 and atraso 25.5 give r = 984.5, so i1 = 984, i2 = 985 and frac =
    // 0.5.
    const R tam = static_cast<R>(tamanho_);
    const R w0 = static_cast<R>(escrita_);
    for (int k = 0; k < QUANTUM; ++k) {
      // The delay time is clamped to 0..maximo_ seconds, then converted to frames and raised to
      // the required minimum.
      double t = std::clamp(static_cast<double>(tempo[k]), 0.0, maximo_);
      R atraso = static_cast<R>(std::max(t * TAXA_DO_CONTEXTO, minimoQuadros));
      R w = w0 + static_cast<R>(k);
      if (w >= tam) w -= tam;
      R r = w + tam - atraso;
      if (r >= tam) r -= tam;
      if (r >= tam) r -= tam;
      int i1 = static_cast<int>(r);
      R frac = r - static_cast<R>(i1);
      // At the ring's last frame, the interpolation neighbour wraps to index 0.
      int i2 = i1 + 1 >= tamanho_ ? 0 : i1 + 1;
      for (int c = 0; c < canais_; ++c) {
        const float* a = anel_[c].data();
        s.dados[c][k] = static_cast<float>((1 - frac) * a[i1] + frac * a[i2]);
      }
    }
  }

  double maximo_;
  int tamanho_;
  int escrita_ = 0;
  int canais_ = 1;
  // Frames of silent input in a row; 64 bits, as an idle line counts for as long as the program runs.
  std::int64_t silencio_ = 1 << 30;
  // The line starts asleep, with silencio_ far past any ring size, so it outputs silence until its
  // first non-silent input.
  bool dormindo_ = true;
  std::vector<float> anel_[CANAIS];
};

}  // namespace

// The range check runs inside the lambda, before make_shared, so no ring is ever sized from a
// rejected value. A NaN fails the negated test.
DelayNode::DelayNode(Contexto& ctx, double maximo)
    : AudioNode(
          ctx,
          [&] {
            if (!(maximo > 0 && maximo < 180)) throw std::invalid_argument("atraso máximo fora de 0 a 180 s");
            return std::make_shared<DelayRender>(maximo);
          }(),
          2, ChannelCountMode::max, ChannelInterpretation::speakers),
      delayTime(novoParam(static_cast<DelayRender&>(*render_).tempo, 0, 0, static_cast<float>(maximo),
                          AutomationRate::a_rate)),
      maximo_(maximo) {}

// ---------------------------------------------------------------------------------------------
// Analyser

namespace {
class AnalisadorRender final : public NoRender {
 public:
  // A power of two, so p & (ANEL − 1) is p mod ANEL; it is at least twice the largest fftSize.
  static constexpr std::size_t ANEL = 65536;
  static constexpr std::uint64_t SEM_SILENCIO = std::numeric_limits<std::uint64_t>::max();
  AnalisadorRender() : NoRender(1, 1), anel(ANEL, 0.0f) {}
  bool puxadoSempre() const override { return true; }
  void processar(const InfoQuantum&) override {
    Barramento& e = *entradas[0];
    Barramento& s = *saidas[0];
    // The input passes through unchanged by aliasing; the node only records it.
    s.canais = e.canais;
    s.silencio = e.silencio;
    s.dados = e.dados;
    // A running count of frames seen since the start. Only this thread stores to it, so a relaxed
    // load of its own value is enough.
    const std::uint64_t w = escrito.load(std::memory_order_relaxed);
    // A silent stretch is not written: it is read as zeros from where it began. The meters of
    // every channel sit on silence most of the night, and writing their rings took the cache.
    if (e.silencio) {
      // Records the first frame of the silent stretch once; later silent quanta only advance
      // escrito.
      if (silencioDesde.load(std::memory_order_relaxed) == SEM_SILENCIO)
        silencioDesde.store(w, std::memory_order_release);
      escrito.store(w + QUANTUM, std::memory_order_release);
      return;
    }
    // When sound resumes, the stretch is zeroed, but only its last ANEL frames. Silence from frame
    // 1000 to w = 200000 clears 134464..199999, touching every slot once.
    if (const std::uint64_t ini = silencioDesde.load(std::memory_order_relaxed); ini != SEM_SILENCIO) {
      // The stretch's place in the ring becomes zeros before readers stop taking it as such.
      for (std::uint64_t p = std::max(ini, w >= ANEL ? w - ANEL : 0); p < w; ++p)
        std::atomic_ref<float>(anel[p & (ANEL - 1)]).store(0.0f, std::memory_order_relaxed);
      silencioDesde.store(SEM_SILENCIO, std::memory_order_release);
    }
    // The buffer starts zeroed because somarMisturando sums the input's down-mix into it.
    alignas(64) float mono[QUANTUM] = {};
    float* d[1] = {mono};
    somarMisturando(d, 1, e.dados.data(), e.canais, ChannelInterpretation::speakers);
    for (int k = 0; k < QUANTUM; ++k)
      std::atomic_ref<float>(anel[(w + k) & (ANEL - 1)]).store(mono[k], std::memory_order_relaxed);
    // The release pairs with the acquire in getFloatTimeDomainData, so a reader that sees the new
    // count also sees these ring stores.
    escrito.store(w + QUANTUM, std::memory_order_release);
  }
  std::vector<float> anel;
  std::atomic<std::uint64_t> escrito{0};
  std::atomic<std::uint64_t> silencioDesde{SEM_SILENCIO};  // first frame of the silence going on
};
}  // namespace

AnalyserNode::AnalyserNode(Contexto& ctx)
    : AudioNode(ctx, std::make_shared<AnalisadorRender>(), 2, ChannelCountMode::max, ChannelInterpretation::speakers) {}

// The n & (n − 1) test is nonzero for any value that is not a power of two.
void AnalyserNode::fftSize(int n) {
  if (n < 32 || n > 32768 || (n & (n - 1))) throw std::invalid_argument("fftSize deve ser potência de 2 de 32 a 32768");
  fftSize_ = n;
}

// Reads the fftSize frames ending at escrito, but copies only the first n of them, the oldest
// part, when d is smaller.
void AnalyserNode::getFloatTimeDomainData(std::span<float> d) const {
  auto& r = static_cast<AnalisadorRender&>(*render_);
  std::uint64_t fim = r.escrito.load(std::memory_order_acquire);
  const std::uint64_t silencio = r.silencioDesde.load(std::memory_order_acquire);
  std::size_t n = std::min<std::size_t>(d.size(), fftSize_);
  // Before fftSize frames exist, this subtraction wraps around as unsigned. With fim 512 and
  // fftSize 2048, the first 1536 positions land at or above fim and read 0; the last 512 wrap back
  // to 0..511.
  std::uint64_t inicio = fim - fftSize_;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t p = inicio + i;
    d[i] = p >= fim || p >= silencio  // before the first quantum, or in the silence going on
               ? 0.0f
               : std::atomic_ref<float>(r.anel[p & (AnalisadorRender::ANEL - 1)]).load(std::memory_order_relaxed);
  }
}

void AnalyserNode::getByteTimeDomainData(std::span<std::uint8_t> d) const {
  std::vector<float> f(std::min<std::size_t>(d.size(), fftSize_));
  getFloatTimeDomainData(f);
  for (std::size_t i = 0; i < f.size(); ++i) {
    // For example, 0.5 maps to 192, −1 to 0, and 1 to 256, which is clamped to 255.
    float v = std::floor(128.0f * (1.0f + f[i]));
    d[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
}

// ---------------------------------------------------------------------------------------------
// Wave shaper

namespace {
class FormadorRender final : public NoRender {
 public:
  FormadorRender() : NoRender(1, 1) {}
  // Maps x in −1..1 onto curve positions 0..n−1 and interpolates between them. With n = 3, x = 0.5
  // gives v = 1.5, halfway between c[1] and c[2]. Values past either end take the end value, and
  // NaN is treated as 0.
  static float mapear(const std::vector<float>& c, float x) {
    const double n = static_cast<double>(c.size());
    if (std::isnan(x)) x = 0;
    double v = 0.5 * (x + 1.0) * (n - 1);
    if (v < 0) return c.front();
    if (v >= n - 1) return c.back();
    auto i = static_cast<std::size_t>(v);
    double f = v - static_cast<double>(i);
    return static_cast<float>((1.0 - f) * c[i] + f * c[i + 1]);
  }
  void processar(const InfoQuantum&) override {
    Barramento& e = *entradas[0];
    Barramento& s = *saidas[0];
    // With no curve, the input passes through by aliasing.
    if (!curva || curva->empty()) {
      s.canais = e.canais, s.silencio = e.silencio, s.dados = e.dados;
      return;
    }
    // Silent input stays silent only if the curve maps 0 to 0; otherwise every frame outputs the
    // constant curve value at 0.
    if (e.silencio && mapear(*curva, 0) == 0) return s.silenciar(e.canais);
    s.usarProprio(e.canais);
    s.silencio = false;
    for (int c = 0; c < e.canais; ++c)
      for (int k = 0; k < QUANTUM; ++k) s.dados[c][k] = mapear(*curva, e.dados[c][k]);
  }
  // Replaced through noAudio with std::swap. The previous curve ends up in the closure's copy and
  // is released when that closure is destroyed.
  std::shared_ptr<const std::vector<float>> curva;
};
}  // namespace

WaveShaperNode::WaveShaperNode(Contexto& ctx)
    : AudioNode(ctx, std::make_shared<FormadorRender>(), 2, ChannelCountMode::max, ChannelInterpretation::speakers) {}

void WaveShaperNode::curve(std::vector<float> c) {
  // An empty curve is accepted and means none; only a single-value curve is refused.
  if (c.size() == 1) throw std::invalid_argument("a curva precisa de ao menos 2 valores");
  curva_ = c;
  auto nova = std::make_shared<const std::vector<float>>(std::move(c));
  auto* r = static_cast<FormadorRender*>(render_.get());
  noAudio([r, nova]() mutable { std::swap(r->curva, nova); });
}

// ---------------------------------------------------------------------------------------------
// Splitter and merger

namespace {
// Output i aliases input channel i as a mono bus. It is silent mono when the input is silent or
// has no channel i.
class DivisorRender final : public NoRender {
 public:
  explicit DivisorRender(int n) : NoRender(1, n) {}
  void processar(const InfoQuantum&) override {
    Barramento& e = *entradas[0];
    for (std::size_t i = 0; i < saidas.size(); ++i) {
      Barramento& s = *saidas[i];
      if (e.silencio || static_cast<int>(i) >= e.canais) {
        s.silenciar(1);
      } else {
        s.canais = 1;
        s.silencio = false;
        s.dados[0] = e.dados[i];
      }
    }
  }
};

// Input i becomes output channel i, and only channel 0 of each input is used. The output is silent
// only when every input is silent.
class JuntorRender final : public NoRender {
 public:
  explicit JuntorRender(int n) : NoRender(n, 1) {}
  void processar(const InfoQuantum&) override {
    Barramento& s = *saidas[0];
    int n = static_cast<int>(entradas.size());
    bool algum = false;
    for (auto& e : entradas) algum |= !e->silencio;
    if (!algum) return s.silenciar(n);
    s.canais = n;
    s.silencio = false;
    for (int i = 0; i < n; ++i) s.dados[i] = entradas[i]->dados[0];
  }
};

// Called inside the constructor's argument list, so the range check throws before any render
// object is built.
int exigirFaixa(int n, const char* msg) {
  if (n < 1 || n > MAX_CANAIS) throw std::invalid_argument(msg);
  return n;
}
}  // namespace

// The count, mode and interpretation are fixed here, and validarCanais refuses any change to them.
ChannelSplitterNode::ChannelSplitterNode(Contexto& ctx, int n)
    : AudioNode(ctx, std::make_shared<DivisorRender>(exigirFaixa(n, "o divisor tem de 1 a 8 saídas")), n,
                ChannelCountMode::explicit_, ChannelInterpretation::discrete) {}

void ChannelSplitterNode::validarCanais(int n, ChannelCountMode m, ChannelInterpretation i) const {
  if (n != numberOfOutputs() || m != ChannelCountMode::explicit_ || i != ChannelInterpretation::discrete)
    throw std::invalid_argument("o divisor de canais não muda sua contagem");
}

ChannelMergerNode::ChannelMergerNode(Contexto& ctx, int n)
    : AudioNode(ctx, std::make_shared<JuntorRender>(exigirFaixa(n, "o juntor tem de 1 a 8 entradas")), 1,
                ChannelCountMode::explicit_, ChannelInterpretation::speakers) {}

// The interpretation may change, but each input stays 1 channel, explicit.
void ChannelMergerNode::validarCanais(int n, ChannelCountMode m, ChannelInterpretation) const {
  if (n != 1 || m != ChannelCountMode::explicit_) throw std::invalid_argument("cada entrada do juntor é mono");
}

// ---------------------------------------------------------------------------------------------
// Buffer source

namespace {
// Marks a start or stop time that has not been scheduled.
constexpr std::uint64_t NUNCA = std::numeric_limits<std::uint64_t>::max();

// Converts seconds to a frame number, rounding up. The 1e-6 tolerance keeps a time that is a whole
// frame up to rounding error on that frame: 100.0000001 becomes 100, while 100.3 becomes 101.
std::uint64_t quadroDe(double t) {
  return static_cast<std::uint64_t>(std::ceil(t * TAXA_DO_CONTEXTO - 1e-6));
}

class FonteRender final : public NoRender {
 public:
  FonteRender()
      : NoRender(0, 1), taxa(1, -FMAX, FMAX, AutomationRate::k_rate), detune(0, -FMAX, FMAX, AutomationRate::k_rate) {}

  void processar(const InfoQuantum& q) override {
    Barramento& s = *saidas[0];
    // Follows the buffer's channel count but never goes below 1, even with no buffer.
    int nc = buffer ? std::max(1, buffer->numberOfChannels()) : 1;
    // Silent with no buffer, an empty buffer, no start scheduled, a start not yet reached within
    // this quantum, or after playback has ended.
    if (!buffer || buffer->length() == 0 || acabou || inicio == NUNCA || q.quadro + QUANTUM <= inicio)
      return s.silenciar(nc);
    const AudioBuffer& b = *buffer;
    const double len = static_cast<double>(b.length());
    // Buffer frames advanced per context frame. A buffer at half the context rate, with rate 1 and
    // detune 0, gives passo = 0.5.
    double passo = taxa.valor * std::pow(2.0, detune.valor / 1200.0) * b.sampleRate / TAXA_DO_CONTEXTO;
    double ls = 0, le = len;
    // Loop points take effect only when they form a non-empty range. After clamping to the buffer,
    // an empty range falls back to the whole buffer.
    if (loop && loopStart >= 0 && loopEnd > 0 && loopStart < loopEnd) {
      ls = std::clamp(loopStart * b.sampleRate, 0.0, len);
      le = std::clamp(loopEnd * b.sampleRate, 0.0, len);
      if (le <= ls) ls = 0, le = len;
      // Loop points given in seconds for a whole frame land on that frame, as in the reference.
      for (double* p : {&ls, &le})
        if (std::fabs(*p - std::round(*p)) < 1e-6) *p = std::round(*p);
    }
    // The quantum is zeroed first, so frames before the start or after the end keep the value 0.
    s.zerarProprio(nc);
    s.silencio = false;
    for (int k = 0; k < QUANTUM; ++k) {
      std::uint64_t f = q.quadro + k;
      if (f < inicio) continue;
      if (f >= parada || acabou) {
        acabou = true;
        break;
      }
      // The first frame played takes its position from offset, in buffer frames. When looping, an
      // offset at or past the loop end starts at the loop start.
      if (!comecou) {
        comecou = true;
        pos = std::clamp(offset * b.sampleRate, 0.0, len);
        if (loop && pos >= le) pos = ls;
      }
      if (loop) {
        // Playback may begin before the loop; it wraps only once it runs past the loop's edge. A
        // wrap that lands exactly on the end (a step of whole loop lengths, or rounding) is at the
        // start: the end may lie one past the last frame.
        if (passo >= 0 ? pos >= le : pos < ls) {
          pos = passo >= 0 ? ls + std::fmod(pos - ls, le - ls) : le - std::fmod(ls - pos, le - ls);
          if (pos >= le) pos = ls;
        }
      } else if (pos >= len || pos < 0) {
        acabou = true;
        break;
      }
      // duracao counts buffer frames actually advanced: tocado adds |passo| each frame, so reverse
      // and looped playback use it up too.
      if (duracao >= 0 && tocado >= duracao * b.sampleRate) {
        acabou = true;
        break;
      }
      auto i = static_cast<std::size_t>(pos);
      double fr = pos - static_cast<double>(i);
      std::size_t j = i + 1;
      // The neighbour for interpolation is the next frame. Past the loop end it wraps to ls;
      // without a loop, past the last frame it fades toward 0.
      bool temJ = j < static_cast<std::size_t>(loop ? le : len);
      if (!temJ && loop) j = static_cast<std::size_t>(ls), temJ = true;
      for (int c = 0; c < nc; ++c) {
        const float* d = b.canais[c].data();
        double v = d[i];
        if (fr > 0) v = (1 - fr) * v + fr * (temJ ? d[j] : 0.0f);
        s.dados[c][k] = static_cast<float>(v);
      }
      pos += passo;
      tocado += std::fabs(passo);
    }
  }

  // Both are k-rate; processar reads only their single value.
  ParamRender taxa, detune;
  std::shared_ptr<const AudioBuffer> buffer;
  bool loop = false;
  double loopStart = 0, loopEnd = 0;
  // Context frame numbers set by start and stop; NUNCA means not scheduled.
  std::uint64_t inicio = NUNCA, parada = NUNCA;
  // Negative duracao means no length limit.
  double offset = 0, duracao = -1;

 private:
  // Both flags are one-way: the source never restarts once it has ended.
  bool comecou = false, acabou = false;
  double pos = 0, tocado = 0;
};
}  // namespace

AudioBufferSourceNode::AudioBufferSourceNode(Contexto& ctx)
    : AudioNode(ctx, std::make_shared<FonteRender>(), 2, ChannelCountMode::max, ChannelInterpretation::speakers),
      playbackRate(novoParam(static_cast<FonteRender&>(*render_).taxa, 1, -FMAX, FMAX, AutomationRate::k_rate)),
      detune(novoParam(static_cast<FonteRender&>(*render_).detune, 0, -FMAX, FMAX, AutomationRate::k_rate)) {}

// A non-null buffer is accepted only once, and only after its rate, channel count and equal
// channel lengths are checked. Null may be set at any time and does not clear bufferDefinido_.
void AudioBufferSourceNode::buffer(std::shared_ptr<const AudioBuffer> b) {
  if (b && bufferDefinido_) throw std::logic_error("esta fonte já tem um buffer");
  if (b && b->sampleRate <= 0) throw std::invalid_argument("taxa de amostragem inválida");
  if (b && b->numberOfChannels() > MAX_CANAIS) throw std::invalid_argument("buffer com mais de 8 canais");
  if (b)
    for (auto& c : b->canais)
      if (c.size() != b->length()) throw std::invalid_argument("canais do buffer com tamanhos diferentes");
  buffer_ = b;
  bufferDefinido_ = bufferDefinido_ || b;
  auto* r = static_cast<FonteRender*>(render_.get());
  // After the swap, the previous buffer pointer lives in the closure's copy.
  noAudio([r, b]() mutable { std::swap(r->buffer, b); });
}

// Sends all three loop fields together, so the render side always holds one consistent set after
// any single setter.
void AudioBufferSourceNode::enviarLoop() {
  auto* r = static_cast<FonteRender*>(render_.get());
  noAudio([r, l = loop_, s = loopStart_, e = loopEnd_] {
    r->loop = l;
    r->loopStart = s;
    r->loopEnd = e;
  });
}
void AudioBufferSourceNode::loop(bool l) {
  loop_ = l;
  enviarLoop();
}
void AudioBufferSourceNode::loopStart(double s) {
  loopStart_ = s;
  enviarLoop();
}
void AudioBufferSourceNode::loopEnd(double s) {
  loopEnd_ = s;
  enviarLoop();
}

void AudioBufferSourceNode::start(double when, double offset, std::optional<double> duration) {
  if (iniciado_) throw std::logic_error("start já foi chamado");
  // The negated comparisons also reject NaN.
  if (!(when >= 0) || !(offset >= 0) || (duration && !(*duration >= 0)))
    throw std::invalid_argument("tempo de início inválido");
  iniciado_ = true;
  auto* r = static_cast<FonteRender*>(render_.get());
  // The start time becomes a frame here; a missing duration is sent as −1.
  noAudio([r, w = quadroDe(when), offset, d = duration.value_or(-1)] {
    r->inicio = w;
    r->offset = offset;
    r->duracao = d;
  });
}

void AudioBufferSourceNode::stop(double when) {
  if (!iniciado_) throw std::logic_error("stop antes de start");
  if (!(when >= 0)) throw std::invalid_argument("tempo de parada inválido");
  auto* r = static_cast<FonteRender*>(render_.get());
  // Each call replaces any earlier stop frame.
  noAudio([r, w = quadroDe(when)] { r->parada = w; });
}

}  // namespace k7
