#pragma once
// Counts as the program prints them: "1 arquivo", "2 arquivos", "0 arquivos". The words after
// the number agree with it, verbs included ("1 música já estava", "3 músicas já estavam"), so
// each caller gives both forms whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace k7 {

// `singular` for exactly one, `plural` for every other count (zero included, as Portuguese does).
inline std::string_view formaPara(std::size_t n, std::string_view singular, std::string_view plural) {
  return n == 1 ? singular : plural;
}

// The number, a space and the form that agrees with it.
inline std::string contagem(std::size_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(formaPara(n, singular, plural));
}

}  // namespace k7
