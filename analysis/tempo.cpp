#include "analysis/tempo.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace k7 {
namespace {

constexpr std::size_t HOP = 512;

void exigirTaxa(double sr) {
  // Below 8 kHz the shortest lag of the autocorrelation reaches zero frames and the tempo
  // would be infinite; no real audio is that slow anyway.
  if (!std::isfinite(sr) || sr < 8000)
    throw std::invalid_argument("taxa de amostragem inválida: " + std::to_string(sr));
}

// The low band (kick) and the high band (hats) rise from frame to frame; both filters run on
// across frame borders so a kick that straddles two frames is measured whole.
std::vector<float> onsetEnvelope(std::span<const float> x, double sr) {
  const std::size_t n = x.size() / HOP;
  std::vector<float> env(n);
  const double aLow = coef(150, sr), aHi = coef(6000, sr);
  double lp = 0, hp = 0, prevLow = 0, prevHi = 0;
  float maior = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float* q = x.data() + i * HOP;
    double sl = 0, sh = 0;
    for (std::size_t j = 0; j < HOP; ++j) {
      const double v = q[j];
      lp += aLow * (v - lp);
      hp += aHi * (v - hp);
      const double alto = v - hp;
      sl += lp * lp;
      sh += alto * alto;
    }
    const double el = std::sqrt(sl / HOP), eh = std::sqrt(sh / HOP);
    // A NaN or infinity in the input poisons both filters for good: refuse it here rather
    // than hand the tempo search a grid of NaN.
    if (!std::isfinite(el + eh)) throw std::invalid_argument("áudio com amostras inválidas (NaN ou infinito)");
    env[i] = static_cast<float>(std::max(0.0, el - prevLow) * 2.5 + std::max(0.0, eh - prevHi));
    prevLow = el;
    prevHi = eh;
    maior = std::max(maior, env[i]);
  }
  if (maior > 0)
    for (float& v : env) v /= maior;
  return env;
}

// The plain sum of the envelope under a pulse train; the hot loop of the whole analysis.
double soma(const std::vector<float>& env, double periodo, double off) {
  const std::size_t n = env.size();
  const float* e = env.data();
  double s = 0;
  for (std::size_t k = 0;; ++k) {
    const double p = off + static_cast<double>(k) * periodo;
    const std::size_t i = static_cast<std::size_t>(p);
    if (i + 1 >= n) break;
    const double f = p - static_cast<double>(i);
    s += e[i] * (1 - f) + e[i + 1] * f;
  }
  return s;
}

struct Ajuste {
  double soma = 0;
  double off = 0;
};

double periodoDe(double bpm, double fps) {
  return (60 / bpm) * fps;
}

Ajuste fitCheio(const std::vector<float>& env, double bpm, double fps) {
  const double periodo = periodoDe(bpm, fps);
  Ajuste melhor{-1, 0};
  for (int k = 0;; ++k) {
    const double off = k * 0.2;
    if (off >= periodo) break;
    const double s = soma(env, periodo, off);
    if (s > melhor.soma) melhor = {s, off};
  }
  return melhor;
}

// A step of 0.01 % moves the best phase by a fraction of a frame, so 21 phases around the
// neighbour's phase find it without sweeping the whole period again.
Ajuste fitSemeado(const std::vector<float>& env, double bpm, double fps, double semente) {
  const double periodo = periodoDe(bpm, fps);
  Ajuste melhor{-1, 0};
  for (int j = 0; j <= 20; ++j) {
    double off = semente + (-2 + j * 0.2);
    off -= std::floor(off / periodo) * periodo;  // the phase is circular
    const double s = soma(env, periodo, off);
    if (s > melhor.soma) melhor = {s, off};
  }
  return melhor;
}

}  // namespace

double coef(double fc, double sr) {
  return std::clamp(1 - std::exp(-2 * std::numbers::pi * fc / sr), 0.0001, 1.0);
}

TempoDetectado detectTempo(std::span<const float> x, double sr) {
  exigirTaxa(sr);
  const double fps = sr / HOP;
  const std::vector<float> env = onsetEnvelope(x, sr);
  const std::size_t n = env.size();
  if (static_cast<double>(n) < 8 * fps) return {};

  // Coarse tempo. Counting the neighbour two periods on as well favours a true pulse over a
  // single echo.
  const auto minLag = static_cast<std::size_t>(std::floor(0.3 * fps));
  const auto maxLag = static_cast<std::size_t>(std::ceil(fps));
  std::vector<float> scores(maxLag + 1, 0.0f);
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    double s = 0;
    std::size_t termos = 0;
    for (std::size_t i = 0; i + 2 * lag < n; ++i, ++termos)
      s += env[i] * env[i + lag] + 0.5 * env[i] * env[i + 2 * lag];
    scores[lag] = termos ? static_cast<float>(s / static_cast<double>(termos)) : 0.0f;
  }
  std::size_t best = minLag;
  double bestV = scores[minLag];
  for (std::size_t lag = minLag + 1; lag <= maxLag; ++lag)
    if (scores[lag] > bestV) {
      best = lag;
      bestV = scores[lag];
    }
  double lag = static_cast<double>(best);
  if (best > minLag && best < maxLag) {
    const double a = scores[best - 1], b = scores[best], c = scores[best + 1];
    const double d = a - 2 * b + c;
    if (d != 0) lag = static_cast<double>(best) + 0.5 * (a - c) / d;
  }
  double bpm = 60 * fps / lag;
  while (bpm < 82) bpm *= 2;
  while (bpm > 175) bpm /= 2;

  // Fine tempo by pulse comb. The peak over tempo is too narrow for a coarse-to-fine walk, so
  // every 0.01 % step within 1.5 % is tried; the saving is in the phase (see fitSemeado).
  Ajuste bestFit = fitCheio(env, bpm, fps);
  double bestBpm = bpm;
  for (const int direcao : {+1, -1}) {
    double semente = bestFit.off;
    for (int d = 1; d <= 150; ++d) {
      const double cand = bpm * (1 + direcao * d / 10000.0);
      const Ajuste f = fitSemeado(env, cand, fps, semente);
      semente = f.off;
      if (f.soma > bestFit.soma) {
        bestFit = f;
        bestBpm = cand;
      }
    }
  }

  double media = 0;
  for (float s : scores) media += s;
  media /= static_cast<double>(scores.size());

  TempoDetectado t;
  t.bpm = std::floor(bestBpm * 100 + 0.5) / 100;
  t.primeiraBatida = bestFit.off / fps * sr;
  t.confianca = media > 0 ? std::min(1.0, bestV / (3 * media)) : 0.0;
  return t;
}

}  // namespace k7
