/*
 * Makes one pass over the samples at 150 points per second. For each point it keeps the peak and
 * the RMS of three bands, split by one-pole filters at 200 Hz and 3 kHz. The detail, colour and
 * the 400, 100 and 1200 column overviews are then built from those points. Heights are scaled
 * against the loudest peak and colours against the loudest band.
 */
#include "analysis/ondas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#include "analysis/comum.h"

namespace k7 {
using namespace analise_interno;

namespace {

// ---- waveforms ----

struct Ponto {
  float pico, gr, me, ag;
};

}  // namespace

Ondas ondasCdj(std::span<const float> x, double sr) {
  exigirEntrada(x, sr);
  const std::size_t len = x.size();
  // Whole seconds times 150, never below 1: a 3-minute track gives 27000 points.
  const std::size_t D =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(static_cast<double>(len) / sr * 150)));
  const double aLo = 1 - std::exp(-2 * std::numbers::pi * 200 / sr);
  const double aHp = 1 - std::exp(-2 * std::numbers::pi * 3000 / sr);

  // One pass over the samples; everything after works on the detail points.
  std::vector<Ponto> pts(D);
  // The maxima start above zero, so a silent track gives zero heights instead of a division by
  // zero.
  double lo = 0, hp = 0, maxP = 1e-9, maxGr = 1e-9, maxMe = 1e-9, maxAg = 1e-9;
  for (std::size_t p = 0; p < D; ++p) {
    // Integer division spreads the samples evenly over the D points, and the last point ends at
    // len.
    const std::size_t i0 = p * len / D, i1 = std::min(len, (p + 1) * len / D);
    double pico = 0, sg = 0, sm = 0, sa = 0;
    for (std::size_t i = i0; i < i1; ++i) {
      const double s = x[i];
      lo += aLo * (s - lo);
      hp += aHp * (s - hp);
      // grave is the part below 200 Hz and alto the part above 3 kHz; medio is the rest, so the
      // three bands add up to s.
      const double grave = lo, alto = s - hp, medio = s - grave - alto;
      pico = std::max(pico, std::abs(s));
      sg += grave * grave;
      sm += medio * medio;
      sa += alto * alto;
    }
    const double n = static_cast<double>(std::max<std::size_t>(1, i1 - i0));
    Ponto& pt = pts[p];
    pt = {static_cast<float>(pico), static_cast<float>(std::sqrt(sg / n)), static_cast<float>(std::sqrt(sm / n)),
          static_cast<float>(std::sqrt(sa / n))};
    maxP = std::max(maxP, pico);
    maxGr = std::max<double>(maxGr, pt.gr);
    maxMe = std::max<double>(maxMe, pt.me);
    maxAg = std::max<double>(maxAg, pt.ag);
  }
  // One maximum for all three bands keeps their balance in the colours.
  const double maxB = std::max({maxGr, maxMe, maxAg});
  // A peak as a share of the loudest peak: the loudest gives 31, half of it 16.
  const auto h31 = [&](double v) { return u8(v / maxP * 31); };

  Ondas o;
  o.detalhe.h.resize(D);
  o.detalhe.w.resize(D);
  o.cor.resize(D);
  for (std::size_t p = 0; p < D; ++p) {
    const Ponto& pt = pts[p];
    double soma = static_cast<double>(pt.gr) + pt.me + pt.ag;
    if (soma == 0) soma = 1e-9;
    o.detalhe.h[p] = h31(pt.pico);
    // The high band's share of the three: half of soma gives 3.5, which rounds up to 4.
    o.detalhe.w[p] = u8(pt.ag / soma * 7);
    // The colour's height is the detail height of the same point.
    o.cor[p] = {u8(pt.gr / maxB * 7), u8(pt.me / maxB * 7), u8(pt.ag / maxB * 7), o.detalhe.h[p]};
  }

  // Each column covers at least one point, so a short track repeats points across columns.
  const auto colunas = [&](std::size_t n, auto&& fazer) {
    for (std::size_t c = 0; c < n; ++c) {
      const std::size_t p0 = c * D / n;
      // Each column covers at least one point: with D = 150 and n = 400, column 0 covers point 0
      // alone and later columns repeat points.
      const std::size_t p1 = std::min(D, std::max(p0 + 1, (c + 1) * D / n));
      fazer(c, p0, p1);
    }
  };
  for (const std::size_t n : {std::size_t{400}, std::size_t{100}}) {
    auto& h = n == 400 ? o.prev400.h : o.prev100.h;
    h.resize(n);
    if (n == 400) o.prev400.w.resize(n);
    colunas(n, [&](std::size_t c, std::size_t p0, std::size_t p1) {
      double altura = 0, somaW = 0;
      for (std::size_t p = p0; p < p1; ++p) {
        altura = std::max(altura, pts[p].pico / maxP);
        somaW += o.detalhe.w[p];
      }
      if (n == 400) {
        h[c] = u8(altura * 31);
        // The prev400 brightness is the mean whiteness of the column's detail points.
        o.prev400.w[c] = u8(somaW / static_cast<double>(p1 - p0));
      } else {
        h[c] = u8(altura * 15);
      }
    });
  }
  // Scales a band value to 0..31 against the shared band maximum, capped at 31.
  const auto b = [&](double v) { return static_cast<std::uint8_t>(std::min(31.0, arredondar(v / maxB * 31))); };
  o.prev1200.emplace(1200);
  // Each column takes its points' band maxima. Its brightness is their mean whiteness, the second
  // field is the mean of low and mid, and the height comes from the peak.
  colunas(1200, [&](std::size_t c, std::size_t p0, std::size_t p1) {
    double l = 0, m = 0, a = 0, pico = 0, somaW = 0;
    for (std::size_t p = p0; p < p1; ++p) {
      l = std::max<double>(l, pts[p].gr);
      m = std::max<double>(m, pts[p].me);
      a = std::max<double>(a, pts[p].ag);
      pico = std::max<double>(pico, pts[p].pico);
      somaW += o.detalhe.w[p];
    }
    (*o.prev1200)[c] = {u8(somaW / static_cast<double>(std::max<std::size_t>(1, p1 - p0))),
                        b((l + m) / 2),
                        b(l),
                        b(m),
                        b(a),
                        h31(pico)};
  });
  return o;
}

}  // namespace k7
