/*
 * Checks that Servicos::abrirUrl passes only web, mail and phone addresses to its opener: a
 * recording opener is installed, each accepted address must return true and each refused one
 * false, and the count the opener saw must equal the accepted list, so refusals happen before the
 * opener is called.
 */
#include "native/servicos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct AbridorGravador : k7::AbridorDeUrl {
  std::vector<std::string> abertos;
  bool abrir(const std::string& url) override {
    abertos.push_back(url);
    return true;
  }
};
}  // namespace

TEST(Servicos, OnlyWebMailAndPhoneLinksReachTheSystem) {
  k7::Servicos s;
  auto abridor = std::make_unique<AbridorGravador>();
  // The raw pointer is taken before the move, since afterwards Servicos owns the opener.
  auto* a = abridor.get();
  s.abridor = std::move(abridor);
  const char* aceitos[] = {"https://www.beatport.com/search?q=a%20b", "HTTP://bandcamp.com/", "mailto:dj@exemplo.com",
                           "tel:+5511999999999"};
  const char* recusados[] = {"file:///etc/passwd",
                             "javascript:alert(1)",
                             "spotify:track:1",
                             "https:",
                             "http:/x",
                             "mailto:",
                             "/caminho/local",
                             "",
                             "ms-settings:privacy"};
  for (auto u : aceitos) EXPECT_TRUE(s.abrirUrl(u)) << u;
  for (auto u : recusados) EXPECT_FALSE(s.abrirUrl(u)) << u;
  EXPECT_EQ(a->abertos.size(), std::size(aceitos)) << "a refused address never reaches the system";
}
