#pragma once
// Energy and sections. Pure: mono samples in, a new record out.

#include <span>
#include <vector>

#include "analysis/registros.h"

namespace k7 {

struct EnergiaESecoes {
  int energia = 0;  // 1..10; 0 when the tempo is 0 or the audio is shorter than one 0.05 s block
  std::vector<Secao> secoes;
};

// Energy on a fixed scale comparable across tracks, and sections on 8-bar phrases of the grid.
EnergiaESecoes energiaESecoes(std::span<const float> x, double sr, double bpm, double primeiroMs);

}  // namespace k7
