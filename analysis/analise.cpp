/*
 * Runs one track's analysis, tempo first, since its bpm and first beat feed the energy and section
 * step; key and waveforms read the samples alone.
 */
#include "analysis/analise.h"

#include "analysis/energia.h"
#include "analysis/ondas.h"
#include "analysis/tempo.h"
#include "analysis/tom.h"

namespace k7 {

Analise analisarFaixa(std::span<const float> mono, double sr) {
  Analise a;
  const TempoDetectado t = detectTempo(mono, sr);
  a.bpm = t.bpm;
  a.confianca = t.confianca;
  a.tom = detectarTomK7(mono, sr);
  a.ondas = ondasCdj(mono, sr);
  // primeiraBatida is in samples: 22050 at 44100 Hz gives 500 ms.
  a.primeiroMs = t.primeiraBatida / sr * 1000;
  EnergiaESecoes es = energiaESecoes(mono, sr, a.bpm, a.primeiroMs);
  a.energia = es.energia;
  a.secoes = std::move(es.secoes);
  return a;
}

}  // namespace k7
