#pragma once
// The analysis the collection runs once per track: tempo and beat grid, key, energy, sections and
// the CDJ waveforms, in the order each needs the others. Pure: mono samples in, a new record out.

#include <span>
#include <vector>

#include "analysis/energia.h"
#include "analysis/ondas.h"
#include "analysis/registros.h"
#include "analysis/tempo.h"
#include "analysis/tom.h"

namespace k7 {

// What the worker returns for one track.
struct Analise {
  double bpm = 0;
  double primeiroMs = 0;  // the first bar's first beat: the earliest downbeat at or after the start
  double confianca = 0;
  double confiancaCompasso = 0;  // of where the bar begins, 0..1
  std::optional<Tom> tom;  // none without tonal content
  Ondas ondas;
  int energia = 0;
  std::vector<Secao> secoes;
};

// The whole analysis of one track in the worker's order: tempo, key, waveforms, first beat,
// energy and sections. Throws std::invalid_argument for a sample rate below 8000 Hz or samples
// that are not finite.
Analise analisarFaixa(std::span<const float> mono, double sr, FaixaDeBpm faixa = {});

}  // namespace k7
