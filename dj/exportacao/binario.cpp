/*
 * Converts text between UTF-8 and UTF-16 code units and lays code units out as bytes in either
 * order. utf16 repairs invalid input before decoding, so its decoder can read each sequence's
 * length from the lead byte alone; utf8 goes the other way and turns unpaired surrogates into
 * U+FFFD. anexarUtf16 then appends each unit as two bytes.
 */
#include "dj/exportacao/binario.h"

#include "base/utf8.h"

namespace k7::bin {

std::u16string utf16(std::string_view entrada) {
  std::string reparado;
  // Repair has to come first: the branches below take one to three continuation bytes on the lead
  // byte's word alone, and a cut-short sequence would index past the end.
  if (!utf8Valido(entrada)) {
    reparado = utf8Reparado(entrada);
    entrada = reparado;
  }
  std::u16string r;
  // The byte count bounds the unit count. A four-byte sequence gives two units, and every shorter
  // one gives a single unit.
  r.reserve(entrada.size());
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(entrada[k])); };
  for (std::size_t i = 0; i < entrada.size();) {
    const std::uint32_t c = b(i);
    std::uint32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if (c < 0xE0) {
      cp = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
      i += 2;
    } else if (c < 0xF0) {
      cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
      i += 3;
    } else {
      cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
      i += 4;
    }
    // Above U+FFFF the code point splits into a surrogate pair. For U+1F600: 0x1F600 - 0x10000 =
    // 0xF600, giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(cp));
    }
  }
  return r;
}

std::string utf8(std::u16string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    // A high surrogate is joined only with a low surrogate right after it, and both units are
    // consumed. Any other surrogate falls to the next branch.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      r.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return r;
}

void anexarUtf16(std::vector<std::uint8_t>& v, std::u16string_view s, Ordem ordem) {
  for (char16_t u : s) {
    const auto alto = static_cast<std::uint8_t>(u >> 8), baixo = static_cast<std::uint8_t>(u & 0xFF);
    if (ordem == Ordem::LE) {
      v.push_back(baixo);
      v.push_back(alto);
    } else {
      v.push_back(alto);
      v.push_back(baixo);
    }
  }
}

}  // namespace k7::bin
