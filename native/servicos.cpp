/*
 * Accepts only mailto and tel with something after the colon, and http or https followed by "//"
 * and at least one more character.
 */
#include "native/servicos.h"

#include "base/ascii.h"

namespace k7 {

bool urlAbrivel(std::string_view url) {
  const auto dois = url.find(':');
  if (dois == std::string_view::npos) return false;
  const std::string esquema = minusculasAscii(std::string(url.substr(0, dois)));
  if (esquema == "mailto" || esquema == "tel") return dois + 1 < url.size();
  if (esquema == "http" || esquema == "https") return url.substr(dois + 1).starts_with("//") && url.size() > dois + 3;
  return false;
}

}  // namespace k7
