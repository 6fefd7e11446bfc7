#pragma once
// Synthetic test audio: kick drums on a grid, harmonic tones and chords, noise.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace k7::teste {

inline constexpr double TAXA = 44100;

// A kick: a 55 Hz sine with a falling pitch and a fast decay, added at sample position p.
inline void somarBumbo(std::vector<float>& x, double p, double taxa = TAXA, float ganho = 0.8f) {
  const auto ini = static_cast<std::size_t>(std::llround(p));
  const std::size_t n = static_cast<std::size_t>(0.25 * taxa);
  double fase = 0;
  for (std::size_t i = 0; i < n && ini + i < x.size(); ++i) {
    const double t = i / taxa;
    fase += 2 * std::numbers::pi * (55 + 90 * std::exp(-t * 40)) / taxa;
    x[ini + i] += ganho * static_cast<float>(std::sin(fase) * std::exp(-t * 14));
  }
}

// Kicks on every beat from the first one on.
inline std::vector<float> bumbos(double bpm, double segundos, double primeiroS, double taxa = TAXA) {
  std::vector<float> x(static_cast<std::size_t>(segundos * taxa));
  const double periodo = 60 / bpm * taxa;
  for (double p = primeiroS * taxa; p < static_cast<double>(x.size()); p += periodo) somarBumbo(x, p, taxa);
  return x;
}

// A tone with its first four harmonics falling off as 1/k.
inline void somarNota(std::vector<float>& x, int midi, std::size_t ini, std::size_t n, float ganho,
                      double taxa = TAXA) {
  const double f0 = 440 * std::pow(2.0, (midi - 69) / 12.0);
  for (std::size_t i = 0; i < n && ini + i < x.size(); ++i) {
    double v = 0;
    for (int k = 1; k <= 4; ++k) v += std::sin(2 * std::numbers::pi * f0 * k * i / taxa) / k;
    x[ini + i] += ganho * static_cast<float>(v);
  }
}

// Deterministic white noise in -1..1.
inline std::vector<float> ruido(std::size_t n, std::uint32_t semente = 12345) {
  std::vector<float> x(n);
  for (auto& v : x) {
    semente = semente * 1664525u + 1013904223u;
    v = static_cast<float>(semente >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }
  return x;
}

}  // namespace k7::teste
