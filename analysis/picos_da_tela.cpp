/*
 * Computes display peaks on 16th-beat steps counted from the grid's first beat. They come either
 * from channel 0 itself, reading every fourth sample, or from a coarse envelope holding each
 * 32-sample block's largest magnitude. Both results are scaled so the largest step is 1.
 */
#include "analysis/picos_da_tela.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace k7 {

std::vector<float> picosAlinhados(const std::vector<float>& d, double bpm, double primeiro, double taxa) {
  // Step length in samples: 120 BPM at 44100 Hz gives 1378.125.
  const double passo = 60.0 / bpm * taxa / 16.0;
  const double comprimento = static_cast<double>(d.size());
  // Whole steps from primeiro to the end, at least one.
  const auto n = static_cast<std::size_t>(std::max(1.0, std::floor((comprimento - primeiro) / passo)));
  std::vector<float> picos(n, 0.0f);
  const auto tam = static_cast<std::int64_t>(d.size());
  float maior = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<std::int64_t>(std::floor(primeiro + static_cast<double>(i) * passo));
    const auto b = static_cast<std::int64_t>(std::floor(primeiro + static_cast<double>(i + 1) * passo));
    float m = 0;
    // Samples before the start or past the end count as 0, so only the part inside is read.
    std::int64_t j = a;
    // A negative start moves up to the first index at or above 0 on the same stride of 4: -5
    // becomes 3.
    if (j < 0) j += (-j + 3) / 4 * 4;
    for (; j < b && j < tam; j += 4) m = std::max(m, std::abs(d[static_cast<std::size_t>(j)]));
    picos[i] = m;
    maior = std::max(maior, m);
  }
  // An all-zero strip stays zero instead of dividing by zero.
  const float div = maior > 0 ? maior : 1.0f;
  for (auto& p : picos) p /= div;
  return picos;
}

std::vector<float> envelopeDePicos(const std::vector<float>& d) {
  // Rounds up, so a partial last block gets its own entry.
  std::vector<float> r((d.size() + BLOCO_DO_ENVELOPE - 1) / BLOCO_DO_ENVELOPE, 0.0f);
  for (std::size_t i = 0; i < d.size(); ++i) {
    float& m = r[i / BLOCO_DO_ENVELOPE];
    m = std::max(m, std::abs(d[i]));
  }
  return r;
}

std::vector<float> picosDoEnvelope(const std::vector<float>& env, std::size_t amostras, double bpm, double primeiro,
                                   double taxa) {
  const double passo = 60.0 / bpm * taxa / 16.0;
  const auto n = static_cast<std::size_t>(
      std::max(1.0, std::floor((static_cast<double>(amostras) - primeiro) / passo)));
  std::vector<float> picos(n, 0.0f);
  const auto blocos = static_cast<std::int64_t>(env.size());
  const auto bloco = static_cast<double>(BLOCO_DO_ENVELOPE);
  float maior = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = primeiro + static_cast<double>(i) * passo;
    const double b = primeiro + static_cast<double>(i + 1) * passo;
    // Each block counts in the window holding its last sample: a beat's onset, which falls on a
    // window's start, then never shows in the window before it.
    auto j = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil((a - bloco + 1) / bloco)));
    // The same bound applied to the window's end, exclusive and limited to the envelope's length.
    const auto fim = std::min(blocos, static_cast<std::int64_t>(std::ceil((b - bloco + 1) / bloco)));
    float m = 0;
    for (; j < fim; ++j) m = std::max(m, env[static_cast<std::size_t>(j)]);
    picos[i] = m;
    maior = std::max(maior, m);
  }
  const float div = maior > 0 ? maior : 1.0f;
  for (auto& p : picos) p /= div;
  return picos;
}

}  // namespace k7
