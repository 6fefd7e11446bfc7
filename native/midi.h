#pragma once
// The MIDI commands as the bridge sees them. Argument checks happen here, before any
// command runs, so a bad call never reaches the port service.

#include <string>
#include <vector>

#include "native/ponte.h"

namespace k7 {

struct EnvioMidi {
  std::string porta;
  Bytes dados;
};

// Reads {porta: text, dados: list of integers 0..255}; an error text when malformed.
std::variant<EnvioMidi, std::string> lerEnvioMidi(const Chamada& c);

// Binds "midi_ligar" and "midi_enviar" with no port service behind them: no input port
// is open, so "midi_ligar" answers an empty list and "midi_enviar" finds no output of
// that name and succeeds without sending — what a machine without MIDI ports does.
void registrarMidiSemPortas(Ponte& ponte);

}  // namespace k7
