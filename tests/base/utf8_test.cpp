/*
 * Checks k7::utf8Reparado and k7::utf8Valido on valid text and on cut, overlong, surrogate and
 * out-of-range bytes, where each maximal invalid subpart must become one replacement sequence.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
  struct Caso {
    std::string entrada, saida;
  } casos[] = {
      {"Ação 🎧", "Ação 🎧"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},      // cut at the end
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated 3-byte: one replacement
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong: two
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& c : casos) {
    EXPECT_EQ(k7::utf8Reparado(c.entrada), c.saida) << c.entrada;
    // Validity must agree with repair: a string is valid exactly when repairing it leaves it
    // unchanged.
    EXPECT_EQ(k7::utf8Valido(c.entrada), c.entrada == c.saida) << c.entrada;
  }
}
