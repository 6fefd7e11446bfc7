/*
 * Checks and repairs UTF-8 with one validator, sequencia, shared by utf8Reparado and utf8Valido.
 * semAcentos goes through ICU instead: it lowers case with the root locale, decomposes to NFD and
 * drops the combining marks.
 */
#include "base/utf8.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <stdexcept>

#include "base/ascii.h"

namespace k7 {
namespace {

constexpr std::string_view SUBSTITUTO = "\xEF\xBF\xBD";

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed; `parte` gets the
// length of its maximal valid prefix (at least 1) for the replacement rule.
std::size_t sequencia(std::string_view s, std::size_t i, std::size_t& parte) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  parte = 1;
  if (c < 0x80) return 1;
  std::size_t n;
  // lo and hi bound only the second byte. The leads E0, ED, F0 and F4 narrow it to shut out
  // overlongs, surrogates and values past U+10FFFF. Later bytes always take 80–BF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    // Continuation bytes and the leads C0, C1 and F5–FF never start a sequence, so they fail with
    // parte 1.
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    // A truncated tail fails here: E2 82 as the last two bytes passes k = 1 (parte 2), so both
    // bytes become one replacement.
    if (i + k >= s.size()) return 0;
    const unsigned char d = b(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    parte = k + 1;
  }
  return n;
}

}  // namespace

std::string utf8Reparado(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t parte;
    if (std::size_t n = sequencia(s, i, parte)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(SUBSTITUTO);
      // parte is at least 1, so the loop always advances. E0 80 fails on its second byte with
      // parte 1, so it yields two replacements.
      i += parte;
    }
  }
  return out;
}

bool utf8Valido(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t parte;
    std::size_t n = sequencia(s, i, parte);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string semAcentos(std::string_view s) {
  // Text that is all ASCII skips ICU and only needs lower case.
  if (soAscii(s)) return minusculasAscii(std::string(s));
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  UErrorCode erro = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(erro);
  if (U_FAILURE(erro)) throw std::runtime_error("ICU sem a decomposição canônica");
  const icu::UnicodeString d = nfd->normalize(u, erro);
  if (U_FAILURE(erro)) throw std::runtime_error("ICU não decompôs o texto");
  icu::UnicodeString limpo;
  for (int32_t i = 0; i < d.length(); ++i) {
    const char16_t c = d.charAt(i);
    // Keeps every code unit outside U+0300–U+036F, so a letter whose mark split off under NFD
    // keeps just the letter.
    if (c < 0x0300 || c > 0x036F) limpo.append(c);
  }
  std::string r;
  limpo.toUTF8String(r);
  return r;
}

}  // namespace k7
