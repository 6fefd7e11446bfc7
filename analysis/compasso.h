#pragma once
// Where the bar begins: which of a beat grid's beats are the first of their bar. Pure.

#include <array>
#include <span>
#include <vector>

#include "analysis/tempo.h"

namespace k7 {

struct CompassoDetectado {
  int batida = 0;         // 0..3: how many grid beats after the grid's first beat the first bar starts
  double confianca = 0;   // 0..1, the margin of that choice over the next best
};

// The beat of a 4/4 bar each grid beat is, from what a downbeat carries more than the other
// beats: the kick (the low band's rise on the beat), the harmony (chords and bass change on it)
// and the absence of the backbeat's snare (the high band's rise). bpm and primeiraBatida
// (samples) are the detector's grid; bandas its per-frame rises. A grid of fewer than two bars
// gives batida 0, confianca 0.
CompassoDetectado detectarCompasso(std::span<const float> x, double sr, double bpm, double primeiraBatida,
                                   const AtaquesPorBanda& bandas);

}  // namespace k7
