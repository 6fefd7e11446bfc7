// Dynamics compressor: the Web Audio algorithm. A 6 ms pre-delay lets the detector see peaks
// before they are heard; the static curve is linear to the threshold, a smooth knee, then the
// ratio; the envelope attacks at a rate set by how far it must go and releases adaptively
// (faster after heavy compression); the gain is warped through a quarter sine and followed by the
// automatic make-up gain (1 / curve(1))^0.6. `reduction` is a meter with its own slow release.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/nos.h"

namespace k7 {

namespace {

// CompressorRender does the per-quantum work and DynamicsCompressorNode owns it: each of the
// node's five AudioParams is bound through novoParam to the matching ParamRender field, so
// threshold, knee, ratio, attack and release reach processar as k-rate values read once per
// quantum. Envelope, detector, meter and pre-delay state all live in the render object between
// calls. The only value going back to the node is the meter, published through an atomic that
// reduction() reads. The knee constant is recomputed only when threshold, knee or ratio changes.
constexpr float MEIO_PI = 1.57079632679489661923f;
// Size of the pre-delay ring. It is a power of two so the read and write indices wrap with a mask,
// and the 6 ms delay must fit inside it: at a 48000 Hz rate that is 0.006 × 48000 = 288 frames.
constexpr int MAX_PRE_ATRASO = 1024;
// The target gain and envelope rate are recomputed once per block of this many frames, and the
// loop covers QUANTUM / DIVISAO blocks.
constexpr int DIVISAO = 32;

// Zero or below gives -1000 dB instead of -inf or NaN, so the differences taken later stay finite.
float paraDb(float linear) {
  return linear <= 0 ? -1000.0f : 20.0f * std::log10(linear);
}
float deDb(float db) {
  return std::pow(10.0f, 0.05f * db);
}

class CompressorRender final : public NoRender {
 public:
  CompressorRender()
      : NoRender(1, 1),
        limiar(-24, -100, 0, AutomationRate::k_rate),
        joelho(30, 0, 40, AutomationRate::k_rate),
        razao(12, 1, 20, AutomationRate::k_rate),
        ataque(0.003f, 0, 1, AutomationRate::k_rate),
        soltura(0.25f, 0, 1, AutomationRate::k_rate) {
    // The ring starts silent, so the first preAtraso_ output frames are zeros.
    std::memset(atraso_, 0, sizeof(atraso_));
    // One-pole coefficient for the meter's rise, with a time constant of 325 ms.
    meteringK_ = 1.0f - std::exp(-1.0f / (static_cast<float>(TAXA_DO_CONTEXTO) * 0.325f));
    preAtraso_ = static_cast<int>(0.006f * static_cast<float>(TAXA_DO_CONTEXTO));
    // Write leads read by preAtraso_ frames; that gap is the delay.
    escrita_ = preAtraso_;
  }

  void processar(const InfoQuantum&) override {
    Barramento& e = *entradas[0];
    Barramento& s = *saidas[0];
    const int nc = std::min(e.canais, 2);
    if (e.silencio) {
      // Counts silent frames; any non-silent quantum resets the count.
      silencio_ += QUANTUM;
      // After the pre-delay has emptied and a second of release, a silent input changes nothing
      // that can be heard.
      if (silencio_ > TAXA_DO_CONTEXTO) {
        // The meter is held at its last value while the output is silenced.
        reducao.store(medidor_, std::memory_order_relaxed);
        return s.silenciar(nc);
      }
    } else {
      silencio_ = 0;
    }
    s.usarProprio(nc);
    s.silencio = false;

    const float k = curva(limiar.valor, joelho.valor, razao.valor);
    const float ganhoMestre = std::pow(1.0f / saturar(1.0f, k), 0.6f);
    const float taxa = static_cast<float>(TAXA_DO_CONTEXTO);
    // Attack is floored at 1 ms so that 1 / quadrosAtaque stays finite.
    const float quadrosAtaque = std::max(0.001f, ataque.valor) * taxa;
    const float quadrosSoltura = soltura.valor * taxa;
    const float quadrosSat = 0.0025f * taxa;
    // The release length in frames is a quartic in x whose coefficients ka..ke are mixed from
    // these four points; at x = 0 it is about y1, because ka ≈ y1.
    const float y1 = quadrosSoltura * 0.09f, y2 = quadrosSoltura * 0.16f, y3 = quadrosSoltura * 0.42f,
                y4 = quadrosSoltura * 0.98f;
    const float ka = 0.9999999999999998f * y1 + 1.8432219684323923e-16f * y2 - 1.9373394351676423e-16f * y3 +
                     8.824516011816245e-18f * y4;
    const float kb =
        -1.5788320352845888f * y1 + 2.3305837032074286f * y2 - 0.9141194204840429f * y3 + 0.1623677525612032f * y4;
    const float kc =
        0.5334142869106424f * y1 - 1.272736789213631f * y2 + 0.9258856042207512f * y3 - 0.18656310191776226f * y4;
    const float kd =
        0.08783463138207234f * y1 - 0.1694162967925622f * y2 + 0.08588057951595272f * y3 - 0.00429891410546283f * y4;
    const float ke =
        -0.042416883008123074f * y1 + 0.1115693827987602f * y2 - 0.09764676325265872f * y3 + 0.028494263462021576f * y4;

    int f = 0;
    for (int d = 0; d < QUANTUM / DIVISAO; ++d) {
      // A NaN or infinite detector is reset to 1, which means no compression.
      if (!std::isfinite(detector_)) detector_ = 1;
      const float desejado = detector_;
      // Warped through the arcsine so that sin(MEIO_PI · ganho_) later gives back the detector's
      // value.
      const float desejadoEscalado = std::asin(desejado) / MEIO_PI;
      float taxaEnvelope;
      const bool soltando = desejadoEscalado > ganho_;
      float dif = paraDb(ganho_ / desejadoEscalado);
      if (soltando) {
        maxDifAtaque_ = -1;
        if (!std::isfinite(dif)) dif = -1;
        // Maps dif, clamped to [-12, 0] dB, onto x in [0, 3]: -12 gives 0 and 0 gives 3. deDb(5 /
        // quadros) is above 1, so the release multiplies the gain each frame, and it is capped at
        // 1 below.
        float x = 0.25f * (std::clamp(dif, -12.0f, 0.0f) + 12);
        float x2 = x * x, x3 = x2 * x, x4 = x2 * x2;
        float quadros = ka + kb * x + kc * x2 + kd * x3 + ke * x4;
        taxaEnvelope = deDb(5.0f / quadros);
      } else {
        if (!std::isfinite(dif)) dif = 1;
        // Attack follows the largest difference seen since the last release, which reset it to -1.
        if (maxDifAtaque_ == -1 || maxDifAtaque_ < dif) maxDifAtaque_ = dif;
        float efetiva = std::max(0.5f, maxDifAtaque_);
        // A rate below 1, so the gain moves a fraction of the way toward the target on each frame.
        taxaEnvelope = 1 - std::pow(0.25f / efetiva, 1 / quadrosAtaque);
      }
      for (int i = 0; i < DIVISAO; ++i, ++f) {
        float pico = 0;
        for (int c = 0; c < nc; ++c) {
          float v = e.dados[c][f];
          // The sample enters the ring now, but its undelayed peak drives the detector, so the
          // detector reacts ahead of the output.
          atraso_[c][escrita_] = v;
          pico = std::max(pico, std::fabs(v));
        }
        float moldado = saturar(pico, k);
        // Peaks at or below 0.0001 count as no attenuation, which avoids dividing by a tiny peak.
        float atenuacao = pico <= 0.0001f ? 1 : moldado / pico;
        float atenuacaoDb = std::max(2.0f, -paraDb(atenuacao));
        float taxaSat = deDb(atenuacaoDb / quadrosSat) - 1;
        // A deeper attenuation is taken at once (r = 1); recovery toward less attenuation happens
        // at taxaSat.
        float r = atenuacao > detector_ ? taxaSat : 1;
        detector_ += (atenuacao - detector_) * r;
        detector_ = std::min(1.0f, detector_);
        if (!std::isfinite(detector_)) detector_ = 1;
        if (taxaEnvelope < 1) {
          ganho_ += (desejadoEscalado - ganho_) * taxaEnvelope;
        } else {
          ganho_ = std::min(1.0f, ganho_ * taxaEnvelope);
        }
        float ganhoCurvado = std::sin(MEIO_PI * ganho_);
        float total = ganhoMestre * ganhoCurvado;
        // Meter in dB of the curved gain without make-up: it drops at once and rises through
        // meteringK_.
        float db = 20 * std::log10(ganhoCurvado);
        if (db < medidor_)
          medidor_ = db;
        else
          medidor_ += (db - medidor_) * meteringK_;
        // Output is the sample delayed by preAtraso_ frames, times the total gain.
        for (int c = 0; c < nc; ++c) s.dados[c][f] = atraso_[c][leitura_] * total;
        leitura_ = (leitura_ + 1) & (MAX_PRE_ATRASO - 1);
        escrita_ = (escrita_ + 1) & (MAX_PRE_ATRASO - 1);
      }
    }
    reducao.store(medidor_, std::memory_order_relaxed);
  }

  ParamRender limiar, joelho, razao, ataque, soltura;
  std::atomic<float> reducao{0};

 private:
  float joelhoCurva(float x, float k) const {
    // Linear below the threshold; above it, the curve bends toward limiarLinear_ + 1/k.
    if (x < limiarLinear_) return x;
    return limiarLinear_ + (1 - std::exp(-k * (x - limiarLinear_))) / k;
  }
  float inclinacao(float x, float k) const {
    if (x < limiarLinear_) return 1;
    // Slope in dB per dB, measured over a 0.1% step.
    float x2 = x * 1.001f;
    float xDb = paraDb(x), x2Db = paraDb(x2);
    float yDb = paraDb(joelhoCurva(x, k)), y2Db = paraDb(joelhoCurva(x2, k));
    return (y2Db - yDb) / (x2Db - xDb);
  }
  float saturar(float x, float k) const {
    // Past the end of the knee, the curve is a straight line in dB with slope 1/ratio, starting
    // from the knee's end point.
    if (x < limiarJoelho_) return joelhoCurva(x, k);
    float xDb = paraDb(x);
    return deDb(yLimiarJoelhoDb_ + inclinacao_ * (xDb - limiarJoelhoDb_));
  }
  // The knee's k, found so that the curve's slope at the end of the knee is 1 / ratio.
  float curva(float limiarDb, float joelhoDb, float razao) {
    // Cached: unchanged parameters return the last k without searching. The NaN initial values
    // make the first call search.
    if (limiarDb == limiarDb_ && joelhoDb == joelhoDb_ && razao == razao_) return k_;
    limiarDb_ = limiarDb, joelhoDb_ = joelhoDb, razao_ = razao;
    limiarLinear_ = deDb(limiarDb);
    inclinacao_ = 1 / razao;
    float x = deDb(limiarDb + joelhoDb);
    float minK = 0.1f, maxK = 10000, k = 5;
    // 15 geometric bisection steps between 0.1 and 10000. A larger k lowers the slope, so a slope
    // under the target lowers the upper bound.
    for (int i = 0; i < 15; ++i) {
      if (inclinacao(x, k) < inclinacao_)
        maxK = k;
      else
        minK = k;
      k = std::sqrt(minK * maxK);
    }
    limiarJoelho_ = deDb(limiarDb + joelhoDb);
    limiarJoelhoDb_ = paraDb(limiarJoelho_);
    yLimiarJoelhoDb_ = paraDb(joelhoCurva(limiarJoelho_, k));
    k_ = k;
    return k_;
  }

  float atraso_[2][MAX_PRE_ATRASO];
  int leitura_ = 0, escrita_ = 0, preAtraso_ = 0;
  float detector_ = 0, ganho_ = 1, medidor_ = 1, maxDifAtaque_ = -1, meteringK_ = 0;
  float limiarDb_ = NAN, joelhoDb_ = NAN, razao_ = NAN, limiarLinear_ = 1, inclinacao_ = 1, limiarJoelho_ = 1,
        limiarJoelhoDb_ = 0, yLimiarJoelhoDb_ = 0, k_ = 1;
  // Silent frames counted since the last audible input.
  double silencio_ = 0;
};

}  // namespace

DynamicsCompressorNode::DynamicsCompressorNode(Contexto& ctx)
    : AudioNode(ctx, std::make_shared<CompressorRender>(), 2, ChannelCountMode::clamped_max,
                ChannelInterpretation::speakers),
      threshold(novoParam(static_cast<CompressorRender&>(*render_).limiar, -24, -100, 0, AutomationRate::k_rate)),
      knee(novoParam(static_cast<CompressorRender&>(*render_).joelho, 30, 0, 40, AutomationRate::k_rate)),
      ratio(novoParam(static_cast<CompressorRender&>(*render_).razao, 12, 1, 20, AutomationRate::k_rate)),
      attack(novoParam(static_cast<CompressorRender&>(*render_).ataque, 0.003f, 0, 1, AutomationRate::k_rate)),
      release(novoParam(static_cast<CompressorRender&>(*render_).soltura, 0.25f, 0, 1, AutomationRate::k_rate)) {}

void DynamicsCompressorNode::validarCanais(int n, ChannelCountMode m, ChannelInterpretation) const {
  // The render handles at most two channels, so more than two channels or the max count mode are
  // rejected.
  if (n > 2 || m == ChannelCountMode::max) throw std::invalid_argument("o compressor aceita no máximo 2 canais");
}

float DynamicsCompressorNode::reduction() const {
  // Relaxed ordering is enough here, because the meter is a single value that is read on its own.
  return static_cast<CompressorRender&>(*render_).reducao.load(std::memory_order_relaxed);
}

}  // namespace k7
