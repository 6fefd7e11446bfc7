#pragma once
// The peaks a CDJ's display draws of a track: one per 16th of a beat from the grid's first beat,
// so the strip scrolls in step with the beat. They are made again whenever the grid moves, from
// a coarse envelope the deck keeps instead of the whole track.

#include <cstddef>
#include <vector>

namespace k7 {

// 16 per beat from the first beat, each the largest |sample| of every fourth sample of channel
// 0 within its step, scaled so the largest is 1.
std::vector<float> picosAlinhados(const std::vector<float>& canal0, double bpm, double primeiro, double taxa);
// The largest magnitude of each block of BLOCO_DO_ENVELOPE samples: what a deck keeps of its
// track to make the display peaks again when the grid is corrected, at a 32nd of the memory.
inline constexpr std::size_t BLOCO_DO_ENVELOPE = 32;
std::vector<float> envelopeDePicos(const std::vector<float>& canal0);
// picosAlinhados from the envelope: the same peaks, each window taken in whole blocks.
std::vector<float> picosDoEnvelope(const std::vector<float>& envelope, std::size_t amostras, double bpm,
                                   double primeiro, double taxa);

}  // namespace k7
