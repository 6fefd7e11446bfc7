#include "dj/exportacao/tar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace k7 {
namespace {

using Bloco = std::vector<std::uint8_t>;

void texto(Bloco& b, std::size_t pos, std::size_t largura, std::string_view v) {
  std::copy_n(v.begin(), std::min(largura, v.size()), b.begin() + static_cast<std::ptrdiff_t>(pos));
}

// An octal number right-aligned in `largura - 1` digits and a NUL; a size beyond what the
// digits hold takes the base-256 form GNU tar and every later reader understand.
void numero(Bloco& b, std::size_t pos, std::size_t largura, std::uint64_t v) {
  const std::size_t digitos = largura - 1;
  if (digitos * 3 >= 64 || v < (std::uint64_t{1} << (3 * digitos))) {
    for (std::size_t i = 0; i < digitos; ++i) {
      b[pos + digitos - 1 - i] = static_cast<std::uint8_t>('0' + (v & 7));
      v >>= 3;
    }
    b[pos + digitos] = 0;
    return;
  }
  b[pos] = 0x80;
  for (std::size_t i = 0; i < largura - 1; ++i) {
    b[pos + largura - 1 - i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

Bloco cabecalho(std::string_view nome, std::string_view prefixo, std::uint64_t tamanho, std::int64_t segundos,
                char tipo) {
  Bloco b(BLOCO_TAR, 0);
  texto(b, 0, 100, nome);
  texto(b, 100, 8, "0000644");
  texto(b, 108, 8, "0000000");
  texto(b, 116, 8, "0000000");
  numero(b, 124, 12, tamanho);
  numero(b, 136, 12, static_cast<std::uint64_t>(std::max<std::int64_t>(0, segundos)));
  b[156] = static_cast<std::uint8_t>(tipo);
  texto(b, 257, 6, std::string_view("ustar\0", 6));
  texto(b, 263, 2, "00");
  texto(b, 345, 155, prefixo);
  // The checksum counts its own field as eight spaces.
  std::fill_n(b.begin() + 148, 8, std::uint8_t{' '});
  unsigned soma = 0;
  for (const std::uint8_t c : b) soma += c;
  char campo[8];
  std::snprintf(campo, sizeof campo, "%06o", soma);
  texto(b, 148, 6, campo);
  b[154] = 0;
  b[155] = ' ';
  return b;
}

// "<length> path=<name>\n", the length counting its own digits.
std::string registroPax(std::string_view nome) {
  const std::size_t resto = std::string_view(" path=\n").size() + nome.size();
  std::size_t total = resto + 1;
  while (std::to_string(total).size() + resto != total) total = std::to_string(total).size() + resto;
  return std::to_string(total) + " path=" + std::string(nome) + "\n";
}

}  // namespace

std::vector<std::uint8_t> cabecalhoTar(std::string_view nome, std::uint64_t tamanho, std::int64_t segundos) {
  if (nome.size() <= 100) return cabecalho(nome, {}, tamanho, segundos, '0');
  // ustar's own long form: a prefix up to a slash, the rest in the name field.
  for (std::size_t barra = nome.find('/'); barra != std::string_view::npos; barra = nome.find('/', barra + 1)) {
    if (barra > 155) break;
    if (nome.size() - barra - 1 <= 100 && barra + 1 < nome.size())
      return cabecalho(nome.substr(barra + 1), nome.substr(0, barra), tamanho, segundos, '0');
  }
  const std::string pax = registroPax(nome);
  Bloco r = cabecalho("PaxHeader", {}, pax.size(), segundos, 'x');
  r.insert(r.end(), pax.begin(), pax.end());
  r.resize(r.size() + enchimentoTar(pax.size()), 0);
  const Bloco proprio = cabecalho(nome.substr(0, 100), {}, tamanho, segundos, '0');
  r.insert(r.end(), proprio.begin(), proprio.end());
  return r;
}

}  // namespace k7
