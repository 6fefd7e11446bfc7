/*
 * Checks that urlAbrivel accepts only http, https, mailto and tel links with content after the
 * scheme, in any letter case. Bare schemes, "http:/x", other schemes, empty strings and plain
 * paths are refused, and abrirUrl returns false for each of them.
 */
#include "app/janela/abrir_url.h"

#include <gtest/gtest.h>

TEST(AbrirUrl, OnlyWebMailAndPhoneLinksReachTheSystem) {
  const char* aceitos[] = {"https://www.beatport.com/search?q=a%20b", "HTTP://bandcamp.com/", "mailto:dj@exemplo.com",
                           "tel:+5511999999999"};
  const char* recusados[] = {"file:///etc/passwd", "javascript:alert(1)", "spotify:track:1", "https:", "http:/x",
                             "mailto:", "/caminho/local", "", "ms-settings:privacy"};
  for (auto u : aceitos) EXPECT_TRUE(k7::urlAbrivel(u)) << u;
  for (auto u : recusados) {
    EXPECT_FALSE(k7::urlAbrivel(u)) << u;
    EXPECT_FALSE(k7::abrirUrl(u)) << u << " never reaches the system";
  }
}
