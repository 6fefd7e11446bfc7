#pragma once
// Measuring what a graph renders: a source that plays given samples, a test sine, and the level
// of a stretch of samples or of one frequency in it. Positions and lengths are in frames.

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "audio/nos.h"
#include "support/audio_sintetico.h"

namespace k7::teste {

// A source that plays `canais` from time 0.
inline AudioBufferSourceNode& tocar(Contexto& ctx, std::vector<std::vector<float>> canais, bool loop = false) {
  auto b = std::make_shared<AudioBuffer>();
  b->canais = std::move(canais);
  auto& s = ctx.createBufferSource();
  s.buffer(std::move(b));
  s.loop(loop);
  s.start(0);
  return s;
}

inline std::vector<float> seno(double freq, double amp, std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * i / TAXA));
  return x;
}

// Amplitude of one frequency over x[ini, ini + n) (a single DFT bin; a whole number of its
// periods keeps other tones out).
inline double amplitude(const std::vector<float>& x, double freq, std::size_t ini, std::size_t n) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 2 * std::numbers::pi * freq * i / TAXA;
    re += x[ini + i] * std::cos(w);
    im -= x[ini + i] * std::sin(w);
  }
  return 2 * std::hypot(re, im) / n;
}

inline double rms(const std::vector<float>& x, std::size_t ini, std::size_t n) {
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += double(x[ini + i]) * x[ini + i];
  return std::sqrt(s / n);
}

}  // namespace k7::teste
