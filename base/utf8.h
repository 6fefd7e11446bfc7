#pragma once
#include <string>
#include <string_view>

namespace k7 {

// Reads bytes as UTF-8, replacing every invalid sequence with U+FFFD. Each maximal
// subpart of an ill-formed sequence becomes one replacement character (the Unicode
// recommended practice), so the result is well-formed and no valid text is lost.
std::string utf8Reparado(std::string_view bytes);

// True when bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool utf8Valido(std::string_view bytes);

// Lower case and canonical decomposition without the combining diacritics, so text compares the
// way a person reads it: "Canção" → "cancao", "ÁRTICO" → "artico".
std::string semAcentos(std::string_view s);

}  // namespace k7
