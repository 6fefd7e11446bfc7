#pragma once
// The CDJ waveforms. Pure: mono samples in, a new record out.

#include <span>

#include "analysis/registros.h"

namespace k7 {

// The waveforms in the resolutions and bit widths of the CDJ's analysis files.
Ondas ondasCdj(std::span<const float> x, double sr);

}  // namespace k7
