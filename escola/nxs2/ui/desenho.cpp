/*
 * Draws the panel in grid units for the cached body and the per-frame layer. Fixed tables hold the
 * printed labels, plates, badges, wells and lines of the top face. Small helpers build gradients,
 * discs and rounded boxes, and the public functions build on them: colours, fonts, scaled text,
 * piece outlines, pieces, lights, knobs and the tempo cursor. pintarCorpo lays the whole body down
 * in order: shell, seams, screen block, bezels, slider, wells, every piece of CONTROLES through
 * pintarPeca (which adds each light in its dark state), then the printing and the logo.
 */
#include "escola/nxs2/ui/desenho.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace k7::nxs2 {

namespace {

// A silkscreen label centred on x, y; tam is its size before the 1.25 print scale applied in
// pintarCorpo.
struct Serig {
  double x, y;
  const char* s;
  double tam;
};

// The printed labels of the top face; sizes before the 1.25 print scale.
constexpr Serig SERIG[] = {
    {48, 138, "5V ⎓ 2.1A", 7},
    {104, 106, "USB", 9},
    {104, 117, "STOP", 9},
    {76, 262, "SD", 9},
    {70, 305, "HOT  CUE", 10},
    {26, 334, "A", 9},
    {26, 408, "B", 9},
    {26, 482, "C", 9},
    {26, 558, "D", 9},
    {115, 334, "E", 9},
    {115, 408, "F", 9},
    {115, 482, "G", 9},
    {115, 558, "H", 9},
    {44, 606, "•CALL /", 8},
    {70, 662, "BANK", 9},
    {70, 686, "DIRECTION", 9},
    {110, 698, "SLIP", 8},
    {110, 708, "REV", 8},
    {110, 723, "FWD", 8},
    {70, 801, "TRACK  SEARCH", 9},
    {70, 882, "SEARCH", 9},
    {70, 1112, "PLAY/PAUSE", 9},
    {152, 296, "TIME", 8},
    {152, 306, "MODE", 8},
    {222, 296, "AUTO", 8},
    {222, 306, "CUE", 8},
    {188, 379, "QUANTIZE", 8},
    {324, 41, "— SEARCH", 9},
    {540, 41, "— LINK INFO", 9},
    {648, 41, "— UTILITY", 9},
    {757, 86, "BACK", 8},
    {804, 76, "TAG TRACK", 8},
    {804, 86, "/ REMOVE", 8},
    {762, 304, "•TRACK FILTER", 7},
    {762, 313, "— EDIT", 7},
    {810, 304, "SHORT", 7},
    {810, 313, "CUT", 7},
    {784, 368, "MP3/AAC/WAV", 8},
    {784, 380, "AIFF/FLAC/ALAC", 8},
    {900, 90, "STANDBY", 7},
    {900, 120, "DISC EJECT", 9},
    {900, 300, "VINYL", 9},
    {900, 311, "SPEED ADJUST", 9},
    {900, 329, "TOUCH/BRAKE", 8},
    {900, 412, "RELEASE/START", 8},
    {903, 578, "BEAT SYNC", 9},
    {903, 593, "— INST. DOUBLES", 8},
    {900, 665, "TEMPO", 9},
    {900, 677, "±6 / ±10 / ±16 / WIDE", 7},
    {900, 740, "MASTER", 9},
    {900, 751, "TEMPO", 9},
    {900, 1171, "TEMPO", 9},
    {803, 1022, "TEMPO", 7},
    {803, 1031, "RESET", 7},
    {858, 845, "–", 11},
    {858, 997, "0", 9},
    {858, 1150, "+", 11},
    {179, 435, "IN/CUE", 9},
    {256, 435, "OUT", 9},
    {305, 455, "LOOP", 9},
    {349, 435, "RELOOP/EXIT", 9},
    {178, 522, "• 4 / — 8BEAT", 8},
    {178, 583, "SLIP", 9},
    {657, 433, "CUE/LOOP", 9},
    {657, 452, "CALL", 9},
    {628, 489, "1/2X", 7},
    {686, 489, "2X", 7},
    {748, 433, "DELETE", 9},
    {803, 433, "MEMORY", 9},
    {762, 512, "JOG ADJUST", 9},
    {737, 578, "LIGHT", 6},
    {793, 578, "HEAVY", 6},
    {243, 1089, "REV", 8},
    {243, 1078, "–", 9},
    {727, 1089, "FWD", 8},
    {727, 1078, "+", 9},
};

// A light plate with dark text centred on x, y; pintarCorpo works out its width from the character
// count.
struct Placa {
  double x, y;
  const char* s;
};
constexpr Placa ETIQUETAS[] = {
    {179, 504, "IN ADJUST"}, {256, 504, "OUT ADJUST"}, {178, 569, "LOOP CUTTER"}, {657, 493, "LOOP"}};

// A badge filled with the light colour of c, with white bold text.
struct Selo {
  double x, y;
  const char* s;
  Cor c;
};
constexpr Selo SELOS[] = {
    {868, 519, "VINYL", Cor::azul}, {868, 540, "CDJ", Cor::verde}, {110, 745, "REV", Cor::vermelho}};

// A recessed well: the box x0,y0 to x1,y1 grown by m on every side, with corners as round as its
// height allows.
struct Poco {
  double x0, y0, x1, y1, m;
};
constexpr Poco POCOS[] = {
    {19, 623, 121, 645, 5}, {17, 813, 122, 857, 4}, {17, 894, 122, 938, 4}, {848, 606, 952, 650, 4}};

// A printed polyline of n points; only the first n x, y pairs of p are read.
struct Linha {
  int n;
  double p[8];
};
constexpr Linha LINHAS[] = {
    {2, {210, 468, 224, 468}},
    {2, {287, 468, 324, 468}},
    {2, {643, 468, 671, 468}},
    {2, {701, 468, 724, 468}},
    {2, {772, 468, 787, 468}},
    {3, {852, 601, 852, 592, 858, 592}},
    {3, {24, 655, 24, 660, 52, 660}},
    {3, {88, 660, 116, 660, 116, 655}},
    {4, {870, 389, 878, 389, 878, 401, 886, 401}},
    {4, {913, 389, 919, 389, 931, 401, 937, 401}},
    {4, {867, 483, 877, 483, 877, 472, 885, 472}},
    {4, {912, 483, 918, 483, 929, 472, 935, 472}},
};

// Label colour for text printed on dark keys.
constexpr QColor ROTULO(0xd8, 0xdc, 0xe1);

// The radial gradients of the body, placed over a piece's bounding box as its own fraction.
QRadialGradient radial(const QRectF& caixa, double cx, double cy, double r) {
  // The centre sits at the fractions cx, cy of the box and the radius is r box widths: for a box
  // at x 0, 100 wide, cx .35 puts the centre at x 35.
  return QRadialGradient(caixa.x() + cx * caixa.width(), caixa.y() + cy * caixa.height(), r * caixa.width());
}
// Light chrome, lit from the upper left; cromoesc and preto below are darker versions on the same
// placement.
QBrush cromo(const QRectF& c) {
  QRadialGradient g = radial(c, .35, .3, .8);
  g.setColorAt(0, cor(0xf4f6f8));
  g.setColorAt(.35, cor(0xa9afb6));
  g.setColorAt(.7, cor(0x5d636a));
  g.setColorAt(1, cor(0xc9ced3));
  return g;
}
QBrush cromoesc(const QRectF& c) {
  QRadialGradient g = radial(c, .35, .3, .8);
  g.setColorAt(0, cor(0xc7ccd2));
  g.setColorAt(.4, cor(0x6d737a));
  g.setColorAt(.75, cor(0x34383d));
  g.setColorAt(1, cor(0x8b9198));
  return g;
}
QBrush preto(const QRectF& c) {
  QRadialGradient g = radial(c, .4, .3, .8);
  g.setColorAt(0, cor(0x3a3c40));
  g.setColorAt(.6, cor(0x151618));
  g.setColorAt(1, cor(0x0a0a0b));
  return g;
}

// The square that bounds a circle of radius r about x, y.
QRectF circ(double x, double y, double r) {
  return {x - r, y - r, 2 * r, 2 * r};
}
// Rectangular pieces keep their corners in a, b and c, d; circular ones keep the centre in a, b
// and the radius in c.
QRectF caixa(const Peca& pc) {
  return QRectF(QPointF(pc.a, pc.b), QPointF(pc.c, pc.d));
}
QPointF centro(const Peca& pc) {
  return pc.circulo ? QPointF(pc.a, pc.b) : caixa(pc).center();
}

// Disc of radius r; `brush` gets the disc's own box for gradients.
template <class F>
void disco(QPainter& p, double x, double y, double r, F brush, const QPen& pen = Qt::NoPen, double opac = 1) {
  // The brush is made from this disc's own box, so a gradient brush fits the disc whatever its
  // size; opacity goes back to 1 so later drawing is not faded.
  const QRectF c = circ(x, y, r);
  p.setOpacity(opac);
  p.setPen(pen);
  p.setBrush(brush(c));
  p.drawEllipse(c);
  p.setOpacity(1);
}
// Wraps a plain colour in the brush-maker shape that disco expects.
auto liso(QColor c) {
  return [c](const QRectF&) { return QBrush(c); };
}
QPen contornoPreto(double w) {
  return QPen(Qt::black, w);
}

void caixaArred(QPainter& p, const QRectF& c, double canto, const QBrush& b, const QPen& pen = Qt::NoPen) {
  p.setPen(pen);
  p.setBrush(b);
  p.drawRoundedRect(c, canto, canto);
}

// The arc key of the rotary selector in one quarter.
QPainterPath arco(std::string_view quarto) {
  // CX, CY is the selector's centre, R0 to R1 the band's radii and A0 to A1 its angular span in
  // radians.
  constexpr double CX = 783, CY = 198, R0 = 50, R1 = 78, A0 = 0.3, A1 = 1.27;
  // Screen angles (y down): east 0, south π/2.
  double base = 0, sentido = 1;
  // Base and direction place the span in its quarter: "nw" runs from π + 0.3 to π + 1.27, up and
  // left with y down; "ne" runs from −0.3 to −1.27. Any other string keeps base 0 going clockwise,
  // the "se" quarter.
  if (quarto == "nw") base = std::numbers::pi, sentido = 1;
  if (quarto == "ne") base = 0, sentido = -1;
  if (quarto == "sw") base = std::numbers::pi, sentido = -1;
  if (quarto == "se") base = 0, sentido = 1;
  QPainterPath c;
  constexpr int N = 16;
  // The outer edge is walked forward and the inner edge backward, so the 17 + 17 points close into
  // one band.
  for (int i = 0; i <= N; ++i) {
    const double a = base + sentido * (A0 + (A1 - A0) * i / N);
    const QPointF pt(CX + R1 * std::cos(a), CY + R1 * std::sin(a));
    i == 0 ? c.moveTo(pt) : c.lineTo(pt);
  }
  for (int i = N; i >= 0; --i) {
    const double a = base + sentido * (A0 + (A1 - A0) * i / N);
    c.lineTo(CX + R0 * std::cos(a), CY + R0 * std::sin(a));
  }
  c.closeSubpath();
  return c;
}

// The light ring's path: its radius or box, and its stroke width.
void anelDeLuz(const Peca& pc, QPainterPath& caminho, double& largura) {
  // Big buttons get a 7-unit ring, loop buttons 4 and pads 3; every other form gets the 2-unit
  // rounded frame.
  switch (pc.forma) {
    case Forma::grande:
      caminho.addEllipse(circ(pc.a, pc.b, pc.c));
      largura = 7;
      break;
    case Forma::loop:
      caminho.addEllipse(circ(pc.a, pc.b, pc.c));
      largura = 4;
      break;
    case Forma::pad:
      caminho.addRoundedRect(caixa(pc), 5, 5);
      largura = 3;
      break;
    default:  // moldura
      caminho.addRoundedRect(caixa(pc), 6, 6);
      largura = 2;
      break;
  }
}

// Pieces with no label draw nothing here; the text is centred on the piece's centre.
void rotulo(QPainter& p, const Peca& pc, double tam, const QColor& c, int peso = 600) {
  if (pc.rotulo.empty()) return;
  const QPointF m = centro(pc);
  textoEm(p, m.x(), m.y(), QString::fromUtf8(pc.rotulo.data(), static_cast<qsizetype>(pc.rotulo.size())), tam,
          fonte(Face::texto, peso), c);
}

}  // namespace

// Unpacks 0xRRGGBB: 0x8ea0b2 gives red 142, green 160, blue 178, with alpha 0..1 set separately.
QColor cor(std::uint32_t rgb, double alfa) {
  QColor c(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff), static_cast<int>(rgb & 0xff));
  c.setAlphaF(static_cast<float>(alfa));
  return c;
}

QColor corDaLuz(Cor c) {
  return cor(COR_RGB[static_cast<std::size_t>(c)]);
}

// Each face lists fallback families, so the first one installed is used; the style hint covers the
// case where none is.
QFont fonte(Face face, int peso, double espacamentoEm) {
  QFont f;
  if (face == Face::mono) {
    f.setFamilies({"Menlo", "Consolas", "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"});
    f.setStyleHint(QFont::Monospace);
  } else {
    // Nimbus Sans and Liberation Sans are metric twins of Helvetica and Arial on Linux.
    f.setFamilies({"Helvetica Neue", "Arial", "Nimbus Sans", "Liberation Sans", "DejaVu Sans"});
    f.setStyleHint(QFont::SansSerif);
  }
  // The font is set at PX_BASE pixels, and spacing given in ems is turned into pixels at that
  // size: .03 gives 1.92 px, which then scales with the text.
  f.setPixelSize(PX_BASE);
  f.setWeight(static_cast<QFont::Weight>(peso));
  if (espacamentoEm != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, espacamentoEm * PX_BASE);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// The painter is scaled by tamanho / PX_BASE, so the 64-px font shows at tamanho grid units. The
// box is divided by the same factor so it lands back in place: at tamanho 16, k is .25 and x 100
// becomes 400 in the scaled space.
void texto(QPainter& p, const QRectF& cx, int alinhamento, const QString& s, double tamanho, const QFont& f,
           const QColor& c) {
  const double k = tamanho / PX_BASE;
  p.save();
  p.scale(k, k);
  p.setFont(f);
  p.setPen(c);
  p.drawText(QRectF(cx.x() / k, cx.y() / k, cx.width() / k, cx.height() / k), alinhamento, s);
  p.restore();
}

// A 1000-unit-wide box, 2 × tamanho tall, centred on the point, so any text up to that width comes
// out centred on it.
void textoEm(QPainter& p, double x, double y, const QString& s, double tamanho, const QFont& f, const QColor& c) {
  texto(p, QRectF(x - 500, y - tamanho, 1000, 2 * tamanho), Qt::AlignCenter, s, tamanho, f, c);
}

// Arc keys keep their quarter name in rotulo, which picks the band; other pieces are a circle or a
// box with 3-unit corners.
QPainterPath contorno(const Peca& pc) {
  QPainterPath c;
  if (pc.forma == Forma::arco)
    c = arco(pc.rotulo);
  else if (pc.circulo)
    c.addEllipse(circ(pc.a, pc.b, pc.c));
  else
    c.addRoundedRect(caixa(pc), 3, 3);
  return c;
}

// x, y and r mean centre and radius only for the circular forms; the boxed forms draw from
// caixa(pc).
void pintarPeca(QPainter& p, const Peca& pc) {
  const double x = pc.a, y = pc.b, r = pc.c;
  const QColor luz = corDaLuz(pc.cor);
  switch (pc.forma) {
    case Forma::grande:
      disco(p, x, y, r + 4, liso(cor(0x0b0b0c)));
      disco(p, x, y, r - 7, cromo);
      disco(p, x, y, r - 16, cromoesc, Qt::NoPen, .5);
      // The CUE label is drawn two units larger than the PLAY label on the other big button.
      rotulo(p, pc, pc.rotulo == "CUE" ? 22 : 20, cor(0x1b1c1e), 800);
      break;
    case Forma::cromado:
      disco(p, x, y, r, cromo, contornoPreto(1.5));
      disco(p, x, y, r * .62, cromoesc, Qt::NoPen, .6);
      rotulo(p, pc, 15, cor(0x202124));
      break;
    case Forma::cdomo:
      disco(p, x, y, r, cromoesc, contornoPreto(1.5));
      break;
    case Forma::domo:
      disco(p, x, y, r, preto, contornoPreto(1.5));
      break;
    case Forma::anel:
      disco(p, x, y, r + 3, cromoesc);
      disco(p, x, y, r, preto, contornoPreto(1));
      break;
    case Forma::palido:
      disco(p, x, y, r + 3, liso(cor(0xc9ced6)));
      disco(p, x, y, r, preto);
      break;
    case Forma::loop:
      disco(p, x, y, r + 3, liso(cor(0x0b0b0c)));
      disco(p, x, y, r, preto);
      break;
    case Forma::call:
      disco(p, x, y, r, cromoesc, contornoPreto(1));
      rotulo(p, pc, 11, cor(0x111111));
      break;
    case Forma::placa: {
      disco(p, x, y, r, cromo, contornoPreto(1.5));
      caixaArred(p, QRectF(x - (r - 5), y - 7, 2 * r - 10, 14), 2, cor(0x1a1b1d));
      // Labels longer than 4 bytes get the smaller 7.5 size so they fit the plate's dark strip.
      rotulo(p, pc, pc.rotulo.size() > 4 ? 7.5 : 9, luz);
      break;
    }
    case Forma::fonte:
      caixaArred(p, caixa(pc), 3, cor(0x1b1c1f), contornoPreto(1));
      rotulo(p, pc, 10.5, ROTULO);
      break;
    case Forma::topo:
      caixaArred(p, caixa(pc), 3, cor(0x26282b), contornoPreto(1));
      rotulo(p, pc, 11, ROTULO);
      break;
    case Forma::pad: {
      caixaArred(p, caixa(pc), 5, cor(0x141516));
      const QRectF dentro = caixa(pc).adjusted(6, 6, -6, -6);
      caixaArred(p, dentro, 3, preto(dentro));
      break;
    }
    case Forma::arco:
      p.setPen(contornoPreto(1.5));
      p.setBrush(cor(0x26282b));
      p.drawPath(arco(pc.rotulo));
      break;
    case Forma::alavanca: {
      const QRectF c = caixa(pc);
      caixaArred(p, c, 6, cor(0x0e0f10));
      const QRectF cabo(c.x() + 14, c.y() + 4, c.width() - 28, 22);
      caixaArred(p, cabo, 4, cromoesc(cabo));
      break;
    }
    case Forma::ret: {
      caixaArred(p, caixa(pc), 3, cor(0x1b1c1f));
      if (!pc.rotulo.empty()) {
        const QString s = QString::fromUtf8(pc.rotulo.data(), static_cast<qsizetype>(pc.rotulo.size()));
        const QStringList linhas = s.split('\n');
        const QPointF m = centro(pc);
        const QFont f = fonte(Face::texto, 600);
        textoEm(p, m.x(), m.y() - 6, linhas.value(0), 8.5, f, ROTULO);
        textoEm(p, m.x(), m.y() + 7, linhas.value(1), 8.5, f, ROTULO);
      }
      break;
    }
    case Forma::moldura:
      caixaArred(p, caixa(pc), 6, cor(0x050506));
      break;
    case Forma::seletor:
      disco(p, x, y, r + 4, liso(cor(0x0b0b0c)));
      disco(p, x, y, r, cromo, contornoPreto(2));
      disco(p, x, y, r * .55, cromoesc, Qt::NoPen, .55);
      break;
    case Forma::knob:
      disco(p, x, y, r + 2, liso(cor(0x0b0b0c)));
      break;
  }
  // Each lit piece ends with its light drawn at brightness 0, which is the dark state the
  // per-frame layer brightens.
  if (temLuz(pc)) pintarLuz(p, pc, 0);
}

// Ring lights stroke the path from anelDeLuz; all other lights are a 3.5-unit dot at the piece's
// centre. At brightness 0 or below, only the dim state is drawn: 30 % for a ring, 25 % for a dot.
void pintarLuz(QPainter& p, const Peca& pc, double brilho) {
  const QColor luz = corDaLuz(pc.cor);
  p.setBrush(Qt::NoBrush);
  if (luzEhAnel(pc)) {
    QPainterPath caminho;
    double largura = 1;
    anelDeLuz(pc, caminho, largura);
    if (brilho <= 0) {
      p.setOpacity(.3);
      p.strokePath(caminho, QPen(luz, largura));
      p.setOpacity(1);
      return;
    }
    // An 8-unit glow: wide faint strokes under the ring.
    for (const auto& [extra, alfa] : {std::pair{16.0, .10}, {10.0, .16}, {5.0, .25}}) {
      QColor c = luz;
      c.setAlphaF(static_cast<float>(alfa * brilho));
      p.strokePath(caminho, QPen(c, largura + extra));
    }
    p.setOpacity(brilho);
    p.strokePath(caminho, QPen(luz, largura));
    p.setOpacity(1);
    return;
  }
  const QPointF m = centro(pc);
  p.setPen(Qt::NoPen);
  if (brilho <= 0) {
    p.setOpacity(.25);
    p.setBrush(luz);
    p.drawEllipse(m, 3.5, 3.5);
    p.setOpacity(1);
    return;
  }
  // The halo fades from the dot's edge (3.5 of 7.5, about .47 of the radius) out to nothing at 7.5
  // units.
  QRadialGradient halo(m, 7.5);
  QColor a = luz, b = luz;
  a.setAlphaF(static_cast<float>(.6 * brilho));
  b.setAlphaF(0);
  halo.setColorAt(3.5 / 7.5, a);
  halo.setColorAt(1, b);
  p.setBrush(halo);
  p.drawEllipse(m, 7.5, 7.5);
  p.setOpacity(brilho);
  p.setBrush(luz);
  p.drawEllipse(m, 3.5, 3.5);
  p.setOpacity(1);
}

// The painter is moved to the knob's centre and rotated; the pointer runs straight up before
// rotation, from near the rim to 45 % of the radius, so 0 degrees points up.
void pintarKnob(QPainter& p, const Peca& pc, double graus) {
  const double r = pc.c;
  p.save();
  p.translate(pc.a, pc.b);
  p.rotate(graus);
  disco(p, 0, 0, r, preto);
  disco(p, 0, 0, r * .5, cromoesc);
  QPen ponteiro(cor(0xe8ecf0), 2.5);
  ponteiro.setCapStyle(Qt::RoundCap);
  p.setPen(ponteiro);
  p.drawLine(QPointF(0, -(r - 3)), QPointF(0, -(r * .45)));
  p.restore();
}

// Everything is drawn about y = 0 and moved by y, so the cursor can be drawn once at 0 and placed
// later; the bright line marks the exact value.
void pintarCursor(QPainter& p, double y) {
  p.save();
  p.translate(0, y);
  const QRectF tampa(871, -28, 58, 56);
  caixaArred(p, tampa, 6, preto(tampa), contornoPreto(2));
  caixaArred(p, QRectF(874, -25, 52, 18), 4, cor(0x4a4d52, .55));
  p.setPen(QPen(cor(0xe8ecf0), 3));
  p.drawLine(QPointF(876, 0), QPointF(924, 0));
  p.restore();
}

// Each numbered layer is painted over the ones before it, so the order is the stacking order.
void pintarCorpo(QPainter& p) {
  // 1. Body with its soft highlight and outline.
  const QRectF tudo(0, 0, LARGURA, ALTURA);
  QLinearGradient gun(0, 0, 0, ALTURA);
  gun.setColorAt(0, cor(0x333437));
  gun.setColorAt(1, cor(0x1e1f21));
  caixaArred(p, tudo, 18, gun);
  QRadialGradient brilho = radial(tudo, .14, .32, .5);
  brilho.setColorAt(0, QColor(255, 255, 255, 18));
  brilho.setColorAt(1, QColor(255, 255, 255, 0));
  caixaArred(p, tudo, 18, brilho);
  // The outline is inset by one unit so that its 2-unit pen stays inside the rounded body.
  caixaArred(p, tudo.adjusted(1, 1, -1, -1), 17, Qt::NoBrush, QPen(cor(0x45474b), 2));

  // 2. Seams.
  p.setPen(QPen(cor(0x16171a), 2));
  p.drawLine(QPointF(137, 402), QPointF(137, 1222));
  p.drawLine(QPointF(835, 402), QPointF(835, 1222));
  p.setPen(QPen(cor(0x3a3b3f), 1));
  p.drawLine(QPointF(139, 402), QPointF(139, 1222));
  p.drawLine(QPointF(833, 402), QPointF(833, 1222));

  // 3. Screen block.
  QLinearGradient gloss(0, 0, 0, 402);
  gloss.setColorAt(0, cor(0x1a1a1c));
  gloss.setColorAt(.5, cor(0x09090a));
  gloss.setColorAt(1, cor(0x050506));
  caixaArred(p, QRectF(137, 0, 698, 402), 10, gloss, contornoPreto(2));
  caixaArred(p, QRectF(145, 4, 682, 40), 8, QColor(255, 255, 255, 9));

  // 4. Selector panel; 5. display bezel.
  caixaArred(p, QRectF(738, 100, 90, 200), 10, cor(0x18191b), QPen(cor(0x3c3e42), 1.5));
  // TELA holds the display's corners as x0, y0, x1, y1.
  const QRectF tela(QPointF(TELA[0], TELA[1]), QPointF(TELA[2], TELA[3]));
  caixaArred(p, tela.adjusted(-6, -6, 6, 6), 6, Qt::black, QPen(cor(0x1f2124), 2));

  // 6. Tempo slider frame, slot and centre mark.
  caixaArred(p, QRectF(868, 809, 64, 377), 8, cor(0x0d0d0e), contornoPreto(2));
  caixaArred(p, QRectF(896, 830, 8, 334), 3, Qt::black);
  p.setOpacity(.7);
  p.setPen(QPen(cor(0x28eb5a), 2));
  p.drawLine(QPointF(874, 997), QPointF(926, 997));
  p.setOpacity(1);

  // 7. Wells and printed lines.
  for (const Poco& w : POCOS) {
    // For {19, 623, 121, 645, 5}: the corner radius is 22/2 + 5 = 16, and the grown box is 32
    // tall, so the cap of 16 leaves the ends fully round.
    const QRectF c = QRectF(QPointF(w.x0, w.y0), QPointF(w.x1, w.y1)).adjusted(-w.m, -w.m, w.m, w.m);
    const double canto = (w.y1 - w.y0) / 2 + w.m;
    caixaArred(p, c, std::min(canto, c.height() / 2), cor(0x121314), contornoPreto(1.5));
  }
  p.setOpacity(.75);
  p.setPen(QPen(cor(0xc8ccd1), 1.4));
  p.setBrush(Qt::NoBrush);
  for (const Linha& l : LINHAS) {
    QPolygonF poli;
    for (int i = 0; i < l.n; ++i) poli << QPointF(l.p[2 * i], l.p[2 * i + 1]);
    p.drawPolyline(poli);
  }
  p.setOpacity(1);

  // 8. Controls, dark.
  for (const Peca& pc : CONTROLES) pintarPeca(p, pc);

  // 10. Silkscreen and plates.
  const QFont serig = fonte(Face::texto, 400, .03);
  for (const Serig& s : SERIG) textoEm(p, s.x, s.y, QString::fromUtf8(s.s), s.tam * 1.25, serig, cor(0xe1e4e8));
  const QFont placa = fonte(Face::texto, 600);
  for (const Placa& e : ETIQUETAS) {
    const QString s = QString::fromUtf8(e.s);
    // The plate width is estimated from the character count: "LOOP" gives 4 × 7.4 + 12 = 41.6
    // units.
    const double w = s.size() * 7.4 + 12;
    caixaArred(p, QRectF(e.x - w / 2, e.y - 8, w, 16), 3, cor(0xe9ecef));
    textoEm(p, e.x, e.y, s, 10.5, placa, cor(0x111111));
  }
  const QFont negrito = fonte(Face::texto, 700);
  for (const Selo& e : SELOS) {
    const QString s = QString::fromUtf8(e.s);
    const double w = s.size() * 8 + 12;
    caixaArred(p, QRectF(e.x - w / 2, e.y - 8, w, 16), 3, corDaLuz(e.c));
    textoEm(p, e.x, e.y, s, 10.5, negrito, Qt::white);
  }

  // 11. Logo.
  textoEm(p, 483, 1212, QStringLiteral("K7 SCHOOL"), 30, fonte(Face::texto, 300, .32), cor(0xe6eaee));
  textoEm(p, 905, 1222, QStringLiteral("MULTI PLAYER"), 9 * 1.25, fonte(Face::texto, 400, .03), cor(0x8a9198));
}

}  // namespace k7::nxs2
