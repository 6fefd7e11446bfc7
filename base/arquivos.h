#pragma once
// Files and paths the way every part of the program needs them: paths to and from UTF-8 (the
// program's texts are UTF-8 on every system; a std::filesystem::path on Windows is UTF-16), a
// whole file read at once, and a file written so that a crash leaves the old one or the new one,
// never half of it.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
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

// Writes the bytes under `destino` + `sufixoTemporario`, flushes them to the disk and only then
// renames over `destino`: a crash leaves either the old file or the whole new one. On failure the
// temporary is removed and a std::system_error thrown. The rename reaches the disk only with the
// folder: call sincronizarPasta after a batch of writes.
void escreverDuravel(const std::filesystem::path& destino, std::span<const std::uint8_t> bytes,
                     std::string_view sufixoTemporario = ".parte");
// Flushes a folder's entries (renames, new files) to the disk; nothing to do on Windows.
void sincronizarPasta(const std::filesystem::path& pasta);

// Whether a failure was the disk (or the quota, or the file size limit) running out.
bool faltaDeEspaco(const std::exception& e);

}  // namespace k7
