#pragma once
// Binary records as data. Each field of a file format is declared once, with its offset,
// width and byte order, and both the writers and the readers go through that declaration:
// a layout is read in one place, never rebuilt from scattered offset arithmetic.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace k7::bin {

enum class Ordem : std::uint8_t { LE, BE };

struct Campo {
  std::size_t off;
  std::uint8_t largura;  // 1, 2, 3 or 4 bytes
  Ordem ordem;

  // The same field moved by `d` bytes: entries of a table repeat one layout.
  constexpr Campo mais(std::size_t d) const { return {off + d, largura, ordem}; }
  constexpr std::size_t fim() const { return off + largura; }
};

constexpr Campo le(std::size_t off, std::uint8_t largura) {
  return {off, largura, Ordem::LE};
}
constexpr Campo be(std::size_t off, std::uint8_t largura) {
  return {off, largura, Ordem::BE};
}

// A field that always holds the same value.
struct Fixo {
  Campo campo;
  std::uint32_t valor;
};

// Writes v into the field, truncated to its width. A field past the end of the buffer is a
// fault of the writer's own layout, so it throws rather than write elsewhere.
inline void gravar(std::span<std::uint8_t> b, Campo c, std::uint32_t v) {
  if (c.fim() > b.size()) throw std::logic_error("campo fora do registro");
  for (std::uint8_t i = 0; i < c.largura; ++i) {
    const std::size_t k = c.ordem == Ordem::LE ? i : c.largura - 1u - i;
    b[c.off + k] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

inline void gravar(std::span<std::uint8_t> b, std::initializer_list<Fixo> fixos) {
  for (const Fixo& f : fixos) gravar(b, f.campo, f.valor);
}

// Reads the field, or 0 when any of its bytes lies past the end of the buffer: readers of
// outside files never look beyond what they were given.
inline std::uint32_t ler(std::span<const std::uint8_t> b, Campo c) {
  if (c.fim() > b.size() || c.fim() < c.off) return 0;
  std::uint32_t v = 0;
  for (std::uint8_t i = 0; i < c.largura; ++i) {
    const std::size_t k = c.ordem == Ordem::LE ? i : c.largura - 1u - i;
    v |= static_cast<std::uint32_t>(b[c.off + k]) << (8 * i);
  }
  return v;
}

inline bool cabe(std::span<const std::uint8_t> b, Campo c) {
  return c.fim() <= b.size() && c.fim() >= c.off;
}

// A quantity rounded (halves up) into an unsigned field: 0 for anything not positive, NaN
// included, and `maximo` for anything at or above it.
inline std::uint32_t arredondado(double v, std::uint32_t maximo = 0xFFFFFFFF) {
  if (!(v > 0)) return 0;
  const double r = std::floor(v + 0.5);
  return r >= maximo ? maximo : static_cast<std::uint32_t>(r);
}

// Appends a zeroed record of `tamanho` bytes and returns its span, to fill through fields.
inline std::span<std::uint8_t> anexar(std::vector<std::uint8_t>& v, std::size_t tamanho) {
  const std::size_t ini = v.size();
  v.resize(ini + tamanho);
  return std::span(v).subspan(ini, tamanho);
}

inline void anexarTexto(std::vector<std::uint8_t>& v, std::string_view s) {
  v.insert(v.end(), s.begin(), s.end());
}

// Text as UTF-16 code units, from UTF-8 (invalid sequences become U+FFFD first).
std::u16string utf16(std::string_view utf8);
// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(std::u16string_view utf16);
// Appends the code units with the given byte order.
void anexarUtf16(std::vector<std::uint8_t>& v, std::u16string_view s, Ordem ordem);

}  // namespace k7::bin
