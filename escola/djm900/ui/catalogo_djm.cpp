/*
 * Builds the panel's list of front and back controls with their geometry in millimetres, then
 * looks them up by id, channel and argument. The order of insertion sets each control's index.
 * Controls are located in widget pixels by scaling millimetres with the widget width, and the back
 * panel is shifted below the front when both are shown.
 */
#include "escola/djm900/ui/painel_djm.h"
// The control catalogue: every control of the panel, where it sits and how it is found.

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "escola/djm900/ui/desenho_djm.h"

namespace k7 {
using namespace djm_desenho;

// ---------------------------------------------------------------------------------------------
// The controls and where they sit

namespace {

using Controle = PainelDJM::Controle;
using Tipo = PainelDJM::Tipo;

// Adds controls to the catalogue with the boxes their repaints cover: the moving parts
// (`caixa`) and those with their printed marks (`marcas`).
struct Catalogo {
  // The panel's own list, so every helper appends straight into it and nothing is copied at the
  // end.
  std::vector<Controle>& v;

  // Knobs use their id as their stage, so a knob's marks dim with the stage of the same name.
  void knob(std::string id, std::optional<int> k, double x, double y, double r, std::string titulo, std::string esq,
            std::string dir) {
    Controle c = fazer(Tipo::Knob, id, k, "", id, x, y, r);
    c.titulo = std::move(titulo);
    c.esq = std::move(esq);
    c.dir = std::move(dir);
    c.caixa = circulo(x, y, r + 0.7);
    // The marks box must hold the scale ticks (up to r + 2.6) and the title above and the end
    // labels below, so a circle is joined with a wider rectangle.
    c.marcas = circulo(x, y, r + 2.8).united(QRectF(x - r - 5, y - r - 5.5, 2 * r + 10, 2 * r + 8));
    v.push_back(std::move(c));
  }
  void seletor(std::string id, std::optional<int> k, double x, double y, double r, double a0, double a1,
               double raioRotulo, std::vector<std::string> rotulos, std::vector<Valor> valores) {
    // A selector's repaint box covers only its knob, while its marks reach out to the labels at
    // raioRotulo.
    Controle c = fazer(Tipo::Seletor, id, k, "", id, x, y, r);
    c.a0 = a0;
    c.a1 = a1;
    c.raioRotulo = raioRotulo;
    c.rotulos = std::move(rotulos);
    c.valores = std::move(valores);
    c.caixa = circulo(x, y, r + 0.7);
    c.marcas = circulo(x, y, raioRotulo + 5);
    v.push_back(std::move(c));
  }
  void chave(std::string id, std::optional<int> k, double x, double y, double w, std::vector<std::string> rotulos,
             std::vector<Valor> valores, std::string titulo) {
    Controle c = fazer(Tipo::Chave, id, k, "", id, x, y, 0);
    // The slot is a 5.2 mm high bar centred on y. The marks box adds room for the names printed
    // above it and the title printed below it.
    c.ret = QRectF(x - w / 2, y - 2.6, w, 5.2);
    c.rotulos = std::move(rotulos);
    c.valores = std::move(valores);
    c.titulo = std::move(titulo);
    c.caixa = c.ret.adjusted(-0.3, -0.6, 0.3, 0.6);
    c.marcas = QRectF(x - w / 2 - 6, y - 7, w + 12, 14.5);
    v.push_back(std::move(c));
  }
  // Unlike the other helpers, a button takes an explicit argument and stage. This lets several
  // buttons share one id (corfx, fxbeat, fxfreq) and still be told apart by indice.
  void botao(std::string id, std::optional<int> k, std::string arg, std::string fase, QRectF ret, QColor acesa,
             std::string titulo) {
    Controle c = fazer(Tipo::Botao, id, k, std::move(arg), std::move(fase));
    c.ret = ret;
    // The centre is taken from the rectangle, since rectangular buttons have no x, y of their own.
    c.x = ret.center().x();
    c.y = ret.center().y();
    c.acesa = acesa;
    c.titulo = std::move(titulo);
    c.caixa = ret.adjusted(-1.2, -1.2, 1.2, 1.2);
    c.marcas = c.caixa;
    v.push_back(std::move(c));
  }
  // Round buttons have no channel, argument or separate stage. Their rectangle is the bounding box
  // of the circle, and the redondo flag tells centre and drawing to use x, y, r.
  void redondo(std::string id, double x, double y, double r, QColor acesa, std::string titulo) {
    Controle c = fazer(Tipo::Botao, id, std::nullopt, "", id, x, y, r);
    c.redondo = true;
    c.ret = circulo(x, y, r);
    c.acesa = acesa;
    c.titulo = std::move(titulo);
    c.caixa = circulo(x, y, r + 1.4);
    c.marcas = c.caixa;
    v.push_back(std::move(c));
  }
  void medidor(int n, double x) {
    // Every meter shares the id and stage "medidor". The meter number travels as the argument text
    // ("1".."6"), which is what desenharMarcas uses to place the dB labels.
    Controle c = fazer(Tipo::Medidor, "medidor", std::nullopt, std::to_string(n), "medidor", x, MED_TOPO);
    c.ret = QRectF(x - 1.4, MED_TOPO, 2.8, MED_BASE - MED_TOPO);
    c.caixa = c.ret.adjusted(-0.2, -0.2, 0.2, 0.2);
    // The marks box reaches 7 mm to the right for the dB labels printed beside the meter.
    c.marcas = c.ret.adjusted(-2, -2, 7, 2);
    v.push_back(std::move(c));
  }
};

// The four channel strips: input selector, trim, EQ, meter, colour, cue, fader, crossfader assign.
void montarCanais(Catalogo& cat) {
  auto& v = cat.v;
  for (int k = 0; k < 4; ++k) {
    const double x = CX[k];
    std::vector<std::string> nomes;
    std::vector<Valor> vals;
    // The positions show and store the same input names from that channel's ENTRADAS row.
    for (auto e : ENTRADAS[k]) nomes.emplace_back(e), vals.emplace_back(e);
    cat.seletor("input", k, x, 39, 4.6, -72, 72, 7.2, nomes, vals);
    cat.knob("trim", k, x, 66, 5.4, "TRIM", "−∞", "+9");
    cat.knob("hi", k, x, 93, 7, "HI", "−∞", "+6");
    cat.knob("mid", k, x, 121, 7, "MID", "−∞", "+6");
    cat.knob("low", k, x, 149.5, 7, "LOW", "−∞", "+6");
    cat.medidor(k + 1, MX[k]);
    cat.knob("cor", k, x, 186, 7.6, "COLOR", "LOW", "HI");
    cat.botao("cue", k, "", "cue", QRectF(QPointF(x - 9, 206.8), QPointF(x + 9, 215.3)), LARANJA, "CUE");
    // Faders have no helper, so they are built here with a track rectangle that runs 6 mm past
    // both ends of travel.
    Controle f = fazer(Tipo::Fader, "fader", k, "", "fader", x, (FADER_TOPO + FADER_BASE) / 2);
    f.ret = QRectF(QPointF(x - 10.5, FADER_TOPO - 6), QPointF(x + 10.5, FADER_BASE + 6));
    f.caixa = QRectF(QPointF(x - 11, FADER_TOPO - 5.2), QPointF(x + 11, FADER_BASE + 5.2));
    f.marcas = QRectF(QPointF(x - 13, FADER_TOPO - 6), QPointF(x + 11, FADER_BASE + 6));
    v.push_back(f);
    // Names and stored values of the assign switch are the same texts that ladoDoCross parses.
    cat.chave("assign", k, x, 318, 14, {"A", "THRU", "B"}, {"A", "THRU", "B"}, "");
  }
}

// The master section: level and meters, booth, master cue, the curves and the crossfader.
void montarMaster(Catalogo& cat) {
  auto& v = cat.v;
  cat.knob("master", std::nullopt, XM, 36, 6.6, "MASTER", "−∞", "0");
  // Meters 5 and 6 are the master's left and right. Only meter 5 gets a dB scale, printed between
  // the two.
  cat.medidor(5, 246.5);
  cat.medidor(6, 262);
  cat.knob("booth", std::nullopt, XM, 186, 6.6, "BOOTH MONITOR", "−∞", "0");
  cat.botao("mastercue", std::nullopt, "", "mastercue", QRectF(QPointF(XM - 9, 206.8), QPointF(XM + 9, 215.3)), LARANJA,
            "CUE");
  // The curve switches have no names, only the values 0, 1 and 2. With empty rotulos,
  // desenharChaveEstatica draws curve icons instead of text.
  cat.chave("curvafader", std::nullopt, XM, 300, 14, {}, {0, 1, 2}, "CH FADER");
  cat.chave("curvacross", std::nullopt, XM, 342, 14, {}, {0, 1, 2}, "CROSS FADER");
  {
    // The crossfader's centre is the middle of its travel, from XF0 to XF1, on the line XFY.
    Controle c = fazer(Tipo::Cross, "crossfader", std::nullopt, "", "crossfader", (XF0 + XF1) / 2, XFY);
    c.ret = QRectF(QPointF(XF0 - 6, XFY - 11), QPointF(XF1 + 6, XFY + 11));
    c.caixa = QRectF(QPointF(XF0 - 5.2, XFY - 10.6), QPointF(XF1 + 5.2, XFY + 10.6));
    c.marcas = c.caixa.adjusted(-2, -2, 2, 2);
    v.push_back(c);
  }
}

// The left column: microphone, sound colour effects, headphones.
void montarMicCorEFones(Catalogo& cat) {
  auto& v = cat.v;
  // The microphone knobs carry no end labels. Their titles are printed beside them rather than
  // above.
  cat.knob("mic", std::nullopt, 29, 68, 5.2, "LEVEL 1", "", "");
  cat.knob("mic2", std::nullopt, 29, 87, 5.2, "LEVEL 2", "", "");
  cat.knob("michi", std::nullopt, 29, 106.5, 5.2, "EQ HI", "", "");
  cat.knob("miclow", std::nullopt, 29, 124, 5.2, "EQ LOW", "", "");
  // This relies on the four knobs having been added just above. The marks are widened 25 mm to the
  // right to cover the titles printed there.
  for (auto id : {"mic", "mic2", "michi", "miclow"}) {
    auto& c = *std::find_if(v.begin(), v.end(), [&](const Controle& x) { return x.id == id; });
    c.marcas = QRectF(c.x - c.r - 3, c.y - c.r - 3, 2 * c.r + 25, 2 * c.r + 6);
  }
  // The switch positions store the texts that modoMic parses.
  cat.chave("micon", std::nullopt, XL, 147, 19, {"OFF", "ON", "TALK OVER"}, {"OFF", "ON", "TALK OVER"}, "");
  {
    // The lamp shares the id "micon" with the switch but comes after it. indice("micon") with no
    // argument finds the switch, and the argument "lampada" finds the lamp.
    Controle c = fazer(Tipo::Lampada, "micon", std::nullopt, "lampada", "micon", 45.5, 147, 1);
    c.caixa = circulo(45.5, 147, 2.2);
    c.marcas = c.caixa;
    v.push_back(c);
  }
  const std::array<double, 3> xsCor{16, 33.3, 50.6};
  for (std::size_t i = 0; i < EFEITOS_COR.size(); ++i) {
    // Three columns, two rows: effect 4 (i = 4) sits at x 33.3, y 196.5.
    const double x = xsCor[i % 3], y = i < 3 ? 176 : 196.5;
    cat.botao("corfx", std::nullopt, std::string(EFEITOS_COR[i].id), "corfx", QRectF(x - 6.4, y - 4.3, 12.8, 8.6), AZUL,
              std::string(EFEITOS_COR[i].nome));
  }
  cat.knob("parametro", std::nullopt, XL, 221, 5.4, "PARAMETER", "−", "+");
  cat.chave("split", std::nullopt, XL, 259, 15, {"MONO SPLIT", "STEREO"}, {"MONO SPLIT", "STEREO"}, "");
  cat.knob("mixing", std::nullopt, XL, 284, 6.4, "MIXING", "CUE", "MASTER");
  cat.knob("phones", std::nullopt, XL, 314, 6.4, "LEVEL", "−∞", "MAX");
}

// The right column: the beat effect unit.
void montarBeatFx(Catalogo& cat) {
  auto& v = cat.v;
  const std::array<std::pair<double, const char*>, 3> bandas{{{282, "low"}, {297, "mid"}, {312, "hi"}}};
  for (auto [x, b] : bandas) {
    std::string nome(b);
    // The title is the band name in capitals ("LOW"), while the argument stays lower case ("low").
    std::transform(nome.begin(), nome.end(), nome.begin(), [](unsigned char ch) { return std::toupper(ch); });
    cat.botao("fxfreq", std::nullopt, b, "fxfreq", QRectF(QPointF(x - 4.8, 26.3), QPointF(x + 4.8, 32.7)), BRANCO,
              nome);
  }
  {
    Controle c = fazer(Tipo::Tela, "fxtela", std::nullopt, "", "fxtela");
    c.ret = LCD;
    c.caixa = LCD;
    c.marcas = LCD.adjusted(-1.5, -1.5, 1.5, 1.5);
    v.push_back(c);
  }
  // The beat buttons sit 8.8 mm apart: j = 0 starts at 275.2, j = 1 at 284.0.
  for (std::size_t j = 0; j < BOTOES_BEAT.size(); ++j) {
    const double x0 = 275.2 + 8.8 * static_cast<double>(j);
    cat.botao("fxbeat", std::nullopt, std::string(BOTOES_BEAT[j]), "fxbeat",
              QRectF(QPointF(x0, 119.5), QPointF(x0 + 8.2, 132.5)), BRANCO, std::string(BOTOES_BEAT[j]));
  }
  // The arrows share the fxbeat id and stage and differ only by their "<" and ">" arguments.
  cat.botao("fxbeat", std::nullopt, "<", "fxbeat", QRectF(QPointF(276, 143.5), QPointF(287.5, 150.5)), BRANCO, "◀");
  cat.botao("fxbeat", std::nullopt, ">", "fxbeat", QRectF(QPointF(306.5, 143.5), QPointF(318, 150.5)), BRANCO, "▶");
  cat.redondo("autotap", 280, 165, 3.6, LARANJA, "");
  cat.redondo("tap", 305, 165, 5.2, BRANCO, "TAP");
  {
    std::vector<std::string> nomes;
    std::vector<Valor> vals;
    for (const auto& e : EFEITOS_BEAT) nomes.emplace_back(e.nome), vals.emplace_back(e.id);
    // raioRotulo is 0 because the names are not placed on a circle. desenharMarcas prints them in
    // two columns beside the knob.
    cat.seletor("beatfx", std::nullopt, XR, 221, 6, -150, 150, 0, nomes, vals);
    // back() is the selector just added, and its circular marks box is replaced by the box that
    // holds both label columns.
    v.back().marcas = QRectF(QPointF(XR - 24, 208), QPointF(XR + 24, 233));
  }
  {
    std::vector<std::string> nomes;
    std::vector<Valor> vals;
    for (auto c : FX_CANAIS) nomes.emplace_back(c), vals.emplace_back(c);
    cat.seletor("fxcanal", std::nullopt, XR, 253, 5.2, -135, 135, 8.6, nomes, vals);
  }
  cat.knob("fxnivel", std::nullopt, XR, 281, 6.8, "LEVEL/DEPTH", "MIN", "MAX");
  cat.redondo("fxon", XR, 315, 8, VERMELHO, "ON/OFF");
}

}  // namespace

// Order matters: indice returns the first match, so controls added earlier win lookups that give
// only an id.
void PainelDJM::montar() {
  Catalogo cat{controles_};
  montarCanais(cat);
  montarMaster(cat);
  montarMicCorEFones(cat);
  montarBeatFx(cat);
}

void PainelDJM::montarTraseira() {
  // Every jack shares the stage "traseiro" and a centre height of 48 mm. Its connector kind is
  // passed as the argument.
  auto jack = [&](std::string id, std::string tipo, double x, double meia, std::string rotulo) {
    Controle c = fazer(Tipo::Jack, id, std::nullopt, std::move(tipo), "traseiro", x, 48);
    c.traseira = true;
    c.titulo = std::move(rotulo);
    c.ret = QRectF(QPointF(x - meia, 18), QPointF(x + meia, 75));
    // Wide enough for its label, which may be wider than the jacks.
    const double larga = std::max(meia, 6.5);
    // The repaint box runs down to the back panel's bottom edge at HT, so it also covers the label
    // printed under the socket.
    c.caixa = QRectF(QPointF(x - larga, 18), QPointF(x + larga, HT));
    c.marcas = c.caixa;
    controles_.push_back(std::move(c));
  };
  jack("ac", "ac", 13, 6, "AC IN");
  jack("power", "power", 28, 5.5, "POWER");
  jack("master1", "xlr2", 46, 12, "MASTER 1");
  jack("master2", "rca2", 66, 5.5, "MASTER 2");
  jack("booth", "trs2", 79, 5.5, "BOOTH");
  jack("rec", "rca2", 91, 5.5, "REC OUT");
  jack("digout", "coax", 103, 5.5, "DIGITAL OUT");
  jack("send", "trs2", 115, 5.5, "SEND");
  jack("return", "trs2", 127, 5.5, "RETURN");
  jack("mic2", "trs1", 139, 5.5, "MIC 2");
  jack("mic1", "xlr1", 152, 6, "MIC 1");
  for (int k = 0; k < 4; ++k) {
    const std::string ch = "ch" + std::to_string(k + 1) + "-";
    // Channels 1 and 4 take a LINE pair and channels 2 and 3 a PHONO pair. Each channel's CD and
    // DIGITAL jacks follow at 11.5 mm and 23 mm to the right.
    const bool linha = k == 0 || k == 3;
    const double x0 = XCH_TRASEIRA[k];
    jack(ch + (linha ? "line" : "phono"), "rca2", x0, 5.4, linha ? "LINE" : "PHONO");
    jack(ch + "cd", "rca2", x0 + 11.5, 5.4, "CD");
    jack(ch + "digital", "coax", x0 + 23, 5.4, "DIGITAL");
  }
  jack("gnd", "gnd", 320.5, 6, "SIGNAL GND");
}

// Scans in insertion order and returns the first control whose id matches. A missing channel or an
// empty argument accepts any value, and −1 means no control matched.
int PainelDJM::indice(std::string_view id, std::optional<int> canal, std::string_view arg) const {
  for (std::size_t i = 0; i < controles_.size(); ++i) {
    const auto& c = controles_[i];
    if (c.id == id && (!canal || c.canal == canal) && (arg.empty() || c.arg == arg)) return static_cast<int>(i);
  }
  return -1;
}

// Gives pixels per millimetre. Everything is laid out in millimetres and scaled by the current
// width alone.
double PainelDJM::escala() const {
  return width() / W;
}

double PainelDJM::topoTraseira() const {
  // In the "ambas" view, the back panel starts below the front's height plus a gap of 2.5 % of the
  // width. In any other view, it starts at the top.
  return djm_.vista() == "ambas" ? (H + 0.025 * W) * escala() : 0;
}

QPointF PainelDJM::paraPixels(QPointF mm, bool traseira) const {
  const double s = escala();
  // Back controls are shifted down by topoTraseira, so the same millimetre coordinates work in
  // either view.
  return {mm.x() * s, mm.y() * s + (traseira ? topoTraseira() : 0)};
}

QPointF PainelDJM::centro(int i) const {
  const auto& c = controles_[static_cast<std::size_t>(i)];
  // Rectangular buttons, jacks and meters are centred on their rectangle. Knobs, selectors,
  // switches, faders, the lamp and round buttons use their stored x, y.
  const QPointF mm = (c.tipo == Tipo::Botao && !c.redondo) || c.tipo == Tipo::Jack || c.tipo == Tipo::Medidor
                         ? c.ret.center()
                         : QPointF(c.x, c.y);
  return paraPixels(mm, c.traseira);
}

int PainelDJM::heightForWidth(int w) const {
  const std::string& v = djm_.vista();
  // The height in millimetres depends on the view: the back panel alone, front and back with the
  // gap, or the front alone. This height is scaled by w / W and rounded up so nothing is clipped.
  const double mm = v == "traseira" ? HT : v == "ambas" ? H + 0.025 * W + HT : H;
  return static_cast<int>(std::ceil(w * mm / W));
}

QSize PainelDJM::sizeHint() const {
  return {600, heightForWidth(600)};
}

}  // namespace k7
