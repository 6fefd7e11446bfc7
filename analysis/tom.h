#pragma once
// Key detection. Pure: mono samples in, a new record out.

#include <optional>
#include <span>
#include <string_view>

#include "analysis/registros.h"

namespace k7 {

// The harmonic-weighted key detector: each note's strength plus its harmonics, minus what a
// lower note explains as its own harmonic, so a C's third harmonic is not taken for a G.
// Silence or less than one analysis frame (about 0.74 s) gives "C", "8B", confianca 0.
Tom detectarTomK7(std::span<const float> x, double sr);

// The strongest pitch class against the mean of the twelve, below which the audio has no
// tonal content to name a key from: white noise measures 1.21, the least tonal track of the
// analysis corpus 1.48.
inline constexpr double LIMIAR_TONAL = 1.35;

// The key, or none when the audio has no tonal content (silence, noise, drums alone).
std::optional<Tom> tomSeTonal(std::span<const float> x, double sr);

// The key of a Camelot code ("8A" is A minor, "12B" E major), as the DJ picks one by hand
// (confianca 1); none for anything else.
std::optional<Tom> tomDoCamelot(std::string_view codigo);

}  // namespace k7
