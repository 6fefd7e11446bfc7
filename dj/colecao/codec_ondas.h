#pragma once
// The compact binary form the store keeps waveforms in: one byte a value, as the CDJ keeps them.
// The overviews ("K7V1") ride in the track's row; the detail and colour waveforms ("K7D1"),
// thirty times their size, have a table of their own that opening the collection never reads.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/registros.h"

namespace k7 {

// Whether the record holds any detail or colour waveform.
bool temDetalhe(const Ondas& o);
std::vector<std::uint8_t> empacotarVisao(const Ondas& o);
std::vector<std::uint8_t> empacotarDetalhe(const Ondas& o);
// The overviews, with empty detail. Throws std::runtime_error on bytes that are not a whole,
// in-range overview.
Ondas lerVisao(std::span<const std::uint8_t> b);
// Fills the detail of `o` (which keeps its overviews); throws, leaving `o` as it was, when the
// bytes are not a whole detail.
void lerDetalhe(std::span<const std::uint8_t> b, Ondas& o);

}  // namespace k7
