#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace k7::teste {

inline std::vector<std::uint8_t> lerBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// A real file of another program kept under tests/fixtures. A missing or unreadable one throws,
// which fails the test with the file's name instead of handing an empty buffer to a parser.
inline std::vector<std::uint8_t> lerFixture(const std::filesystem::path& relativo) {
  const std::filesystem::path p = std::filesystem::path(K7_FIXTURES) / relativo;
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("fixture ausente ou ilegível: " + p.string());
  std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || b.empty()) throw std::runtime_error("fixture vazia ou ilegível: " + p.string());
  return b;
}
inline std::string lerTexto(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void escrever(const std::filesystem::path& p, const std::string& conteudo) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << conteudo;
}

// Extracts an archive into `destino` with the system's own tar, a reader this program did not
// write. False when tar fails.
inline bool extrairTar(const std::filesystem::path& tar, const std::filesystem::path& destino) {
  std::filesystem::create_directories(destino);
  const auto citar = [](const std::filesystem::path& p) {
    std::string r = "'";
    for (const char c : p.string()) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
  };
  return std::system(("tar -xf " + citar(tar) + " -C " + citar(destino)).c_str()) == 0;
}

}  // namespace k7::teste
