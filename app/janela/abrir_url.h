#pragma once
// Handing an address to the system's default handler (the web browser, the mail program). The
// one way the program opens an address, so every link passes the same check.

#include <string>
#include <string_view>

namespace k7 {

// http, https, mailto and tel: the schemes a link may hand to the system. Anything else (file:,
// javascript:, custom handlers) stays inside the program.
bool urlAbrivel(std::string_view url);

// Opens the address if urlAbrivel allows it; false when refused, by the check or by the system.
bool abrirUrl(const std::string& url);

}  // namespace k7
