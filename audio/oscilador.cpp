// Oscillator: band-limited wavetables built the way the Web Audio API defines the built-in
// periodic waves (4096-point tables at 44.1 kHz, three ranges per octave, partials above the
// range's limit removed, normalised by the peak of the fullest table), read with linear
// interpolation and blended between the two ranges around the current frequency.

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "audio/fft.h"
#include "audio/nos.h"

namespace k7 {

namespace {

constexpr int TAMANHO = 4096;
constexpr int FAIXAS_POR_OITAVA = 3;
// Thirty-six ranges, each 400 cents wide; range r keeps about 2048 / 2^(r/3) partials.
constexpr int FAIXAS = 12 * FAIXAS_POR_OITAVA;  // log2(4096) octaves
constexpr float CENTS_POR_FAIXA = 1200.0f / FAIXAS_POR_OITAVA;
constexpr float NYQUIST = static_cast<float>(TAXA_DO_CONTEXTO / 2);
constexpr double PI = 3.14159265358979323846;
constexpr float FMAX = std::numeric_limits<float>::max();
// About 153600 cents: a detune this large alone scales the frequency up to the largest float, and
// the clamp in escolher then bounds it.
const float DETUNE_MAX = 1200.0f * std::log2(FMAX);

struct TabelaDeOnda {
  std::vector<std::vector<float>> faixas;  // fullest first
  // About 10.77 Hz (22050 / 2048), the fundamental whose 2048th harmonic lands on Nyquist; range
  // selection measures every frequency against it.
  float menorFundamental = NYQUIST / (TAMANHO / 2);
};

// Fills the sine-series coefficients b[n] of the waveform. For each range it keeps the bins up to
// that range's partial count and runs one inverse real FFT. Every range is scaled by the
// reciprocal of range 0's peak, so all ranges share one gain.
std::shared_ptr<const TabelaDeOnda> construir(OscillatorType tipo) {
  const int metade = TAMANHO / 2;
  std::vector<double> b(metade, 0.0);
  for (int n = 1; n < metade; ++n) {
    double fator = 2.0 / (n * PI);
    switch (tipo) {
      case OscillatorType::sine:
        b[n] = n == 1 ? 1 : 0;
        break;
      case OscillatorType::square:
        b[n] = (n & 1) ? 2 * fator : 0;
        break;
      case OscillatorType::sawtooth:
        b[n] = fator * ((n & 1) ? 1 : -1);
        break;
      case OscillatorType::triangle:
        // Only odd harmonics are kept. Bit 1 of n-1 gives the signs +, -, + for n = 1, 3, 5.
        b[n] = (n & 1) ? 8.0 / (PI * PI * n * n) * (((n - 1) >> 1) & 1 ? -1 : 1) : 0;
        break;
    }
  }
  auto t = std::make_shared<TabelaDeOnda>();
  const PlanosFft& p = planosFft(TAMANHO);
  auto re = vetorFft(metade + 1), im = vetorFft(metade + 1), x = vetorFft(TAMANHO);
  float escala = 1;
  for (int faixa = 0; faixa < FAIXAS; ++faixa) {
    // Range 0 keeps 2048 partials, range 1 about 1625 and range 3 exactly 1024; the float power is
    // truncated.
    auto parciais = static_cast<unsigned>(std::pow(2.0f, -(faixa * CENTS_POR_FAIXA) / 1200.0f) * metade);
    // The buffers are reused across ranges, so both halves are cleared before each range's bins
    // are set.
    std::fill(re.get(), re.get() + metade + 1, 0.0f);
    std::fill(im.get(), im.get() + metade + 1, 0.0f);
    // x[n] = sum b_k sin(2 pi k n / N): the inverse transform of -i b_k / 2 per bin.
    for (unsigned k = 1; k < std::min<unsigned>(metade, parciais + 1); ++k) im[k] = static_cast<float>(-b[k] / 2);
    fftwf_execute_split_dft_c2r(p.inverso, re.get(), im.get(), x.get());
    // Only the fullest table sets the scale; if its peak were zero, the scale would stay 1.
    if (faixa == 0) {
      float pico = 0;
      for (int i = 0; i < TAMANHO; ++i) pico = std::max(pico, std::fabs(x[i]));
      if (pico > 0) escala = 1 / pico;
    }
    std::vector<float> v(x.get(), x.get() + TAMANHO);
    for (float& s : v) s *= escala;
    t->faixas.push_back(std::move(v));
  }
  return t;
}

// Builds each waveform's table set once, on first request, and hands the same shared instance to
// every caller. The mutex makes concurrent first requests build it only once.
std::shared_ptr<const TabelaDeOnda> tabela(OscillatorType tipo) {
  static std::mutex trava;
  static std::shared_ptr<const TabelaDeOnda> feitas[4];
  std::lock_guard<std::mutex> g(trava);
  auto& t = feitas[static_cast<int>(tipo)];
  if (!t) t = construir(tipo);
  return t;
}

// Marks a start or stop frame that has not been scheduled.
constexpr std::uint64_t NUNCA = std::numeric_limits<std::uint64_t>::max();
// Turns seconds into the first frame at or after them. The 1e-6 slack keeps a product like
// 44100.0000001 from rounding up to 44101.
std::uint64_t quadroDe(double t) {
  return static_cast<std::uint64_t>(std::ceil(t * TAXA_DO_CONTEXTO - 1e-6));
}

class OsciladorRender final : public NoRender {
 public:
  // No inputs and one output; a sine at 440 Hz until a type is set.
  OsciladorRender()
      : NoRender(0, 1),
        frequencia(440, -NYQUIST, NYQUIST, AutomationRate::a_rate),
        detune(0, -DETUNE_MAX, DETUNE_MAX, AutomationRate::a_rate),
        onda(tabela(OscillatorType::sine)) {}

  void processar(const InfoQuantum& q) override {
    Barramento& s = *saidas[0];
    // Silent when unscheduled, when the quantum ends at or before the start, or when it begins at
    // or after the stop. With inicio = 200, quantum 0 is silent, and quantum 128 renders from
    // frame 200 on.
    if (inicio == NUNCA || q.quadro + QUANTUM <= inicio || q.quadro >= parada) return s.silenciar(1);
    // Zeroed first, so the frames skipped before the start or after the stop stay silent.
    s.zerarProprio(1);
    s.silencio = false;
    float* y = s.dados[0];
    const TabelaDeOnda& t = *onda;
    // Table points per hertz per frame: at 440 Hz the phase advances about 40.87 points each
    // frame.
    const double escalaTaxa = TAMANHO / TAXA_DO_CONTEXTO;
    // When both parameters are constant for the quantum, the tables are chosen once instead of
    // once per frame.
    const bool fixo = frequencia.constante && detune.constante;
    const float *baixo = nullptr, *alto = nullptr;
    float fatorTabela = 0;
    double incremento = 0;
    // Chooses the two neighbouring tables and the blend weight for frequency f. For 440 Hz the
    // ratio is about 40.87, log2 is about 5.35, and 5.35 times 3 plus 1 gives 17.06. Tables 17 and
    // 18 are then blended with weight 0.06 on table 18. A negative frequency picks tables by its
    // magnitude and runs the phase backwards.
    auto escolher = [&](float f) {
      f = std::clamp(f, -NYQUIST, NYQUIST);
      float af = std::fabs(f);
      // Zero gives ratio 0.5, which clamps to table 0, and the phase stands still.
      float razao = af > 0 ? af / t.menorFundamental : 0.5f;
      float faixa = std::clamp(1 + std::log2(razao) * 1200.0f / CENTS_POR_FAIXA, 0.0f, float(FAIXAS - 1));
      auto i1 = static_cast<unsigned>(faixa);
      // At the last range, both pointers name the same table.
      unsigned i2 = i1 < FAIXAS - 1 ? i1 + 1 : i1;
      baixo = t.faixas[i2].data();
      alto = t.faixas[i1].data();
      fatorTabela = faixa - static_cast<float>(i1);
      incremento = f * escalaTaxa;
    };
    // Detune is in cents: 1200 doubles the frequency and -1200 halves it.
    if (fixo) escolher(frequencia.valor * std::pow(2.0f, detune.valor / 1200.0f));
    for (int k = 0; k < QUANTUM; ++k) {
      std::uint64_t f = q.quadro + k;
      if (f < inicio) continue;
      if (f >= parada) break;
      if (!fixo) escolher(frequencia[k] * std::pow(2.0f, detune[k] / 1200.0f));
      auto i = static_cast<int>(fase);
      float fr = static_cast<float>(fase - i);
      // The table length is a power of two, so the mask wraps index 4095 to 0.
      int j = (i + 1) & (TAMANHO - 1);
      float amostraBaixa = (1 - fr) * baixo[i] + fr * baixo[j];
      float amostraAlta = (1 - fr) * alto[i] + fr * alto[j];
      y[k] = (1 - fatorTabela) * amostraAlta + fatorTabela * amostraBaixa;
      fase += incremento;
      // Wraps the phase into [0, 4096) in either direction; a phase of -0.5 becomes 4095.5.
      fase -= std::floor(fase / TAMANHO) * TAMANHO;
      if (fase >= TAMANHO) fase = 0;  // a tiny negative phase (a falling one) rounds up to TAMANHO
    }
  }

  ParamRender frequencia, detune;
  std::shared_ptr<const TabelaDeOnda> onda;
  // Set by the audio-thread commands that start and stop queue.
  std::uint64_t inicio = NUNCA, parada = NUNCA;

 private:
  // The read position in table points, carried across quanta.
  double fase = 0;
};

}  // namespace

// Each public parameter is made through novoParam against the matching render parameter, with the
// same default, range and rate as the render side.
OscillatorNode::OscillatorNode(Contexto& ctx)
    : AudioNode(ctx, std::make_shared<OsciladorRender>(), 2, ChannelCountMode::max, ChannelInterpretation::speakers),
      frequency(novoParam(static_cast<OsciladorRender&>(*render_).frequencia, 440, -NYQUIST, NYQUIST,
                          AutomationRate::a_rate)),
      detune(novoParam(static_cast<OsciladorRender&>(*render_).detune, 0, -DETUNE_MAX, DETUNE_MAX,
                       AutomationRate::a_rate)) {}

// The table is fetched, and built if needed, on the calling thread. The swap leaves the previous
// table in the command's capture, so it is released where the command is destroyed.
void OscillatorNode::type(OscillatorType t) {
  tipo_ = t;
  auto* r = static_cast<OsciladorRender*>(render_.get());
  noAudio([r, o = tabela(t)]() mutable { std::swap(r->onda, o); });
}

// Allowed only once; the negated comparison also rejects NaN.
void OscillatorNode::start(double when) {
  if (iniciado_) throw std::logic_error("start já foi chamado");
  if (!(when >= 0)) throw std::invalid_argument("tempo de início inválido");
  iniciado_ = true;
  auto* r = static_cast<OsciladorRender*>(render_.get());
  noAudio([r, w = quadroDe(when)] { r->inicio = w; });
}

// May be called again; each call replaces the stop frame.
void OscillatorNode::stop(double when) {
  if (!iniciado_) throw std::logic_error("stop antes de start");
  if (!(when >= 0)) throw std::invalid_argument("tempo de parada inválido");
  auto* r = static_cast<OsciladorRender*>(render_.get());
  noAudio([r, w = quadroDe(when)] { r->parada = w; });
}

}  // namespace k7
