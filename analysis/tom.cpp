#include "analysis/tom.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#include "audio/fft.h"

#include "analysis/comum.h"

namespace k7 {
using namespace analise_interno;

namespace {

// ---- key ----

constexpr const char* NOMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr int CAMELOT_MAIOR[12] = {8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};
constexpr int CAMELOT_MENOR[12] = {5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};
constexpr double MAIOR[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr double MENOR[12] = {6.33, 2.68, 3.52, 5.38, 2.6, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

constexpr int N_FFT = 8192;

double pearson(const std::array<double, 12>& a, const double* perfil, int t) {
  double ma = 0, mb = 0;
  for (int i = 0; i < 12; ++i) {
    ma += a[i];
    mb += perfil[(i - t + 12) % 12];
  }
  ma /= 12;
  mb /= 12;
  double num = 0, da = 0, db = 0;
  for (int i = 0; i < 12; ++i) {
    const double x = a[i] - ma, y = perfil[(i - t + 12) % 12] - mb;
    num += x * y;
    da += x * x;
    db += y * y;
  }
  double den = std::sqrt(da * db);
  if (den == 0) den = 1;
  return num / den;
}

}  // namespace

namespace {

std::array<double, 12> cromaK7(std::span<const float> x, double sr) {
  exigirEntrada(x, sr);
  const int fator = std::max(1, arredondarInt(sr / 11025));
  const double taxa = sr / fator;
  const std::size_t nr = x.size() / static_cast<std::size_t>(fator);
  // The track at about 11 kHz, averaged only where a frame reads it: the frames cover a few
  // minutes of any track, and a copy of the whole track at a quarter rate would cost a quarter
  // of its memory (450 MB for three hours).
  const auto reduzida = [&](std::size_t i) {
    double s = 0;
    for (int j = 0; j < fator; ++j) s += x[i * fator + j];
    return static_cast<float>(s / fator);
  };

  // Bin to note; no bin reaches below 90 Hz, so notes 36..41 only get strength from harmonics.
  std::array<int, N_FFT / 2> notaDoBin;
  notaDoBin.fill(-1);
  for (int k = 1; k < N_FFT / 2; ++k) {
    const double f = k * taxa / N_FFT;
    const int m = arredondarInt(69 + 12 * std::log2(f / 440));
    if (m >= 36 && m <= 108 && f > 90) notaDoBin[k] = m;
  }
  std::array<float, N_FFT> janela;
  for (int i = 0; i < N_FFT; ++i)
    janela[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / N_FFT));

  // About 300 frames however long the track, never less than half-overlapping.
  const long long hop =
      std::max<long long>(4096, static_cast<long long>(std::floor((static_cast<double>(nr) - N_FFT) / 300)));
  std::array<double, 12> croma{};
  // The program's shared plan, run on buffers of our own: executing a plan is thread-safe.
  const PlanosFft& planos = planosFft(N_FFT);
  const VetorFft entrada = vetorFft(N_FFT), re = vetorFft(N_FFT / 2 + 1), im = vetorFft(N_FFT / 2 + 1);
  for (std::size_t ini = 0; ini + N_FFT <= nr; ini += static_cast<std::size_t>(hop)) {
    for (int i = 0; i < N_FFT; ++i) entrada[i] = reduzida(ini + i) * janela[i];
    fftwf_execute_split_dft_r2c(planos.direto, entrada.get(), re.get(), im.get());
    std::array<float, 109> S{};
    for (int k = 1; k < N_FFT / 2; ++k) {
      const int m = notaDoBin[k];
      if (m < 0) continue;
      S[m] = std::max(S[m], std::sqrt(re[k] * re[k] + im[k] * im[k]));
    }
    std::array<double, 85> sal{};
    double tot = 0;
    for (int m = 36; m <= 84; ++m) {
      double v = S[m] + 0.6 * S[m + 12] + 0.45 * S[m + 19] + 0.35 * S[m + 24];
      v = std::max(0.0, v - 0.5 * S[m - 12] - 0.3 * S[m - 19]);
      sal[m] = v;
      tot += v;
    }
    if (!(tot > 0)) continue;
    for (int m = 36; m <= 84; ++m) croma[m % 12] += sal[m] / tot;
  }
  return croma;
}

Tom tomDoCroma(const std::array<double, 12>& croma) {
  double best = -2, second = -2;
  int tonica = 0;
  bool menor = false;
  for (int t = 0; t < 12; ++t)
    for (const bool mn : {false, true}) {
      const double r = pearson(croma, mn ? MENOR : MAIOR, t);
      if (r > best) {
        second = best;
        best = r;
        tonica = t;
        menor = mn;
      } else if (r > second) {
        second = r;
      }
    }
  Tom tom;
  tom.tonica = tonica;
  tom.menor = menor;
  tom.nome = std::string(NOMES[tonica]) + (menor ? "m" : "");
  tom.camelot = std::to_string(menor ? CAMELOT_MENOR[tonica] : CAMELOT_MAIOR[tonica]) + (menor ? "A" : "B");
  tom.confianca = std::clamp((best - second) * 5, 0.0, 1.0);
  return tom;
}

}  // namespace

Tom detectarTomK7(std::span<const float> x, double sr) {
  return tomDoCroma(cromaK7(x, sr));
}

std::optional<Tom> tomSeTonal(std::span<const float> x, double sr) {
  const auto croma = cromaK7(x, sr);
  double soma = 0, maior = 0;
  for (double v : croma) {
    soma += v;
    maior = std::max(maior, v);
  }
  // Music leans on a few pitch classes; noise and silence spread evenly or not at all.
  if (!(soma > 0) || maior / (soma / 12) < LIMIAR_TONAL) return std::nullopt;
  return tomDoCroma(croma);
}

std::optional<Tom> tomDoCamelot(std::string_view codigo) {
  if (codigo.size() < 2 || codigo.size() > 3) return std::nullopt;
  const char letra = codigo.back();
  if (letra != 'A' && letra != 'B') return std::nullopt;
  int n = 0;
  for (char c : codigo.substr(0, codigo.size() - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  const bool menor = letra == 'A';
  const int* tabela = menor ? CAMELOT_MENOR : CAMELOT_MAIOR;
  for (int t = 0; t < 12; ++t)
    if (tabela[t] == n) {
      Tom tom;
      tom.tonica = t;
      tom.menor = menor;
      tom.nome = std::string(NOMES[t]) + (menor ? "m" : "");
      tom.camelot = std::to_string(n) + letra;
      tom.confianca = 1;
      return tom;
    }
  return std::nullopt;
}

}  // namespace k7
