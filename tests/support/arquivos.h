/*
 * Small file helpers for tests: whole-file reads as bytes or as text, and a write that first
 * creates the parent folders.
 */
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace k7::teste {

inline std::vector<std::uint8_t> lerBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A missing file leaves the stream failed, so this returns an empty vector instead of throwing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::string lerTexto(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void escrever(const std::filesystem::path& p, const std::string& conteudo) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << conteudo;
}

}  // namespace k7::teste
