#pragma once
// Files and paths the way every part of the program needs them: paths to and from UTF-8 (the
// program's texts are UTF-8 on every system; a std::filesystem::path on Windows is UTF-16) and a
// whole file read at once. Writes that must survive a crash are in base/duravel.h.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace k7 {

std::string caminhoParaUtf8(const std::filesystem::path& p);
std::filesystem::path caminhoDeUtf8(std::string_view utf8);

// A file that could not be read whole: `encontrado` is false when there is no regular file
// there. what() is "Arquivo não encontrado." or "Não consegui ler o arquivo.".
class ErroDeLeitura : public std::runtime_error {
 public:
  ErroDeLeitura(bool encontrado, std::filesystem::path caminho);
  bool encontrado() const { return encontrado_; }
  const std::filesystem::path& caminho() const { return caminho_; }

 private:
  bool encontrado_;
  std::filesystem::path caminho_;
};

// One read of the whole size (a track is tens of megabytes). Opened for reading only. Throws
// ErroDeLeitura.
std::vector<std::uint8_t> lerArquivoInteiro(const std::filesystem::path& p);

}  // namespace k7
