/*
 * Checks an address's scheme before QDesktopServices receives it. Only mailto/tel with content, or
 * http/https followed by "//" and more, are opened.
 */
#include "app/janela/abrir_url.h"

#include <QDesktopServices>
#include <QUrl>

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

bool abrirUrl(const std::string& url) {
  if (!urlAbrivel(url)) return false;
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace k7
