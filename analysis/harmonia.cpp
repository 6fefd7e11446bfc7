/*
 * Reads Camelot codes as a number and a letter. It tests whether two keys mix, and scores how well
 * one track follows another by key, tempo and energy.
 */
#include "analysis/harmonia.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace k7 {
namespace {

struct Camelot {
  int numero = 0;
  char letra = 0;
};

// Up to three leading digits make the number and the last character is the letter, whatever it is:
// "8A" gives 8 and 'A'; a code with no leading digit gives none.
std::optional<Camelot> camelot(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int n = 0;
  std::size_t i = 0;
  while (i < s.size() && i < 3 && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
  if (i == 0) return std::nullopt;
  return Camelot{n, s.back()};
}

}  // namespace

bool compativel(std::string_view a, std::string_view b) {
  const auto x = camelot(a), y = camelot(b);
  if (!x || !y) return false;
  if (x->letra == y->letra) {
    const int d = std::abs(x->numero - y->numero);
    // A distance of 11 is the wrap of the wheel, 12 next to 1.
    return d == 0 || d == 1 || d == 11;
  }
  return x->numero == y->numero;
}

int notaDeMix(const PerfilDeMix& ref, const PerfilDeMix& f) {
  if (ref.bpm == 0 || f.bpm == 0) return 0;
  double tom = 0;
  if (!ref.camelot.empty() && !f.camelot.empty()) {
    const auto x = camelot(ref.camelot), y = camelot(f.camelot);
    if (ref.camelot == f.camelot) {
      tom = 40;
    } else if (x && y) {
      // Distance from ref to f modulo 12: 12A to 1A gives 1, 1A to 12A gives 11.
      const int d = (((y->numero - x->numero) % 12) + 12) % 12;
      const bool mesmaLetra = x->letra == y->letra;
      if ((mesmaLetra && (d == 1 || d == 11)) || (!mesmaLetra && x->numero == y->numero))
        tom = 34;
      else if (mesmaLetra && d == 2)
        tom = 22;
    }
  }
  const double r = f.bpm / ref.bpm;
  // Nearest of same, double or half tempo: 126 after 128 is a ratio of 0.984 and a deviation of
  // 0.016, so full marks.
  const double desvio = std::min({std::abs(r - 1), std::abs(2 * r - 1), std::abs(r / 2 - 1)});
  double tempo = 0;
  if (desvio <= 0.03)
    tempo = 35;
  else if (desvio <= 0.06)
    tempo = 35 * (1 - (desvio - 0.03) / 0.03);
  const auto energia = [](int e) { return e != 0 ? e : 5; };
  const int de = energia(f.energia) - energia(ref.energia);
  // Steady or one step up scores 25, within two either way 15, anything else 5.
  const double ener = (de == 0 || de == 1) ? 25 : (std::abs(de) <= 2 ? 15 : 5);
  return static_cast<int>(std::floor(tom + tempo + ener + 0.5));
}

}  // namespace k7
