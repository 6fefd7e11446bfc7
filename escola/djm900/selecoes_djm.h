#pragma once
// The panel's closed choices as the core works with them. The panel, a MIDI map and a saved
// state all name them by the text printed on the hardware ("TALK OVER", "XF-A"); that text is
// read once, when the control changes, and the rest of the core compares these ids instead.

#include <optional>
#include <string_view>

#include "engine/mixer.h"

namespace k7 {

// MIC ON/OFF: "OFF", "ON", "TALK OVER".
enum class ModoMic { desligado, ligado, falaPorCima };
// BEAT FX tempo: "AUTO" (the decks' tempo) or "TAP".
enum class ModoDoTempo { automatico, tap };
// HEADPHONES MONO SPLIT / STEREO: "STEREO", "MONO SPLIT".
enum class ModoDoFone { estereo, monoSplit };
// INPUT SELECT positions: "USB", "DIGITAL", "CD", "LINE", "PHONO".
enum class Entrada { usb, digital, cd, line, phono };

// BEAT FX CHANNEL SELECT: "1".."4", "XF-A", "XF-B", "MIC", "MASTER"; anything else sends nothing.
struct DestinoFx {
  enum class Tipo { nenhum, canal, ladoA, ladoB, mic, master };
  Tipo tipo = Tipo::master;
  int canal = 0;  // 1..4 when tipo is canal
  bool operator==(const DestinoFx&) const = default;
};

// Text to id. A text the hardware does not print gives the position that does least: the mic
// off, the automatic tempo, stereo, no effect send, channel assign THRU; an input is none.
ModoMic modoMic(std::string_view texto);
ModoDoTempo modoDoTempo(std::string_view texto);
ModoDoFone modoDoFone(std::string_view texto);
XfAssign ladoDoCross(std::string_view texto);
DestinoFx destinoFx(std::string_view texto);
std::optional<Entrada> entrada(std::string_view texto);

}  // namespace k7
