#pragma once
// Self-update of the native host: reads the maker's release manifest, and installs a newer
// build only once its minisign signature has been checked against the configured key. The
// manifest format is described in docs/atualizacao.md.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "native/configuracao.h"
#include "native/http.h"

namespace k7 {

// Every failure of the update; the message is a finished Portuguese sentence for the user.
class ErroAtualizacao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Atualizacao {
  std::string versao;
  std::string url;         // of the package for the running platform
  std::string assinatura;  // base64 of the package's .minisig file
  std::string notas;       // may be empty
};

class Atualizador {
 public:
  Atualizador(Ajustes ajustes, ClienteHttp& http);

  // The update on offer, or nullopt when the manifest's version is not newer than this
  // build's. Throws ErroAtualizacao when the server cannot be reached or answers with an
  // error, or when the manifest is malformed or has no package for this platform.
  std::optional<Atualizacao> verificar();

  // Downloads the package beside `destino`, checks its signature, and only then replaces
  // `destino` with it, made executable. On any failure `destino` is left as it was, no
  // temporary file stays behind, and ErroAtualizacao is thrown.
  void baixarEInstalar(const Atualizacao& atualizacao, const std::filesystem::path& destino);

  // The running program's own file.
  static std::filesystem::path executavelAtual();
  // Starts executavelAtual() again with the same arguments, in place of this process.
  [[noreturn]] static void relancar(char** argv);

  // The key of this platform in the manifest's "platforms" object, e.g. "linux-x86_64".
  static std::string_view plataforma();

 private:
  Ajustes ajustes_;
  ClienteHttp& http_;
};

}  // namespace k7
