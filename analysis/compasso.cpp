#include "analysis/compasso.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/fft.h"

#include "analysis/comum.h"

namespace k7 {
using namespace analise_interno;

namespace {

constexpr std::size_t HOP = 512;
constexpr int N_FFT = 2048;  // at about 5.5 kHz: 0.37 s, a beat at 160 BPM, 2.7 Hz a bin

// The strongest rise within a frame of the beat: the detector's grid sits within a fraction of
// a frame of the onset, and a kick's rise may straddle two frames.
double naBatida(const std::vector<float>& v, double quadro) {
  const auto c = static_cast<long long>(std::llround(quadro));
  double m = 0;
  for (long long i = c - 1; i <= c + 1; ++i)
    if (i >= 0 && i < static_cast<long long>(v.size())) m = std::max(m, static_cast<double>(v[static_cast<std::size_t>(i)]));
  return m;
}

// The four beat classes' means as how far each stands out from the others; a feature that
// barely differs between the classes (kicks on every beat) says nothing and scores near 0.
// `piso` is the smallest spread that counts as a difference for a feature whose mean may be 0
// (the harmony of a track that never changes chord would otherwise turn rounding into scores).
std::array<double, 4> destaque(const std::array<double, 4>& soma, const std::array<int, 4>& n, double piso = 0) {
  std::array<double, 4> m{};
  double media = 0;
  for (int c = 0; c < 4; ++c) {
    m[c] = n[c] ? soma[c] / n[c] : 0;
    media += m[c] / 4;
  }
  double var = 0;
  for (double v : m) var += (v - media) * (v - media) / 4;
  const double escala = std::sqrt(var) + 0.05 * std::abs(media) + piso + 1e-12;
  for (double& v : m) v = (v - media) / escala;
  return m;
}

}  // namespace

CompassoDetectado detectarCompasso(std::span<const float> x, double sr, double bpm, double primeiraBatida,
                                   const AtaquesPorBanda& bandas) {
  exigirEntrada(x, sr);
  if (!(bpm > 0) || !std::isfinite(bpm) || !std::isfinite(primeiraBatida)) return {};
  const double periodo = 60 / bpm * sr;
  const auto nBatidas = static_cast<long long>(std::floor((static_cast<double>(x.size()) - primeiraBatida) / periodo));
  if (nBatidas < 8) return {};

  const int fator = std::max(1, arredondarInt(sr / 5512.5));
  const double taxa = sr / fator;
  // Pitch class of each bin from 55 Hz to 1.76 kHz; the bass register (below 260 Hz) is kept
  // apart as well, since a chord's root moves on the bar more surely than its upper voices.
  std::array<int, N_FFT / 2> classe;
  std::array<bool, N_FFT / 2> grave;
  for (int k = 0; k < N_FFT / 2; ++k) {
    const double f = k * taxa / N_FFT;
    classe[k] = -1;
    grave[k] = f < 260;
    if (f < 55 || f > 1760) continue;
    classe[k] = ((arredondarInt(69 + 12 * std::log2(f / 440)) % 12) + 12) % 12;
  }
  std::array<float, N_FFT> janela;
  for (int i = 0; i < N_FFT; ++i)
    janela[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / N_FFT));
  const PlanosFft& planos = planosFft(N_FFT);
  const VetorFft entrada = vetorFft(N_FFT), re = vetorFft(N_FFT / 2 + 1), im = vetorFft(N_FFT / 2 + 1);

  std::array<double, 4> somaGrave{}, somaAguda{}, somaMudanca{};
  std::array<int, 4> nAtaque{}, nMudanca{};
  std::array<double, 24> anterior{};
  bool temAnterior = false;
  for (long long k = 0; k < nBatidas; ++k) {
    const double inicio = primeiraBatida + static_cast<double>(k) * periodo;
    const int c = static_cast<int>(k % 4);
    const double quadro = inicio / HOP;
    somaGrave[c] += naBatida(bandas.grave, quadro);
    somaAguda[c] += naBatida(bandas.agudo, quadro);
    ++nAtaque[c];

    // The harmony over the beat: one window centred on it, decimated by plain averaging.
    const auto centro = static_cast<long long>((inicio + periodo / 2) / fator);
    const long long ini = centro - N_FFT / 2;
    for (int i = 0; i < N_FFT; ++i) {
      const long long r = ini + i;
      double s = 0;
      if (r >= 0 && static_cast<std::size_t>((r + 1) * fator) <= x.size())
        for (int j = 0; j < fator; ++j) s += x[static_cast<std::size_t>(r * fator + j)];
      entrada[i] = static_cast<float>(s / fator) * janela[i];
    }
    fftwf_execute_split_dft_r2c(planos.direto, entrada.get(), re.get(), im.get());
    std::array<double, 24> croma{};
    for (int b = 1; b < N_FFT / 2; ++b) {
      if (classe[b] < 0) continue;
      const double mag = std::sqrt(static_cast<double>(re[b]) * re[b] + static_cast<double>(im[b]) * im[b]);
      croma[classe[b]] += mag;
      if (grave[b]) croma[12 + classe[b]] += mag;
    }
    double norma = 0;
    for (double v : croma) norma += v * v;
    norma = std::sqrt(norma);
    if (norma > 0) {
      for (double& v : croma) v /= norma;
      if (temAnterior) {
        double cosseno = 0;
        for (int i = 0; i < 24; ++i) cosseno += croma[i] * anterior[i];
        somaMudanca[c] += 1 - cosseno;
        ++nMudanca[c];
      }
      anterior = croma;
      temAnterior = true;
    } else {
      temAnterior = false;
    }
  }

  const auto g = destaque(somaGrave, nAtaque), a = destaque(somaAguda, nAtaque), h = destaque(somaMudanca, nMudanca, 0.02);
  std::array<double, 4> nota{};
  for (int c = 0; c < 4; ++c) nota[c] = h[c] + g[c] - 0.5 * a[c];
  int melhor = 0;
  for (int c = 1; c < 4; ++c)
    if (nota[c] > nota[melhor]) melhor = c;
  // Nothing tells the beats of the bar apart (a kick on every beat and no change of harmony):
  // the earliest beat is the bar's first, as a DJ counts from where the music starts.
  if (nota[melhor] - nota[0] < 0.3) melhor = 0;
  double segunda = -1e300;
  for (int c = 0; c < 4; ++c)
    if (c != melhor) segunda = std::max(segunda, nota[c]);
  CompassoDetectado r;
  r.batida = melhor;
  r.confianca = std::clamp((nota[melhor] - segunda) / 2, 0.0, 1.0);
  return r;
}

}  // namespace k7
