// Convolver: zero-latency partitioned FFT convolution in two uniform stages. The first 2048
// frames of the response run in partitions of one quantum (FFT 256) so nothing is delayed; the
// rest runs in partitions of 2048 frames (FFT 4096), whose result for one block is only needed a
// block later, which keeps the cost per sample low. Everything (spectra of the response, the
// delay lines of input spectra) is prepared on the UI thread when the response is set.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/fft.h"
#include "audio/nos.h"

namespace k7 {

namespace {

constexpr int CABECA = 2048;  // response frames covered by the quantum-sized stage
constexpr int BLOCO_B = 2048;

int arredondar8(int n) {
  return (n + 7) & ~7;
}

// One uniformly partitioned stage: block B, FFT 2B, P partitions.
struct Estagio {
  int B = 0, N = 0, bins = 0, passo = 0, P = 0;
  const PlanosFft* fft = nullptr;
  VetorFft hRe[2], hIm[2];      // response spectra per response channel, P x passo
  VetorFft fdlRe[2], fdlIm[2];  // input spectra per input channel, P x passo (ring)
  VetorFft entrada[2];          // last 2B input frames per input channel
  VetorFft saida[2];            // last computed B output frames per output channel
  VetorFft accRe, accIm, tempo;
  int atual = 0;  // ring slot of the newest input spectrum
  int cheio = 0;  // frames of the current block already in `entrada` (large stage)

  void preparar(int b, const std::vector<const float*>& ir, std::size_t comprimento, std::size_t inicio,
                std::size_t fim, float escala) {
    B = b, N = 2 * b, bins = b + 1, passo = arredondar8(bins);
    P = static_cast<int>((fim - inicio + B - 1) / B);
    fft = &planosFft(N);
    auto x = vetorFft(N);
    for (std::size_t c = 0; c < ir.size(); ++c) {
      hRe[c] = vetorFft(static_cast<std::size_t>(P) * passo);
      hIm[c] = vetorFft(static_cast<std::size_t>(P) * passo);
      for (int p = 0; p < P; ++p) {
        std::fill(x.get(), x.get() + N, 0.0f);
        for (int i = 0; i < B; ++i) {
          std::size_t k = inicio + static_cast<std::size_t>(p) * B + i;
          // The inverse transform is unnormalised: 1/N goes into the response.
          if (k < fim && k < comprimento) x[i] = ir[c][k] * escala / static_cast<float>(N);
        }
        fftwf_execute_split_dft_r2c(fft->direto, x.get(), hRe[c].get() + p * passo, hIm[c].get() + p * passo);
      }
    }
    for (int c = 0; c < 2; ++c) {
      fdlRe[c] = vetorFft(static_cast<std::size_t>(P) * passo);
      fdlIm[c] = vetorFft(static_cast<std::size_t>(P) * passo);
      entrada[c] = vetorFft(N);
      saida[c] = vetorFft(B);
    }
    accRe = vetorFft(passo), accIm = vetorFft(passo), tempo = vetorFft(N);
  }

  // Transforms the input window of channel c into the newest ring slot.
  void transformar(int c) {
    fftwf_execute_split_dft_r2c(fft->direto, entrada[c].get(), fdlRe[c].get() + atual * passo,
                                fdlIm[c].get() + atual * passo);
  }

  // Output block for output channel `oc`, from input channel `ic` and response channel `hc`.
  void convolver(int ic, int hc, float* destino) {
    float* __restrict ar = accRe.get();
    float* __restrict ai = accIm.get();
    std::memset(ar, 0, sizeof(float) * passo);
    std::memset(ai, 0, sizeof(float) * passo);
    for (int p = 0; p < P; ++p) {
      int s = atual - p;
      if (s < 0) s += P;
      const float* __restrict xr = fdlRe[ic].get() + s * passo;
      const float* __restrict xi = fdlIm[ic].get() + s * passo;
      const float* __restrict hr = hRe[hc].get() + p * passo;
      const float* __restrict hi = hIm[hc].get() + p * passo;
      for (int k = 0; k < passo; ++k) {
        ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
        ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
      }
    }
    fftwf_execute_split_dft_c2r(fft->inverso, ar, ai, tempo.get());
    std::memcpy(destino, tempo.get() + B, sizeof(float) * B);
  }
};

struct Nucleo {
  int canaisIR = 1;
  std::size_t comprimento = 0;
  Estagio a, b;
  bool temB = false;
};

std::atomic<int> proximaFase{0};

class ConvolverRender final : public NoRender {
 public:
  ConvolverRender() : NoRender(1, 1), fase_(proximaFase.fetch_add(1) % (BLOCO_B / QUANTUM)) {}

  void processar(const InfoQuantum&) override {
    Barramento& e = *entradas[0];
    Barramento& s = *saidas[0];
    if (!nucleo) return s.silenciar(std::min(e.canais, 2));
    Nucleo& n = *nucleo;
    const int nIn = std::min(e.canais, 2);
    const int nOut = (nIn == 1 && n.canaisIR == 1) ? 1 : 2;
    if (e.silencio) {
      silencio_ += QUANTUM;
      // Once the response has rung out every buffer holds silence: nothing to compute.
      if (silencio_ > n.comprimento + 3 * BLOCO_B) return s.silenciar(nOut);
    } else {
      silencio_ = 0;
    }
    s.usarProprio(nOut);
    s.silencio = false;
    const int nFdl = nOut;  // a mono input feeding two outputs runs through both lines
    Estagio& a = n.a;
    a.atual = (a.atual + 1) % a.P;
    for (int c = 0; c < nFdl; ++c) {
      const float* x = e.dados[std::min(c, nIn - 1)];
      float* w = a.entrada[c].get();
      std::memmove(w, w + QUANTUM, sizeof(float) * QUANTUM);
      std::memcpy(w + QUANTUM, x, sizeof(float) * QUANTUM);
      a.transformar(c);
    }
    for (int oc = 0; oc < nOut; ++oc) a.convolver(std::min(oc, nFdl - 1), std::min(oc, n.canaisIR - 1), s.dados[oc]);
    if (!n.temB) return;
    Estagio& b = n.b;
    for (int oc = 0; oc < nOut; ++oc) {
      const float* y = b.saida[oc].get() + b.cheio;
      for (int k = 0; k < QUANTUM; ++k) s.dados[oc][k] += y[k];
    }
    for (int c = 0; c < nFdl; ++c)
      std::memcpy(b.entrada[c].get() + b.B + b.cheio, e.dados[std::min(c, nIn - 1)], sizeof(float) * QUANTUM);
    b.cheio += QUANTUM;
    if (b.cheio == b.B) {
      b.cheio = 0;
      b.atual = (b.atual + 1) % b.P;
      for (int c = 0; c < nFdl; ++c) {
        b.transformar(c);
        float* w = b.entrada[c].get();
        std::memcpy(w, w + b.B, sizeof(float) * b.B);
      }
      for (int oc = 0; oc < nOut; ++oc)
        b.convolver(std::min(oc, nFdl - 1), std::min(oc, n.canaisIR - 1), b.saida[oc].get());
    }
  }

  std::unique_ptr<Nucleo> nucleo;
  int fase() const { return fase_; }

 private:
  int fase_;
  std::size_t silencio_ = 1u << 30;
};

// The Web Audio normalisation: the response's RMS power over all channels, scaled to the
// reference level (-58 dB, the reference browser's constant) at 44.1 kHz.
float escalaDeNormalizacao(const AudioBuffer& b) {
  double potencia = 0;
  for (auto& c : b.canais)
    for (float v : c) potencia += static_cast<double>(v) * v;
  potencia = std::sqrt(potencia / (static_cast<double>(b.numberOfChannels()) * b.length()));
  const double MIN = 0.000125;
  if (!std::isfinite(potencia) || potencia < MIN) potencia = MIN;
  double escala = std::pow(10.0, -58.0 / 20.0) / potencia;
  escala *= 44100.0 / b.sampleRate;
  return static_cast<float>(escala);
}

}  // namespace

ConvolverNode::ConvolverNode(Contexto& ctx)
    : AudioNode(ctx, std::make_shared<ConvolverRender>(), 2, ChannelCountMode::clamped_max,
                ChannelInterpretation::speakers) {}

void ConvolverNode::validarCanais(int n, ChannelCountMode m, ChannelInterpretation) const {
  if (n > 2 || m == ChannelCountMode::max) throw std::invalid_argument("o convolver aceita no máximo 2 canais");
}

void ConvolverNode::buffer(std::shared_ptr<const AudioBuffer> buf) {
  auto* r = static_cast<ConvolverRender*>(render_.get());
  std::unique_ptr<Nucleo> n;
  if (buf) {
    if (buf->numberOfChannels() < 1 || buf->numberOfChannels() > 2)
      throw std::invalid_argument("a resposta do convolver tem 1 ou 2 canais");
    if (buf->sampleRate != Contexto::TAXA) throw std::invalid_argument("a resposta deve estar a 44 100 Hz");
    if (buf->length() == 0) throw std::invalid_argument("resposta vazia");
    for (auto& c : buf->canais)
      if (c.size() != buf->length()) throw std::invalid_argument("canais da resposta com tamanhos diferentes");
    n = std::make_unique<Nucleo>();
    n->canaisIR = buf->numberOfChannels();
    n->comprimento = buf->length();
    float escala = normalize ? escalaDeNormalizacao(*buf) : 1.0f;
    std::vector<const float*> ir;
    for (auto& c : buf->canais) ir.push_back(c.data());
    std::size_t cabeca = std::min<std::size_t>(n->comprimento, CABECA);
    n->a.preparar(QUANTUM, ir, n->comprimento, 0, cabeca, escala);
    if (n->comprimento > CABECA) {
      n->temB = true;
      n->b.preparar(BLOCO_B, ir, n->comprimento, CABECA, n->comprimento, escala);
      // Convolvers start their large blocks at different quanta, so their heavy quanta do not
      // all fall together.
      n->b.cheio = r->fase() * QUANTUM;
    }
  }
  buffer_ = std::move(buf);
  noAudio([r, n = std::move(n)]() mutable { std::swap(r->nucleo, n); });
}

}  // namespace k7
