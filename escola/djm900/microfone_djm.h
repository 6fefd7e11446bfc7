#pragma once
// The two microphone inputs: their levels and shared EQ on the graph, the ON/OFF/TALK OVER
// switch, talk over ducking the channels while the microphone speaks, and the switch's lamp.

#include "escola/djm900/selecoes_djm.h"

namespace k7 {

class CabosDJM;
class GrafoDJM;

struct AjustesDoMic {
  double mic1 = 0, mic2 = 0;  // LEVEL knobs, 0..1
  double hi = 0.5, low = 0.5;  // EQ knobs, 0..1
  ModoMic modo = ModoMic::desligado;
};

class MicrofoneDJM {
 public:
  // Puts the knobs and the switch on the graph; a microphone without power or without its
  // cable is silent.
  static void aplicar(GrafoDJM& g, const CabosDJM& cabos, const AjustesDoMic& a);
  // After each measurement: talk over ducks the dry channels while the microphone's peak is
  // above -40 dBFS, and lets them back up when it falls or the switch leaves TALK OVER.
  void acompanhar(GrafoDJM& g, ModoMic modo, double picoMicDb);
  // The switch's lamp: lit while ON, blinking with the beat (first half) in TALK OVER.
  static bool lampada(bool ligado, ModoMic modo, double faseBeat);

 private:
  bool abaixados_ = false;
};

}  // namespace k7
