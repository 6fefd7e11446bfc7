#pragma once
// The analysis the collection runs once per track: key, energy, sections and the CDJ waveforms,
// on top of the tempo and beat grid. Every function is pure: mono samples in, a new record out.

#include <span>
#include <vector>

#include "dj/registros.h"

namespace k7 {

// The harmonic-weighted key detector: each note's strength plus its harmonics, minus what a
// lower note explains as its own harmonic, so a C's third harmonic is not taken for a G.
// Silence or less than one analysis frame (about 0.74 s) gives "C", "8B", confianca 0.
Tom detectarTomK7(std::span<const float> x, double sr);

struct EnergiaESecoes {
  int energia = 0;  // 1..10; 0 when the tempo is 0 or the audio is shorter than one 0.05 s block
  std::vector<Secao> secoes;
};

// Energy on a fixed scale comparable across tracks, and sections on 8-bar phrases of the grid.
EnergiaESecoes energiaESecoes(std::span<const float> x, double sr, double bpm, double primeiroMs);

// The waveforms in the resolutions and bit widths of the CDJ's analysis files.
Ondas ondasCdj(std::span<const float> x, double sr);

// What the worker returns for one track.
struct Analise {
  double bpm = 0;
  double primeiroMs = 0;
  double confianca = 0;
  Tom tom;
  Ondas ondas;
  int energia = 0;
  std::vector<Secao> secoes;
};

// The whole analysis of one track in the worker's order: tempo, key, waveforms, first beat,
// energy and sections. Throws std::invalid_argument for a sample rate below 8000 Hz or samples
// that are not finite.
Analise analisarFaixa(std::span<const float> mono, double sr);

}  // namespace k7
