#pragma once
// Tempo and beat grid of a whole track, tuned for electronic dance music: the kick's low-band
// rise plus the hi-hats' high-band rise, a coarse tempo by autocorrelation, then a pulse comb
// over tempo and phase fine enough that the grid still sits on the beat at the end of the track.

#include <span>

namespace k7 {

struct TempoDetectado {
  double bpm = 0;         // two decimals; 0 when the audio is too short to tell
  double primeiraBatida = 0;  // samples from the start: the earliest grid beat at or after 0
  double confianca = 0;       // 0..1
};

// Pure. x is mono, nominally -1..1. Fewer than eight seconds of audio give all zeros.
// Throws std::invalid_argument for a sample rate below 8000 Hz or samples that are not finite.
TempoDetectado detectTempo(std::span<const float> x, double sr);

// The one-pole low-pass coefficient of the onset envelope, clamped to 0.0001..1.
double coef(double fc, double sr);

}  // namespace k7
