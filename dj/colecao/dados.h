#pragma once
// The JSON text a track's row keeps in its "dados" column.

#include <string>

#include "dj/faixa.h"

namespace k7 {

// Every field of the record but the file, its id and the waveforms.
std::string dadosDe(const Faixa& f);
// Fills `f` from the text; throws (nlohmann::json::exception or std::runtime_error) on a text
// that is not a whole record, naming what is wrong.
void lerDados(const std::string& texto, Faixa& f);

}  // namespace k7
