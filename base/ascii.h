#pragma once
// Case folding and trimming for protocol text (header names, URL schemes and hosts, settings):
// ASCII only, so the result never depends on the user's locale.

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

// Percent-encodes every byte but ASCII letters and digits and the bytes in `livres`; with
// `espacoComoMais` a space becomes "+" (HTML forms).
inline std::string porcentoCodificado(std::string_view s, std::string_view livres, bool espacoComoMais = false) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        livres.find(static_cast<char>(c)) != std::string_view::npos) {
      r += static_cast<char>(c);
    } else if (c == ' ' && espacoComoMais) {
      r += '+';
    } else {
      r += '%';
      r += HEX[c >> 4];
      r += HEX[c & 15];
    }
  }
  return r;
}

// Whether every byte is ASCII (below 0x80).
inline bool soAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text for a file name: every run of characters other than ASCII letters, digits, "_" and
// "-" becomes one "_".
inline std::string nomeDeArquivoAscii(std::string_view s) {
  std::string r;
  bool trocando = false;
  for (const char c : s) {
    const bool fica = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (fica) {
      r += c;
      trocando = false;
    } else if (!trocando) {
      r += '_';
      trocando = true;
    }
  }
  return r;
}

// The text without the ASCII white space (space, tab, CR, LF, FF, VT) at its ends.
inline std::string_view aparar(std::string_view s) {
  constexpr std::string_view BRANCOS = " \t\r\n\f\v";
  const auto i = s.find_first_not_of(BRANCOS);
  if (i == std::string_view::npos) return {};
  return s.substr(i, s.find_last_not_of(BRANCOS) - i + 1);
}

}  // namespace k7
