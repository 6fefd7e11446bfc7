/*
 * Converts paths to and from UTF-8 byte strings by copying the u8string bytes. Reads a regular
 * file whole, in one read, after taking its size from the end position.
 */
#include "base/arquivos.h"

#include <fstream>
#include <system_error>

namespace k7 {
namespace fs = std::filesystem;

std::string caminhoParaUtf8(const fs::path& p) {
  const auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

fs::path caminhoDeUtf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

ErroDeLeitura::ErroDeLeitura(bool encontrado, fs::path caminho)
    : std::runtime_error(encontrado ? "Não consegui ler o arquivo." : "Arquivo não encontrado."),
      encontrado_(encontrado),
      caminho_(std::move(caminho)) {}

std::vector<std::uint8_t> lerArquivoInteiro(const fs::path& p) {
  std::error_code ec;
  // A missing path, a folder and an error during the check all count as not found.
  if (!fs::is_regular_file(p, ec)) throw ErroDeLeitura(false, p);
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  // A stream that failed to open gives -1, which is reported as found but unreadable.
  const std::streamoff tamanho = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (tamanho < 0) throw ErroDeLeitura(true, p);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tamanho));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), tamanho)) throw ErroDeLeitura(true, p);
  return bytes;
}

}  // namespace k7
