#include "native/servicos.h"

#include <algorithm>
#include <cctype>

namespace k7 {

bool urlAbrivel(std::string_view url) {
  const auto dois = url.find(':');
  if (dois == std::string_view::npos) return false;
  std::string esquema(url.substr(0, dois));
  std::transform(esquema.begin(), esquema.end(), esquema.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (esquema == "mailto" || esquema == "tel") return dois + 1 < url.size();
  if (esquema == "http" || esquema == "https") return url.substr(dois + 1).starts_with("//") && url.size() > dois + 3;
  return false;
}

}  // namespace k7
