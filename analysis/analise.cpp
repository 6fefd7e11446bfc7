#include "analysis/analise.h"

#include "analysis/compasso.h"
#include "analysis/energia.h"
#include "analysis/ondas.h"
#include "analysis/tempo.h"
#include "analysis/tom.h"

namespace k7 {

Analise analisarFaixa(std::span<const float> mono, double sr, FaixaDeBpm faixa) {
  Analise a;
  AtaquesPorBanda bandas;
  const TempoDetectado t = detectTempo(mono, sr, faixa, &bandas);
  a.bpm = t.bpm;
  a.confianca = t.confianca;
  // Below this the beats do not stand out of the rest (see LIMIAR_TEMPO): no tempo, no grid.
  if (a.confianca < LIMIAR_TEMPO) a.bpm = 0;
  a.tom = tomSeTonal(mono, sr);
  a.ondas = ondasCdj(mono, sr);
  // The grid counts its bars from the first downbeat; the beats before it are the bar's last.
  const CompassoDetectado c = detectarCompasso(mono, sr, a.bpm, t.primeiraBatida, bandas);
  a.confiancaCompasso = c.confianca;
  a.primeiroMs = a.bpm > 0 ? (t.primeiraBatida + c.batida * 60 / a.bpm * sr) / sr * 1000 : 0;
  EnergiaESecoes es = energiaESecoes(mono, sr, a.bpm, a.primeiroMs);
  a.energia = es.energia;
  a.secoes = std::move(es.secoes);
  return a;
}

}  // namespace k7
