#pragma once
// Reading and writing single files on the folder the user chose as the USB stick.
// The export writes every file of the stick with "pendrive_gravar" (one call per file)
// and reads export.pdb back with "pendrive_ler".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "native/ponte.h"

namespace k7 {

// "%XX" (either case) becomes the byte it names; a "%" without two hex digits after it
// stays as it is; the bytes are then read as UTF-8 with U+FFFD for invalid sequences.
std::string decodificarPercentual(std::string_view valor);

// The OS message for an error followed by " (os error N)".
std::string mensagemDoSistema(const std::error_code& ec);

struct AlvoOuErro {
  std::filesystem::path alvo;
  std::string erro;  // empty when alvo is good
};
// The file a relative path names under the root. Refuses with "caminho inválido" any path
// holding "..", one that names its own root (absolute, drive letter, leading backslash),
// a root that is not absolute, and anything that lands outside the root once the links
// already on the disk are followed.
AlvoOuErro caminhoAlvo(std::string_view raiz, std::string_view caminho);

class Pendrive {
 public:
  // Seconds since 1970 for the backup name; tests pin it.
  std::function<std::int64_t()> segundosAgora = segundosDesde1970;

  Resultado gravar(const Chamada& c) const;
  Resultado ler(const Chamada& c) const;
  // Binds "pendrive_gravar" and "pendrive_ler" on the bridge.
  void registrar(Ponte& ponte) const;

  static std::int64_t segundosDesde1970();
};

}  // namespace k7
