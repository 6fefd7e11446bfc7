#pragma once
// The harmonic rules the browser's mix order and its key chips use.

#include <string_view>

namespace k7 {

// Whether two Camelot codes mix in key: same letter and numbers 0, 1 or 11 apart, or the
// relative major or minor (other letter, same number). An empty code never mixes.
bool compativel(std::string_view a, std::string_view b);

// What the mix score reads of a track.
struct PerfilDeMix {
  std::string_view camelot;  // empty when the key is not known
  double bpm = 0;
  int energia = 0;  // 1..10; 0 when not known, which counts as 5
};

// How well f follows ref, 0..100: key (40), tempo (35, half and double count) and energy (25).
// A tempo of 0 on either side scores 0.
int notaDeMix(const PerfilDeMix& ref, const PerfilDeMix& f);

}  // namespace k7
