/*
 * Cuts the audio into 0.05 s blocks and measures each block's RMS, both whole and above a one-pole
 * low-pass at 4 kHz. The energy score combines four things: the level of the upper quartile of
 * blocks, how often blocks jump up, the share of high band, and the tempo. Sections then follow
 * 32-beat phrases counted from the first beat. Each phrase is named by its level change against
 * the phrase before and against the loudest phrase.
 */
#include "analysis/energia.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#include "analysis/comum.h"

namespace k7 {
using namespace analise_interno;

EnergiaESecoes energiaESecoes(std::span<const float> x, double sr, double bpm, double primeiroMs) {
  exigirEntrada(x, sr);
  EnergiaESecoes r;
  // At 44100 Hz a block is 2205 samples; samples after the last whole block are left out.
  const auto bl = static_cast<std::size_t>(std::floor(sr * 0.05));
  const std::size_t nb = x.size() / bl;
  // A tempo that is not a positive number has no phrases to walk.
  if (nb == 0 || !(bpm > 0) || !std::isfinite(bpm)) return r;
  if (!std::isfinite(primeiroMs)) primeiroMs = 0;

  // One-pole smoothing coefficient for 4 kHz; v - lp below is the part of the signal above it.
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
  // Descending order, so index nb/4 is the quartile: with 100 blocks, the 26th loudest.
  const double cheio = dB(ordem[static_cast<std::size_t>(std::floor(static_cast<double>(nb) * 0.25))]);

  int ataques = 0;
  double anterior = 0;
  for (std::size_t b = 1; b < nb; ++b) {
    const double nivel = dB(rms[b]);
    // An attack is a block more than 3 dB over the one before and within 15 dB of the full level.
    if (nivel - dB(anterior) > 3 && nivel > cheio - 15) ++ataques;
    anterior = rms[b];
  }
  // Attacks per second over eighth notes per second: at 120 BPM that is 4 a second, so 40 attacks
  // in 10 s gives 1.
  const double densidade = ataques / (static_cast<double>(nb) * 0.05) / (bpm / 60 * 2);
  double somaAgudo = 0, somaRms = 0;
  for (std::size_t b = 0; b < nb; ++b) {
    somaAgudo += agudo[b];
    somaRms += rms[b];
  }
  const double brilho = somaAgudo / (somaRms == 0 ? 1 : somaRms);
  const auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
  // The weights add to 1, so nota is 0..1. A full level of -6 dB or louder fills its term, and
  // tempo counts from 100 BPM up to 140.
  const double nota =
      0.4 * c((cheio + 20) / 14) + 0.3 * c(densidade) + 0.15 * c(brilho * 2.5) + 0.15 * c((bpm - 100) / 40);
  // Maps 0..1 onto 1..10: a nota of 0.5 gives 5.5, rounded up to 6.
  r.energia = std::clamp(arredondarInt(1 + 9 * nota), 1, 10);

  // Sections on 8-bar phrases of the grid; a last phrase needs at least half its length.
  const double fraseS = 32 * 60 / bpm;
  const double t0 = primeiroMs / 1000;
  const double duracao = static_cast<double>(x.size()) / sr;
  std::vector<double> nivel, tempo;
  for (std::size_t k = 0;; ++k) {
    const double t = t0 + static_cast<double>(k) * fraseS;
    // A phrase that would start within half a phrase of the end is dropped.
    if (!(t + fraseS / 2 < duracao)) break;
    const auto bloco = [&](double s) {
      return static_cast<std::size_t>(std::clamp(std::floor(s / 0.05), 0.0, static_cast<double>(nb)));
    };
    const std::size_t b0 = bloco(t), b1 = bloco(t + fraseS);
    double s = 0;
    for (std::size_t b = b0; b < b1; ++b) s += rms[b] * rms[b];
    nivel.push_back(dB(std::sqrt(s / static_cast<double>(std::max<std::size_t>(1, b1 > b0 ? b1 - b0 : 0)))));
    tempo.push_back(t * 1000);
  }
  r.secoes.push_back({t0 * 1000, "Intro"});
  const double topo = nivel.empty() ? 0 : *std::max_element(nivel.begin(), nivel.end());
  // At most 8 sections, the Intro included.
  for (std::size_t i = 1; i < nivel.size() && r.secoes.size() < 8; ++i) {
    const double d = nivel[i] - nivel[i - 1];
    // Level changes under 2.5 dB between phrases start no section.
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

}  // namespace k7
