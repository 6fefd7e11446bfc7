#pragma once
// The CDJ-2000NXS2 top face as data: every control's shape, place and light colour on the
// 972 × 1252 panel grid, in drawing order. The behaviour hit-tests against it and the drawing
// paints it, so a control moved here moves in both.

#include <array>
#include <cstdint>
#include <string_view>

namespace k7::nxs2 {

inline constexpr double LARGURA = 972, ALTURA = 1252;

// Light colours; `laranja` is the default a control gets when it names none.
enum class Cor : std::uint8_t { laranja, verde, azul, vermelho, ciano, amarelo, branco };
inline constexpr std::array<std::uint32_t, 7> COR_RGB{0xff781e, 0x28eb5a, 0x3c82ff, 0xff1e1e,
                                                      0x46dcff, 0xf0eb28, 0xebf0ff};

enum class Forma : std::uint8_t {
  grande,
  cromado,
  cdomo,
  domo,
  anel,
  palido,
  loop,
  call,
  placa,
  fonte,
  topo,
  pad,
  arco,
  alavanca,
  ret,
  moldura,
  seletor,
  knob
};

// One piece of a control. A circle uses x, y, r; a box uses x0, y0, x1, y1 (a, b, c, d).
// For `arco` the label names the quarter ("nw", "ne", "sw", "se") instead of printed text.
struct Peca {
  std::string_view id;
  Forma forma;
  bool circulo;
  double a, b, c, d;
  std::string_view rotulo;
  Cor cor;
  bool corPropria;  // the table names a colour (a plain cdomo without one has no LED)
};

namespace detalhe {
constexpr Peca C(std::string_view id, Forma f, double x, double y, double r, std::string_view rot = {},
                 Cor cor = Cor::laranja, bool propria = false) {
  return {id, f, true, x, y, r, 0, rot, cor, propria};
}
constexpr Peca B(std::string_view id, Forma f, double x0, double y0, double x1, double y1, std::string_view rot = {},
                 Cor cor = Cor::laranja, bool propria = false) {
  return {id, f, false, x0, y0, x1, y1, rot, cor, propria};
}
}  // namespace detalhe

namespace detalhe {
using enum Forma;
inline constexpr std::array<Peca, 51> TABELA{{
    B("usb", moldura, 18, 68, 80, 126, {}, Cor::ciano, true),
    C("usb", cdomo, 101, 141, 13),
    B("hotcue", pad, 37, 316, 104, 352, "A", Cor::vermelho, true),
    B("hotcue", pad, 37, 390, 104, 426, "B", Cor::ciano, true),
    B("hotcue", pad, 37, 464, 104, 500, "C", Cor::amarelo, true),
    B("hotcue", pad, 37, 540, 104, 576, "D", Cor::azul, true),
    C("banco", anel, 30, 634, 11, {}, Cor::azul, true),
    B("banco", ret, 60, 623, 80, 645),
    C("banco", anel, 110, 634, 11, {}, Cor::azul, true),
    B("direcao", alavanca, 28, 700, 78, 752),
    C("tracksearch", cromado, 39, 835, 22, "⏮"),
    C("tracksearch", cromado, 100, 835, 22, "⏭"),
    C("search", cromado, 39, 916, 22, "◀◀"),
    C("search", cromado, 100, 916, 22, "▶▶"),
    C("cue", grande, 68, 1037, 52, "CUE", Cor::laranja, true),
    C("play", grande, 68, 1175, 52, "▶❚❚", Cor::verde, true),
    B("source", fonte, 168, 55, 208, 74, "PC", Cor::branco, true),
    B("source", fonte, 168, 99, 208, 120, "LINK", Cor::azul, true),
    B("source", fonte, 168, 144, 208, 165, "USB"),
    B("source", fonte, 168, 189, 208, 210, "SD"),
    B("source", fonte, 168, 234, 208, 255, "DISC"),
    C("timemode", cdomo, 188, 302, 12),
    C("quantize", domo, 188, 357, 12, {}, Cor::vermelho, true),
    B("browse", topo, 280, 55, 368, 74, "BROWSE"),
    B("taglist", topo, 388, 55, 476, 74, "TAG LIST"),
    B("info", topo, 497, 55, 584, 74, "INFO"),
    B("menu", topo, 604, 55, 692, 74, "MENU"),
    B("back", arco, 742, 104, 782, 156, "nw"),
    B("tagtrack", arco, 784, 104, 824, 156, "ne"),
    B("filtro", arco, 742, 240, 782, 292, "sw"),
    B("filtro", arco, 784, 240, 824, 292, "se"),
    C("seletor", seletor, 783, 198, 42),
    C("disco", cromado, 900, 163, 27, "⏏", Cor::verde, true),
    B("jogmode", ret, 904, 512, 948, 545, "JOG\nMODE", Cor::azul, true),
    C("beatsync", placa, 870, 628, 22, "SYNC", Cor::branco, true),
    C("master", placa, 930, 628, 22, "MASTER", Cor::laranja, true),
    C("range", cdomo, 900, 700, 12),
    C("mastertempo", cdomo, 900, 773, 12, {}, Cor::vermelho, true),
    C("temporeset", domo, 803, 1000, 15, {}, Cor::verde, true),
    C("loopin", loop, 180, 468, 25, {}, Cor::laranja, true),
    C("loopout", loop, 256, 468, 25, {}, Cor::laranja, true),
    C("reloop", anel, 350, 468, 20, {}, Cor::laranja, true),
    C("beatloop", palido, 178, 543, 15),
    C("slip", anel, 178, 603, 13, {}, Cor::vermelho, true),
    C("metade", call, 628, 468, 12, "◀"),
    C("dobro", call, 686, 468, 12, "▶"),
    C("deletar", anel, 748, 468, 20),
    C("memoria", anel, 803, 468, 13),
    C("vinyltouch", knob, 901, 361, 21),
    C("vinylrelease", knob, 901, 443, 21),
    C("jogadjust", knob, 762, 548, 20),
}};
}  // namespace detalhe
inline constexpr const std::array<Peca, 51>& CONTROLES = detalhe::TABELA;
static_assert(!CONTROLES.back().id.empty(), "every piece of the table is filled in");

// Whether a piece has a light element: a ring (grande, loop, pad, moldura) or an LED (domo,
// anel, and a cdomo with its own colour).
constexpr bool temLuz(const Peca& p) {
  switch (p.forma) {
    case Forma::grande:
    case Forma::loop:
    case Forma::pad:
    case Forma::moldura:
    case Forma::domo:
    case Forma::anel:
      return true;
    case Forma::cdomo:
      return p.corPropria;
    default:
      return false;
  }
}
constexpr bool luzEhAnel(const Peca& p) {
  return p.forma == Forma::grande || p.forma == Forma::loop || p.forma == Forma::pad || p.forma == Forma::moldura;
}

// Geometry the behaviour and the drawing share.
inline constexpr double JOG_X = 483, JOG_Y = 815, JOG_R = 327, JOG_BORRACHA = 257, JOG_TOPO = 238, JOG_CENTRO = 120;
inline constexpr double SLIDER_X = 900, SLIDER_TOPO = 850, SLIDER_BASE = 1144;
inline constexpr double SLIDER_CURSO = SLIDER_BASE - SLIDER_TOPO;
inline constexpr double SLIDER_CAIXA[4] = {868, 809, 932, 1186};
inline constexpr double TELA[4] = {246, 110, 716, 392};
// A click on empty panel space this close (screen pixels) to TIME MODE counts as one: the
// button itself is too small to hit reliably.
inline constexpr double RAIO_TIMEMODE_PX = 22;

}  // namespace k7::nxs2
