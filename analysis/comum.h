#pragma once
// Rounding and input checks every analysis step shares. Internal to the analysis.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace k7::analise_interno {

// Halves upward, as every rounding in the analysis.
inline double arredondar(double v) {
  return std::floor(v + 0.5);
}
inline int arredondarInt(double v) {
  return static_cast<int>(arredondar(v));
}
inline std::uint8_t u8(double v) {
  return static_cast<std::uint8_t>(arredondar(v));
}

inline void exigirEntrada(std::span<const float> x, double sr) {
  if (!std::isfinite(sr) || sr < 8000)
    throw std::invalid_argument("taxa de amostragem inválida: " + std::to_string(sr));
  // Bit test instead of std::isfinite so the loop vectorises: a whole track costs a few ms.
  std::uint32_t ruim = 0;
  for (const float v : x) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    ruim |= static_cast<std::uint32_t>((b & 0x7f800000u) == 0x7f800000u);
  }
  if (ruim) throw std::invalid_argument("áudio com amostras inválidas (NaN ou infinito)");
}

}  // namespace k7::analise_interno
