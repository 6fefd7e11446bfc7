#pragma once
// Case folding for protocol text (header names, URL schemes and hosts): ASCII only, so the
// result never depends on the user's locale.

#include <algorithm>
#include <string>
#include <string_view>

namespace k7 {

inline char minusculaAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string minusculasAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), minusculaAscii);
  return s;
}

inline bool iguaisSemCaixa(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return minusculaAscii(x) == minusculaAscii(y); });
}

}  // namespace k7
