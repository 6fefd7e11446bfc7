/*
 * Picks the data and settings folders. A program-specific environment variable wins, then the
 * platform's per-user location, then a folder under the system temporary directory.
 */
#include "base/pastas.h"

#include <cstdlib>

namespace k7 {
namespace {

std::filesystem::path variavel(const char* nome) {
  const char* v = std::getenv(nome);
  // Unset and empty variables both count as absent.
  if (v && *v) return std::filesystem::path(v);
  return {};
}

std::filesystem::path pastaDoUsuario(const char* xdg, const char* padraoSobHome) {
#ifdef _WIN32
  (void)xdg;
  (void)padraoSobHome;
  if (auto a = variavel("APPDATA"); !a.empty()) return a / "K7 DJ";
  // Without APPDATA, the folder falls back to the temporary directory.
  return std::filesystem::temp_directory_path() / "K7 DJ";
#else
  // A relative XDG value is ignored, and the HOME default is used instead.
  if (auto x = variavel(xdg); !x.empty() && x.is_absolute()) return x / "k7dj";
  if (auto h = variavel("HOME"); !h.empty()) return h / padraoSobHome / "k7dj";
  return std::filesystem::temp_directory_path() / "k7dj";
#endif
}

}  // namespace

std::filesystem::path pastaDeDados() {
  if (auto d = variavel("K7DJ_DADOS"); !d.empty()) return d;
  return pastaDoUsuario("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path pastaDeConfiguracao() {
  if (auto d = variavel("K7DJ_CONFIG_DIR"); !d.empty()) return d;
  return pastaDoUsuario("XDG_CONFIG_HOME", ".config");
}

}  // namespace k7
