/*
 * Makes random lower-case hex suffixes and, from them, hidden temporary names that sit beside a
 * target file.
 */
#include "base/aleatorio.h"

#include <random>

namespace k7 {

std::string sufixoAleatorio(int digitos) {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> d(0, 15);
  std::string s;
  // Each digit draws a value from 0 to 15 from the system's random device.
  for (int i = 0; i < digitos; ++i) s += "0123456789abcdef"[d(rd)];
  return s;
}

}  // namespace k7

namespace k7 {

std::filesystem::path vizinhoTemporario(const std::filesystem::path& destino, std::string_view marca) {
  std::string nome = ".";
  nome += destino.filename().string();
  nome += '.';
  nome += marca;
  nome += '-';
  nome += sufixoAleatorio();
  // A bare file name gets "." as its folder.
  return (destino.has_parent_path() ? destino.parent_path() : std::filesystem::path(".")) / nome;
}

}  // namespace k7
