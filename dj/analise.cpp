/*
 * Analyses a mono track for the DJ view: key, energy with sections, and waveform tables at several
 * resolutions. Each public function starts with exigirEntrada, so a sample rate below 8000 Hz, or
 * any NaN or infinite sample, throws invalid_argument before any work is done. Key detection
 * averages the track down to about 11025 Hz, folds per-frame note salience into a 12-bin chroma
 * vector and correlates it with rotated major and minor profiles. analisarFaixa runs tempo
 * detection first, because its BPM and first beat set the phrase grid used by energiaESecoes.
 */
#include "dj/analise.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#include "analysis/tempo.h"
#include "audio/fft.h"

namespace k7 {
namespace {

// Halves upward, as every rounding in the analysis.
double arredondar(double v) {
  // Rounds half up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
  return std::floor(v + 0.5);
}
int arredondarInt(double v) {
  return static_cast<int>(arredondar(v));
}
std::uint8_t u8(double v) {
  return static_cast<std::uint8_t>(arredondar(v));
}

void exigirEntrada(std::span<const float> x, double sr) {
  // Written as a negated comparison too, so a NaN rate also fails here.
  if (!std::isfinite(sr) || sr < 8000)
    throw std::invalid_argument("taxa de amostragem inválida: " + std::to_string(sr));
  // Bit test instead of std::isfinite so the loop vectorises: a whole track costs a few ms.
  std::uint32_t ruim = 0;
  for (const float v : x) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    // A float whose exponent bits are all ones is NaN or infinite. OR-ing the flags in avoids a
    // branch inside the loop.
    ruim |= static_cast<std::uint32_t>((b & 0x7f800000u) == 0x7f800000u);
  }
  if (ruim) throw std::invalid_argument("áudio com amostras inválidas (NaN ou infinito)");
}

// ---- key ----

constexpr const char* NOMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr int CAMELOT_MAIOR[12] = {8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};
constexpr int CAMELOT_MENOR[12] = {5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};
// Weight of each semitone above the tonic. pearson rotates these weights to try every tonic.
constexpr double MAIOR[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr double MENOR[12] = {6.33, 2.68, 3.52, 5.38, 2.6, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

constexpr int N_FFT = 8192;

// Rotates the profile so that chroma bin t meets perfil[0]; with t = 2 (D), a[2] is compared with
// the profile's tonic weight. If either side has zero variance, num is 0 too, so the result is 0,
// not a division by zero.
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

// ---- waveforms ----

struct Ponto {
  float pico, gr, me, ag;
};

}  // namespace

Tom detectarTomK7(std::span<const float> x, double sr) {
  exigirEntrada(x, sr);
  // 44100 Hz gives a factor of 4 and 11025 Hz, and 48000 Hz gives 4 and 12000 Hz. An 8000 Hz input
  // rounds to 1, so it is kept as is.
  const int fator = std::max(1, arredondarInt(sr / 11025));
  const double taxa = sr / fator;
  // Trailing samples that do not fill a whole group are dropped.
  const std::size_t nr = x.size() / static_cast<std::size_t>(fator);
  std::vector<float> red(nr);
  for (std::size_t i = 0; i < nr; ++i) {
    double s = 0;
    for (int j = 0; j < fator; ++j) s += x[i * fator + j];
    red[i] = static_cast<float>(s / fator);
  }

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
  // With fewer than N_FFT reduced samples, no frame runs and the chroma stays zero. Every
  // correlation is then 0, so the result is C major with confidence 0.
  for (std::size_t ini = 0; ini + N_FFT <= nr; ini += static_cast<std::size_t>(hop)) {
    for (int i = 0; i < N_FFT; ++i) entrada[i] = red[ini + i] * janela[i];
    fftwf_execute_split_dft_r2c(planos.direto, entrada.get(), re.get(), im.get());
    std::array<float, 109> S{};
    for (int k = 1; k < N_FFT / 2; ++k) {
      const int m = notaDoBin[k];
      if (m < 0) continue;
      // Each note keeps the strongest bin that maps to it, not the sum over its bins.
      S[m] = std::max(S[m], std::sqrt(re[k] * re[k] + im[k] * im[k]));
    }
    std::array<double, 85> sal{};
    double tot = 0;
    for (int m = 36; m <= 84; ++m) {
      // Adds the octave, the octave plus fifth and two octaves above as support. It then subtracts
      // the octave and octave-minus-fifth below, so a note that is only a harmonic of a lower one
      // loses weight. S has 109 entries so that m + 24 reaches note 108.
      double v = S[m] + 0.6 * S[m + 12] + 0.45 * S[m + 19] + 0.35 * S[m + 24];
      v = std::max(0.0, v - 0.5 * S[m - 12] - 0.3 * S[m - 19]);
      sal[m] = v;
      tot += v;
    }
    if (!(tot > 0)) continue;
    // Each frame is normalised to a total of 1, so loud passages do not outweigh quiet ones in the
    // chroma.
    for (int m = 36; m <= 84; ++m) croma[m % 12] += sal[m] / tot;
  }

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

EnergiaESecoes energiaESecoes(std::span<const float> x, double sr, double bpm, double primeiroMs) {
  exigirEntrada(x, sr);
  EnergiaESecoes r;
  // Blocks of 50 ms, which is 2205 samples at 44100 Hz. The 8000 Hz floor keeps bl at 400 or more,
  // so it is never zero.
  const auto bl = static_cast<std::size_t>(std::floor(sr * 0.05));
  const std::size_t nb = x.size() / bl;
  // A tempo that is not a positive number has no phrases to walk.
  if (nb == 0 || !(bpm > 0) || !std::isfinite(bpm)) return r;
  if (!std::isfinite(primeiroMs)) primeiroMs = 0;

  // Coefficient of a one-pole low-pass at 4000 Hz. agudo measures what is left above it.
  const double a = 1 - std::exp(-2 * std::numbers::pi * 4000 / sr);
  std::vector<double> rms(nb), agudo(nb);
  double lp = 0;
  for (std::size_t b = 0; b < nb; ++b) {
    double sv = 0, sa = 0;
    for (std::size_t j = 0; j < bl; ++j) {
      const double v = x[b * bl + j];
      lp += a * (v - lp);
      const double h = v - lp;
      sv += v * v;
      sa += h * h;
    }
    rms[b] = std::sqrt(sv / static_cast<double>(bl));
    agudo[b] = std::sqrt(sa / static_cast<double>(bl));
  }
  const auto dB = [](double v) { return 20 * std::log10(v + 1e-9); };

  // The upper quartile, so intros and breaks do not pull the full level down.
  std::vector<double> ordem = rms;
  std::sort(ordem.begin(), ordem.end(), std::greater<>());
  // Index floor(nb / 4) of the descending sort: with 10 blocks it is the third-loudest block.
  const double cheio = dB(ordem[static_cast<std::size_t>(std::floor(static_cast<double>(nb) * 0.25))]);

  int ataques = 0;
  double anterior = 0;
  for (std::size_t b = 1; b < nb; ++b) {
    const double nivel = dB(rms[b]);
    // An attack is a rise of more than 3 dB over the previous block, counted only within 15 dB of
    // the full level.
    if (nivel - dB(anterior) > 3 && nivel > cheio - 15) ++ataques;
    anterior = rms[b];
  }
  // Attacks per second divided by eighth notes per second. At 120 BPM there are 4 eighths a
  // second, so one attack per eighth gives 1.
  const double densidade = ataques / (static_cast<double>(nb) * 0.05) / (bpm / 60 * 2);
  double somaAgudo = 0, somaRms = 0;
  for (std::size_t b = 0; b < nb; ++b) {
    somaAgudo += agudo[b];
    somaRms += rms[b];
  }
  const double brilho = somaAgudo / (somaRms == 0 ? 1 : somaRms);
  const auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
  // The weights sum to 1, so nota lies in 0..1. For example, 0.5 gives 1 + 4.5 = 5.5, which rounds
  // to energy 6.
  const double nota =
      0.4 * c((cheio + 20) / 14) + 0.3 * c(densidade) + 0.15 * c(brilho * 2.5) + 0.15 * c((bpm - 100) / 40);
  r.energia = std::clamp(arredondarInt(1 + 9 * nota), 1, 10);

  // Sections on 8-bar phrases of the grid; a last phrase needs at least half its length.
  const double fraseS = 32 * 60 / bpm;
  const double t0 = primeiroMs / 1000;
  const double duracao = static_cast<double>(x.size()) / sr;
  std::vector<double> nivel, tempo;
  for (std::size_t k = 0;; ++k) {
    const double t = t0 + static_cast<double>(k) * fraseS;
    // A phrase is kept only if its midpoint falls before the end. For 100 s of audio and 15 s
    // phrases, the phrase at 90 s is kept (its midpoint is 97.5 s) and the loop stops at 105 s.
    if (!(t + fraseS / 2 < duracao)) break;
    const auto bloco = [&](double s) {
      // Clamped to nb, so a partial last phrase averages only the blocks that exist.
      return static_cast<std::size_t>(std::clamp(std::floor(s / 0.05), 0.0, static_cast<double>(nb)));
    };
    const std::size_t b0 = bloco(t), b1 = bloco(t + fraseS);
    double s = 0;
    for (std::size_t b = b0; b < b1; ++b) s += rms[b] * rms[b];
    // The max with 1 avoids dividing by zero when a phrase covers no block.
    nivel.push_back(dB(std::sqrt(s / static_cast<double>(std::max<std::size_t>(1, b1 > b0 ? b1 - b0 : 0)))));
    tempo.push_back(t * 1000);
  }
  r.secoes.push_back({t0 * 1000, "Intro"});
  const double topo = nivel.empty() ? 0 : *std::max_element(nivel.begin(), nivel.end());
  // At most 8 sections, the Intro included. Level changes under 2.5 dB between phrases are
  // ignored.
  for (std::size_t i = 1; i < nivel.size() && r.secoes.size() < 8; ++i) {
    const double d = nivel[i] - nivel[i - 1];
    if (std::abs(d) < 2.5) continue;
    const char* nome;
    if (d < 0)
      nome = (i + 1 == nivel.size() || nivel[i] < topo - 12) ? "Outro" : "Break";
    else
      nome = nivel[i] > topo - 2 ? "Drop" : "Subida";
    r.secoes.push_back({tempo[i], nome});
  }
  return r;
}

Ondas ondasCdj(std::span<const float> x, double sr) {
  exigirEntrada(x, sr);
  const std::size_t len = x.size();
  // 150 detail points per second, so a 3-minute track gives 27000. Anything shorter than one
  // point's worth gives a single point.
  const std::size_t D =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(static_cast<double>(len) / sr * 150)));
  const double aLo = 1 - std::exp(-2 * std::numbers::pi * 200 / sr);
  const double aHp = 1 - std::exp(-2 * std::numbers::pi * 3000 / sr);

  // One pass over the samples; everything after works on the detail points.
  std::vector<Ponto> pts(D);
  // The maxima start above zero, so silent audio scales to zeros instead of dividing by zero.
  double lo = 0, hp = 0, maxP = 1e-9, maxGr = 1e-9, maxMe = 1e-9, maxAg = 1e-9;
  for (std::size_t p = 0; p < D; ++p) {
    const std::size_t i0 = p * len / D, i1 = std::min(len, (p + 1) * len / D);
    double pico = 0, sg = 0, sm = 0, sa = 0;
    for (std::size_t i = i0; i < i1; ++i) {
      const double s = x[i];
      lo += aLo * (s - lo);
      hp += aHp * (s - hp);
      // grave is below 200 Hz, alto is above 3000 Hz, and medio is the remainder, so the three
      // bands add back up to s.
      const double grave = lo, alto = s - hp, medio = s - grave - alto;
      pico = std::max(pico, std::abs(s));
      sg += grave * grave;
      sm += medio * medio;
      sa += alto * alto;
    }
    const double n = static_cast<double>(std::max<std::size_t>(1, i1 - i0));
    Ponto& pt = pts[p];
    pt = {static_cast<float>(pico), static_cast<float>(std::sqrt(sg / n)), static_cast<float>(std::sqrt(sm / n)),
          static_cast<float>(std::sqrt(sa / n))};
    maxP = std::max(maxP, pico);
    maxGr = std::max<double>(maxGr, pt.gr);
    maxMe = std::max<double>(maxMe, pt.me);
    maxAg = std::max<double>(maxAg, pt.ag);
  }
  const double maxB = std::max({maxGr, maxMe, maxAg});
  // Scales each peak against the track's loudest peak onto 0..31.
  const auto h31 = [&](double v) { return u8(v / maxP * 31); };

  Ondas o;
  o.detalhe.h.resize(D);
  o.detalhe.w.resize(D);
  o.cor.resize(D);
  for (std::size_t p = 0; p < D; ++p) {
    const Ponto& pt = pts[p];
    double soma = static_cast<double>(pt.gr) + pt.me + pt.ag;
    if (soma == 0) soma = 1e-9;
    o.detalhe.h[p] = h31(pt.pico);
    // The treble's share of the band energy, on a 0..7 scale.
    o.detalhe.w[p] = u8(pt.ag / soma * 7);
    // All bands are divided by one shared maximum, so their balance survives, unlike scaling each
    // band by its own maximum.
    o.cor[p] = {u8(pt.gr / maxB * 7), u8(pt.me / maxB * 7), u8(pt.ag / maxB * 7), o.detalhe.h[p]};
  }

  // Each column covers at least one point, so a short track repeats points across columns.
  const auto colunas = [&](std::size_t n, auto&& fazer) {
    for (std::size_t c = 0; c < n; ++c) {
      // With D = 100 points and n = 400 columns, p0 is 0 for columns 0 to 3, and p1 is forced to
      // 1, so each of those columns shows point 0.
      const std::size_t p0 = c * D / n;
      const std::size_t p1 = std::min(D, std::max(p0 + 1, (c + 1) * D / n));
      fazer(c, p0, p1);
    }
  };
  // prev400 gets heights 0..31 plus the average of w; prev100 gets heights only, on 0..15.
  for (const std::size_t n : {std::size_t{400}, std::size_t{100}}) {
    auto& h = n == 400 ? o.prev400.h : o.prev100.h;
    h.resize(n);
    if (n == 400) o.prev400.w.resize(n);
    colunas(n, [&](std::size_t c, std::size_t p0, std::size_t p1) {
      double altura = 0, somaW = 0;
      for (std::size_t p = p0; p < p1; ++p) {
        altura = std::max(altura, pts[p].pico / maxP);
        somaW += o.detalhe.w[p];
      }
      if (n == 400) {
        h[c] = u8(altura * 31);
        o.prev400.w[c] = u8(somaW / static_cast<double>(p1 - p0));
      } else {
        h[c] = u8(altura * 15);
      }
    });
  }
  // Maps a band level to 0..31 against the shared band maximum, capped at 31.
  const auto b = [&](double v) { return static_cast<std::uint8_t>(std::min(31.0, arredondar(v / maxB * 31))); };
  o.prev1200.emplace(1200);
  // Each column stores the averaged w, the mean of low and mid, then low, mid, high and the peak
  // height.
  colunas(1200, [&](std::size_t c, std::size_t p0, std::size_t p1) {
    double l = 0, m = 0, a = 0, pico = 0, somaW = 0;
    for (std::size_t p = p0; p < p1; ++p) {
      l = std::max<double>(l, pts[p].gr);
      m = std::max<double>(m, pts[p].me);
      a = std::max<double>(a, pts[p].ag);
      pico = std::max<double>(pico, pts[p].pico);
      somaW += o.detalhe.w[p];
    }
    (*o.prev1200)[c] = {u8(somaW / static_cast<double>(std::max<std::size_t>(1, p1 - p0))),
                        b((l + m) / 2),
                        b(l),
                        b(m),
                        b(a),
                        h31(pico)};
  });
  return o;
}

Analise analisarFaixa(std::span<const float> mono, double sr) {
  Analise a;
  const TempoDetectado t = detectTempo(mono, sr);
  a.bpm = t.bpm;
  a.confianca = t.confidence;
  a.tom = detectarTomK7(mono, sr);
  a.ondas = ondasCdj(mono, sr);
  a.primeiroMs = t.firstBeat / sr * 1000;
  EnergiaESecoes es = energiaESecoes(mono, sr, a.bpm, a.primeiroMs);
  a.energia = es.energia;
  a.secoes = std::move(es.secoes);
  return a;
}

}  // namespace k7
