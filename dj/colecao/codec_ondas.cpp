/*
 * Packs a track's waveforms into two byte blobs and reads them back. Each blob is a magic tag,
 * then little-endian 32-bit counts, then the values one byte each, with fixed-width tuples for the
 * prev1200 and colour data. The packers write counts and values in one fixed order. The readers go
 * through Leitor, which checks the magic, never reads past the end, refuses any value above its
 * limit in LimitesDeOnda and demands that no byte is left over. A blob therefore either decodes
 * whole or throws.
 */
#include "dj/colecao/codec_ondas.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace k7 {
namespace {

// The waveforms travel in a compact binary form of their own (one byte a value, as the CDJ
// keeps them): tens of thousands of points per track would make the JSON of every row slow. The
// overviews ride in the row; the detail, thirty times their size, has a table of its own that
// opening the collection never reads.
constexpr std::array<char, 4> MAGICA_VISAO = {'K', '7', 'V', '1'};
constexpr std::array<char, 4> MAGICA_DETALHE = {'K', '7', 'D', '1'};
// Stands in the prev1200 count slot when there is no prev1200. An overview with empty curves and
// no prev1200 is the 4 magic bytes and four counts, 20 bytes in all, with the last count FF FF FF
// FF.
constexpr std::uint32_t AUSENTE = 0xFFFFFFFFu;

// Appends the low byte first: 0x01020304 becomes 04 03 02 01, the order Leitor::u32 rebuilds.
void poremU32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

std::uint32_t u32(std::size_t x) {
  return static_cast<std::uint32_t>(x);
}

class Leitor {
 public:
  Leitor(std::span<const std::uint8_t> b, const std::array<char, 4>& magica) : b_(b) {
    if (b_.size() < magica.size() || !std::equal(magica.begin(), magica.end(), b_.begin()))
      throw std::runtime_error("onda desconhecida");
    p_ = magica.size();
  }
  std::uint32_t u32() {
    exigir(4);
    std::uint32_t x = 0;
    for (int i = 0; i < 4; ++i) x |= std::uint32_t{b_[p_++]} << (8 * i);
    return x;
  }
  std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t maximo) {
    exigir(n);
    std::vector<std::uint8_t> r(b_.begin() + static_cast<std::ptrdiff_t>(p_),
                                b_.begin() + static_cast<std::ptrdiff_t>(p_ + n));
    p_ += n;
    bool fora = false;
    for (const std::uint8_t x : r) fora |= x > maximo;
    if (fora) throw std::runtime_error("onda fora da faixa");
    return r;
  }
  template <std::size_t N>
  std::vector<std::array<std::uint8_t, N>> tuplas(std::size_t n, const std::array<std::uint8_t, N>& maximos) {
    // Bounding n by the buffer size first keeps n * N from overflowing before exigir compares it.
    if (n > b_.size()) throw std::runtime_error("onda truncada");
    exigir(n * N);
    // The memcpy below treats the vector of arrays as n * N packed bytes, which holds only while
    // an array of N bytes has no padding.
    static_assert(sizeof(std::array<std::uint8_t, N>) == N);
    std::vector<std::array<std::uint8_t, N>> r(n);
    if (n) std::memcpy(r.data(), b_.data() + p_, n * N);
    p_ += n * N;
    bool fora = false;
    for (const auto& t : r)
      for (std::size_t i = 0; i < N; ++i) fora |= t[i] > maximos[i];
    if (fora) throw std::runtime_error("onda fora da faixa");
    return r;
  }
  void fim() const {
    if (p_ != b_.size()) throw std::runtime_error("onda com sobra");
  }

 private:
  void exigir(std::size_t n) const {
    // Subtracting from the size rather than adding to p_ cannot overflow, since p_ never passes
    // the size.
    if (n > b_.size() - p_) throw std::runtime_error("onda truncada");
  }
  std::span<const std::uint8_t> b_;
  std::size_t p_ = 0;
};

}  // namespace

bool temDetalhe(const Ondas& o) {
  return !o.detalhe.h.empty() || !o.detalhe.w.empty() || !o.cor.empty();
}

std::vector<std::uint8_t> empacotarVisao(const Ondas& o) {
  std::vector<std::uint8_t> v(MAGICA_VISAO.begin(), MAGICA_VISAO.end());
  poremU32(v, u32(o.prev400.h.size()));
  poremU32(v, u32(o.prev400.w.size()));
  poremU32(v, u32(o.prev100.h.size()));
  // The count slot records whether prev1200 exists at all, so an empty prev1200 (count 0) stays
  // distinct from a missing one.
  poremU32(v, o.prev1200 ? u32(o.prev1200->size()) : AUSENTE);
  v.insert(v.end(), o.prev400.h.begin(), o.prev400.h.end());
  v.insert(v.end(), o.prev400.w.begin(), o.prev400.w.end());
  v.insert(v.end(), o.prev100.h.begin(), o.prev100.h.end());
  if (o.prev1200)
    for (const auto& c : *o.prev1200) v.insert(v.end(), c.begin(), c.end());
  return v;
}

std::vector<std::uint8_t> empacotarDetalhe(const Ondas& o) {
  std::vector<std::uint8_t> v(MAGICA_DETALHE.begin(), MAGICA_DETALHE.end());
  poremU32(v, u32(o.detalhe.h.size()));
  poremU32(v, u32(o.detalhe.w.size()));
  poremU32(v, u32(o.cor.size()));
  v.reserve(v.size() + o.detalhe.h.size() + o.detalhe.w.size() + o.cor.size() * 4);
  v.insert(v.end(), o.detalhe.h.begin(), o.detalhe.h.end());
  v.insert(v.end(), o.detalhe.w.begin(), o.detalhe.w.end());
  for (const auto& c : o.cor) v.insert(v.end(), c.begin(), c.end());
  return v;
}

Ondas lerVisao(std::span<const std::uint8_t> b) {
  Leitor l(b, MAGICA_VISAO);
  std::array<std::uint32_t, 4> n{};
  for (auto& x : n) x = l.u32();
  Ondas o;
  o.prev400.h = l.bytes(n[0], LimitesDeOnda::ALTURA);
  o.prev400.w = l.bytes(n[1], LimitesDeOnda::BRILHO);
  o.prev100.h = l.bytes(n[2], LimitesDeOnda::ALTURA_PREV100);
  if (n[3] != AUSENTE) o.prev1200 = l.tuplas<6>(n[3], LimitesDeOnda::PREV1200);
  l.fim();
  return o;
}

void lerDetalhe(std::span<const std::uint8_t> b, Ondas& o) {
  Leitor l(b, MAGICA_DETALHE);
  std::array<std::uint32_t, 3> n{};
  for (auto& x : n) x = l.u32();
  // Everything is parsed into locals and fim() is checked before `o` is touched; the moves below
  // run only once the whole blob has passed.
  auto h = l.bytes(n[0], LimitesDeOnda::ALTURA);
  auto w = l.bytes(n[1], LimitesDeOnda::BRILHO);
  auto cor = l.tuplas<4>(n[2], LimitesDeOnda::COR);
  l.fim();
  o.detalhe.h = std::move(h);
  o.detalhe.w = std::move(w);
  o.cor = std::move(cor);
}

}  // namespace k7
