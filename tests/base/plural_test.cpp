/*
 * Checks k7::contagem: a count of 1 takes the singular text, while 0, 2 and 11 take the plural,
 * each prefixed with the number.
 */
#include "base/plural.h"

#include <gtest/gtest.h>

TEST(Contagem, OneIsSingularEveryOtherCountPlural) {
  struct Caso {
    std::size_t n;
    const char* texto;
  } casos[] = {{0, "0 músicas já estavam"}, {1, "1 música já estava"}, {2, "2 músicas já estavam"}, {11, "11 músicas já estavam"}};
  for (const auto& c : casos) EXPECT_EQ(k7::contagem(c.n, "música já estava", "músicas já estavam"), c.texto) << c.n;
}
