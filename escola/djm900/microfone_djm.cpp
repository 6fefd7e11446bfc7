/*
 * Turns the microphone knobs, switch and cable state into graph calls, and keeps whether the
 * channels are ducked so the graph only hears when that changes. It also derives the switch lamp
 * from the beat phase.
 */
#include "escola/djm900/microfone_djm.h"

#include "escola/djm900/cabos_djm.h"
#include "escola/djm900/grafo_djm.h"

namespace k7 {

void MicrofoneDJM::aplicar(GrafoDJM& g, const CabosDJM& cabos, const AjustesDoMic& a) {
  const bool on = cabos.ligado();
  // Level goes to the graph as 3 × knob²: a knob at 0.5 gives 0.75, and a full knob gives 3.
  g.definirMic(0, on && cabos.plugado("mic1") ? 3 * a.mic1 * a.mic1 : 0.0);
  g.definirMic(1, on && cabos.plugado("mic2") ? 3 * a.mic2 * a.mic2 : 0.0);
  // Each EQ knob maps 0..1 onto −12..+12, with 0.5 at 0.
  g.definirMicEq(24 * (a.hi - 0.5), 24 * (a.low - 0.5));
  g.definirMicLigado(a.modo != ModoMic::desligado);
}

void MicrofoneDJM::acompanhar(GrafoDJM& g, ModoMic modo, double picoMicDb) {
  const bool abaixar = modo == ModoMic::falaPorCima && picoMicDb > -40;
  if (abaixar == abaixados_) return;
  abaixados_ = abaixar;
  g.abaixarCanais(abaixar);
}

bool MicrofoneDJM::lampada(bool ligado, ModoMic modo, double faseBeat) {
  return ligado && (modo == ModoMic::ligado || (modo == ModoMic::falaPorCima && faseBeat < 0.5));
}

}  // namespace k7
