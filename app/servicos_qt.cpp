/*
 * Qt versions of the service interfaces: a folder picker on the active window that returns nothing
 * when cancelled, and a URL opener that parses strictly.
 */
#include "app/servicos_qt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace k7 {

std::optional<std::string> DialogoQt::escolherPasta(const std::string& titulo) {
  const QString p = QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString::fromStdString(titulo));
  if (p.isEmpty()) return std::nullopt;
  return p.toStdString();
}

bool AbridorQt::abrir(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace k7
