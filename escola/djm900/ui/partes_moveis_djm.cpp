/*
 * Draws each control's moving parts from the panel's current state and works out how each state
 * looks. ativo, aceso, posicao and valorNumero read values from djm_. brilho and tom turn the
 * stage, the new-control flash, the held control and the refused-press dimming into a colour.
 * desenharControle dispatches by type to functions that paint in panel millimetres on a painter
 * that compor has already scaled and clipped. desenharBrilho adds the white glow over a new
 * control's marks.
 */
#include "escola/djm900/ui/painel_djm.h"
// The moving parts: each control as its state draws it, over the cached body.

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
// State of a control as drawn

bool PainelDJM::ativo(const Controle& c) const {
  return djm_.aberto(c.fase);
}

int PainelDJM::posicao(const Controle& c) const {
  // valor counts channels from 1; a control without a channel asks for channel 1.
  const Valor v = djm_.valor(c.id, c.canal ? *c.canal + 1 : 1);
  for (std::size_t i = 0; i < c.valores.size(); ++i)
    if (c.valores[i] == v || (v.ehNumero() && c.valores[i].ehNumero() && c.valores[i].numero() == v.numero()))
      return static_cast<int>(i);
  // A value that is not in the list draws and drags as position 0.
  return 0;
}

double PainelDJM::valorNumero(const Controle& c) const {
  return std::clamp(djm_.valor(c.id, c.canal ? *c.canal + 1 : 1).numero(), 0.0, 1.0);
}

bool PainelDJM::aceso(const Controle& c) const {
  // The lamp follows the frame's mic flag. Only lamps and buttons can be lit.
  if (c.tipo == Tipo::Lampada) return djm_.quadro().mic;
  if (c.tipo != Tipo::Botao) return false;
  if (c.id == "cue") return djm_.valor("cue", *c.canal + 1).booleano();
  if (c.id == "mastercue") return djm_.valor("mastercue").booleano();
  // Effect buttons are lit when the chosen effect's text equals their arg; band buttons follow
  // their own band.
  if (c.id == "corfx") return djm_.valor("corfx").texto() == c.arg;
  if (c.id == "fxfreq") {
    const BandasFx b = djm_.valor("fxfreq").bandas();
    return c.arg == "low" ? b.low : c.arg == "mid" ? b.mid : b.hi;
  }
  if (c.id == "autotap") return djm_.valor("autotap").texto() == "AUTO";
  if (c.id == "tap") return djm_.quadro().tap;
  if (c.id == "fxon") return djm_.quadro().fxOn;
  // The arrow buttons are never lit. A beat button is lit only when the selected beat is text
  // equal to its label.
  if (c.id == "fxbeat" && c.arg != "<" && c.arg != ">") {
    const Valor v = djm_.valor("fxbeat");
    return v.ehTexto() && v.texto() == c.arg;
  }
  return false;
}

double PainelDJM::intensidadeNovo() const {
  const double t = agora() - inicioNovo_;
  if (t < 0 || t >= FLASH_MS * FLASHES) return 0;
  // sin² of each FLASH_MS period: 0 at its ends and 1 in its middle. For example, t = 600 gives
  // 0.5 and t = 1200 gives 1. It is 0 before the start and after FLASHES periods.
  const double s = std::sin(std::numbers::pi * std::fmod(t, FLASH_MS) / FLASH_MS);
  return s * s;
}

double PainelDJM::brilho(const Controle& c) const {
  double b = 1;
  // Factors multiply: a new control reaches up to 1.7, and a held control adds ×1.18. Both at peak
  // give about 2.0, and escalar clips each channel at 255.
  if (djm_.novo(c.fase)) b *= 1 + 0.7 * intensidadeNovo();
  if (segurado_ >= 0 && &controles_[static_cast<std::size_t>(segurado_)] == &c) b *= 1.18;
  // The control's index comes from its address, so c must be an element of controles_.
  const double t = agora() - piscaT_[static_cast<std::size_t>(&c - controles_.data())];
  // The refused-press dip falls to half at PISCAR_MS/2 (130 ms) and is back to 1 at PISCAR_MS.
  if (t >= 0 && t < PISCAR_MS) b *= 1 - 0.5 * std::sin(std::numbers::pi * t / PISCAR_MS);
  return b;
}

// A colour of a control as its state shows it: dark controls at 42 % without colour.
QColor PainelDJM::tom(const Controle& c, QColor cor) const {
  if (!ativo(c)) {
    // Grey by luminance weights, then ×0.42 with alpha kept. For example, (200,100,0) gives g =
    // 119, which becomes 50.
    const int g = static_cast<int>(0.3 * cor.red() + 0.59 * cor.green() + 0.11 * cor.blue());
    return escalar(QColor(g, g, g, cor.alpha()), 0.42);
  }
  return escalar(cor, brilho(c));
}

// ---------------------------------------------------------------------------------------------
// What moves

void PainelDJM::desenharControle(QPainter& p, const Controle& c) const {
  // Power is read once and passed to the drawers that show an unpowered look.
  const bool energia = djm_.ligado();
  switch (c.tipo) {
    case Tipo::Knob:
    case Tipo::Seletor:
      desenharKnob(p, c);
      break;
    case Tipo::Chave: {
      const int n = static_cast<int>(c.valores.size());
      const double w = c.ret.width();
      // The same spacing apertar uses. For example, with n = 3 and w = 12.4, the lever sits at
      // c.x−4, c.x or c.x+4.
      const double x = c.x - w / 2 + 2.2 + posicao(c) * (w - 4.4) / (n - 1);
      QLinearGradient g(x - 2, 0, x + 2, 0);
      g.setColorAt(0, tom(c, QColor("#9aa1a9")));
      g.setColorAt(0.45, tom(c, QColor("#f1f4f7")));
      g.setColorAt(1, tom(c, QColor("#7d848c")));
      p.setPen(QPen(tom(c, QColor("#2a2d31")), 0.2));
      p.setBrush(g);
      p.drawRoundedRect(QRectF(x - 2, c.y - 2.1, 4, 4.2), 0.6, 0.6);
      break;
    }
    case Tipo::Fader:
    case Tipo::Cross: {
      const double v = valorNumero(c);
      const bool canal = c.tipo == Tipo::Fader;
      // A channel fader's cap is at FADER_TOPO when v = 1 and at FADER_BASE when v = 0. The
      // crossfader's cap goes from XF0 at 0 to XF1 at 1. Both are centred on the value.
      const QRectF capa = canal ? QRectF(c.x - 10.5, FADER_TOPO + (1 - v) * (FADER_BASE - FADER_TOPO) - 4.5, 21, 9)
                                : QRectF(XF0 + v * (XF1 - XF0) - 4.4, XFY - 10, 8.8, 20);
      // The gradient runs across the cap's length: downwards on a channel fader, sideways on the
      // crossfader.
      QLinearGradient g(capa.topLeft(), canal ? capa.bottomLeft() : capa.topRight());
      g.setColorAt(0, tom(c, QColor("#4b4f56")));
      g.setColorAt(0.5, tom(c, QColor("#2a2d31")));
      g.setColorAt(1, tom(c, QColor("#3d4147")));
      p.setPen(QPen(tom(c, QColor("#0b0c0d")), 0.3));
      p.setBrush(g);
      p.drawRoundedRect(capa, 1, 1);
      p.setPen(QPen(tom(c, QColor("#eef1f4")), 0.5));
      if (canal)
        p.drawLine(QPointF(capa.left() + 1.2, capa.center().y()), QPointF(capa.right() - 1.2, capa.center().y()));
      else
        p.drawLine(QPointF(capa.center().x(), capa.top() + 1.2), QPointF(capa.center().x(), capa.bottom() - 1.2));
      break;
    }
    case Tipo::Botao:
      desenharBotao(p, c, energia);
      break;
    case Tipo::Lampada:
      desenharLampada(p, c, energia);
      break;
    case Tipo::Medidor:
      desenharMedidor(p, c, energia);
      break;
    case Tipo::Tela:
      desenharTela(p, c);
      break;
    case Tipo::Jack:
      desenharJack(p, c);
      break;
  }
}

// A knob's cap and pointer, or a selector's bar, at the control's value.
void PainelDJM::desenharKnob(QPainter& p, const Controle& c) const {
  p.setPen(Qt::NoPen);
  p.setBrush(tom(c, QColor("#060607")));
  p.drawEllipse(circulo(c.x, c.y, c.r + 0.35));
  if (c.id == "cor") {
    // The serrated ring of the COLOR knobs.
    QPolygonF dentes;
    // 48 vertices 7.5° apart, alternating between the full radius and 0.55 mm less, make 24 teeth.
    for (int i = 0; i < 48; ++i) {
      const double a = i * 7.5;
      dentes << polar(c.x, c.y, i % 2 ? c.r : c.r - 0.55, a);
    }
    p.setBrush(tom(c, QColor("#3a3d42")));
    p.drawPolygon(dentes);
  }
  QRadialGradient disco(QPointF(c.x - c.r * 0.3, c.y - c.r * 0.3), c.r * 1.4);
  disco.setColorAt(0, tom(c, QColor("#3b3e44")));
  disco.setColorAt(1, tom(c, QColor("#1c1e21")));
  p.setBrush(disco);
  p.drawEllipse(circulo(c.x, c.y, c.id == "cor" ? c.r - 0.6 : c.r));
  double angulo;
  if (c.tipo == Tipo::Knob) {
    // polar counts degrees clockwise from straight up, so 0 points up, 0.5 gives 0°, and 0..1
    // sweeps from −150° to +150°.
    angulo = -150 + 300 * valorNumero(c);
    const double capa = c.r * (c.id == "cor" ? 0.66 : 0.72);
    QRadialGradient g(QPointF(c.x - capa * 0.3, c.y - capa * 0.35), capa * 1.3);
    g.setColorAt(0, tom(c, QColor("#6a7078")));
    g.setColorAt(1, tom(c, QColor("#3c4046")));
    p.setBrush(g);
    p.drawEllipse(circulo(c.x, c.y, capa));
    p.setPen(QPen(tom(c, QColor("#f6f8fa")), 0.55, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(polar(c.x, c.y, c.r - 0.5, angulo), polar(c.x, c.y, 0.38 * c.r, angulo));
  } else {
    const int n = static_cast<int>(c.valores.size());
    // The angle is interpolated linearly from a0 at the first position to a1 at the last.
    angulo = c.a0 + posicao(c) * (c.a1 - c.a0) / (n - 1);
    p.save();
    p.translate(c.x, c.y);
    p.rotate(angulo);
    QLinearGradient g(-0.3 * c.r, 0, 0.3 * c.r, 0);
    g.setColorAt(0, tom(c, QColor("#50555c")));
    g.setColorAt(1, tom(c, QColor("#2c2f34")));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(-0.3 * c.r, -0.98 * c.r, 0.6 * c.r, 1.96 * c.r), 0.3 * c.r, 0.3 * c.r);
    p.setPen(QPen(tom(c, QColor("#f6f8fa")), 0.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -0.9 * c.r), QPointF(0, -0.45 * c.r));
    p.restore();
  }
}

// A lens, lit in its colour or dark, with its printed name while its stage is open.
void PainelDJM::desenharBotao(QPainter& p, const Controle& c, bool energia) const {
  // A lens lights only when the panel has power, the button is on and its stage is open.
  const bool luz = energia && aceso(c) && ativo(c);
  // Unpowered lenses take their own dark colour first; only after that is the choice between lit
  // and round or square made.
  QColor base = !energia ? LENTE_SEM_ENERGIA : luz ? c.acesa : c.redondo ? LENTE_REDONDA : LENTE;
  base = tom(c, base);
  p.setPen(QPen(QColor("#050506"), 0.3));
  if (luz) {
    // A soft glow around a lit lens.
    QColor halo = base;
    halo.setAlphaF(0.28);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    if (c.redondo)
      p.drawEllipse(circulo(c.x, c.y, c.r + 1));
    else
      p.drawRoundedRect(c.ret.adjusted(-0.9, -0.9, 0.9, 0.9), 1.6, 1.6);
  }
  p.setBrush(base);
  if (c.redondo)
    p.drawEllipse(c.ret);
  else
    p.drawRoundedRect(c.ret, 0.8, 0.8);
  if (!c.titulo.empty() && ativo(c)) {
    // Effect names longer than 6 characters print at 1.75 mm, so they fit the lens.
    const double tam = c.id == "corfx" ? (c.titulo.size() > 6 ? 1.75 : 2) : c.id == "fxon" ? 2.2 : 2;
    // The label follows brilho through escalar but not tom; the label is drawn only while the
    // stage is open.
    texto(p, q(c.titulo), c.ret.center().x(), c.ret.center().y(), tam, 0,
          escalar(luz ? TEXTO_ACESO : TEXTO_BOTAO, brilho(c)), QFont::DemiBold);
  }
}

// The microphone's on lamp.
void PainelDJM::desenharLampada(QPainter& p, const Controle& c, bool energia) const {
  const bool luz = energia && aceso(c);
  QColor cor = !energia ? LENTE_SEM_ENERGIA : luz ? VERMELHO : LAMPADA_APAGADA;
  if (!ativo(c)) {
    // A closed stage leaves the lamp faint at 20 % alpha, with no brightness factor and no halo.
    cor.setAlphaF(0.2);
  } else {
    cor = escalar(cor, brilho(c));
    if (luz) {
      QColor halo = cor;
      halo.setAlphaF(0.3);
      p.setPen(Qt::NoPen);
      p.setBrush(halo);
      p.drawEllipse(circulo(c.x, c.y, c.r + 0.9));
    }
  }
  p.setPen(Qt::NoPen);
  p.setBrush(cor);
  p.drawEllipse(circulo(c.x, c.y, c.r));
}

// A meter's fifteen segments from the frame update.
void PainelDJM::desenharMedidor(QPainter& p, const Controle& c, bool energia) const {
  // arg "1".."6" selects one of the frame's six segment counts.
  const int idx = std::stoi(c.arg) - 1;
  const int n = djm_.quadro().segmentos[static_cast<std::size_t>(idx)];
  // Fifteen cells from MED_BASE upwards, each about 6.53 mm with a 0.35 mm gap at each end. The
  // first n from the bottom are lit in the colour corSegmento gives for each cell's dB level.
  const double passo = (MED_BASE - MED_TOPO) / 15;
  const double h = passo - 0.7;
  const bool aberto = ativo(c);
  p.setOpacity(aberto ? 1 : 0.35);
  p.setPen(Qt::NoPen);
  // A closed stage draws the meter at 35 % opacity without the brightness factor.
  const double b = aberto ? brilho(c) : 1;
  for (int i = 0; i < 15; ++i) {
    const QColor cor = !energia ? SEG_SEM_ENERGIA
                       : i < n  ? corSegmento(SEGMENTOS[static_cast<std::size_t>(i)])
                                : SEG_APAGADO;
    p.setBrush(escalar(cor, b));
    p.drawRect(QRectF(c.ret.left(), MED_BASE - (i + 1) * passo + 0.35, c.ret.width(), h));
  }
  p.setOpacity(1);
}

void PainelDJM::desenharTela(QPainter& p, const Controle& c) const {
  const bool energia = djm_.ligado();
  const bool aberto = ativo(c);
  QColor fundo = energia ? QColor("#05080b") : QColor("#020304");
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  // A closed stage draws only the screen's background, at half opacity, and no text.
  p.setOpacity(aberto ? 1 : 0.5);
  p.drawRect(c.ret);
  p.setOpacity(1);
  if (!aberto) return;
  const Quadro& qd = djm_.quadro();
  const double b = brilho(c);
  // Sizes as fractions of the panel width.
  struct Linha {
    double y, tamE, tamD;
    QColor corE, corD;
    bool monoE, negritoE;
  };
  const QColor nome = qd.efeitoAceso ? QColor("#ff6a50") : QColor("#ffffff");
  const std::array<Linha, 3> linhas{{
      {c.ret.top() + 9, 0.0215 * W, 0.018 * W, nome, QColor("#8fd0ff"), false, false},
      {c.ret.top() + 25, 0.029 * W, 0.013 * W, QColor("#ffffff"), QColor("#9aa4ae"), true, false},
      {c.ret.top() + 42, 0.031 * W, 0.017 * W, QColor("#ffb020"), QColor("#c9d4e0"), true, true},
  }};
  const double esq = c.ret.left() + 2, dir = c.ret.right() - 2;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& l = linhas[i];
    // Each line has a left text, tela[2i], aligned to the left edge and a right text, tela[2i+1],
    // aligned to the right edge.
    const QString e = QString::fromStdString(qd.tela[2 * i]), d = QString::fromStdString(qd.tela[2 * i + 1]);
    // Measured at the sizes they are drawn at, which grow on a small panel.
    const double tamD = tamanhoLegivel(p, l.tamD);
    const QFont fd = fonte(p, tamD);
    const double wd = QFontMetricsF(fd, p.device()).horizontalAdvance(d);
    // A long name shrinks to the room the right text leaves.
    double tamE = tamanhoLegivel(p, l.tamE);
    const QFont fe = fonte(p, tamE, l.negritoE ? QFont::Bold : QFont::Normal, l.monoE);
    const double we = QFontMetricsF(fe, p.device()).horizontalAdvance(e);
    // Only the left text shrinks, and never below 40 %. For example, with 28.5 mm of room and a 38
    // mm text, it is scaled to 0.75.
    const double sobra = dir - esq - wd - 1.5;
    if (we > sobra && we > 0) tamE *= std::max(0.4, sobra / we);
    // The warm glow behind the texts.
    QColor brasa("#ffcf8a");
    brasa.setAlphaF(0.16);
    // Four copies offset by 0.25 mm at 16 % alpha make the glow. Sizes are already fitted, so
    // texto is told not to enlarge them again.
    for (auto [dx, dy] : {std::pair{-0.25, 0.0}, std::pair{0.25, 0.0}, std::pair{0.0, -0.25}, std::pair{0.0, 0.25}}) {
      texto(p, e, esq + dx, l.y + dy, tamE, -1, brasa, l.negritoE ? QFont::Bold : QFont::Normal, 0, l.monoE, false);
      texto(p, d, dir + dx, l.y + dy, tamD, 1, brasa, QFont::Normal, 0, false, false);
    }
    texto(p, e, esq, l.y, tamE, -1, escalar(l.corE, b), l.negritoE ? QFont::Bold : QFont::Normal, 0, l.monoE, false);
    texto(p, d, dir, l.y, tamD, 1, escalar(l.corD, b), QFont::Normal, 0, false, false);
  }
}

void PainelDJM::desenharJack(QPainter& p, const Controle& c) const {
  const auto it = djm_.cabos().find(c.id);
  // A jack missing from cabos is drawn unplugged.
  const bool plugado = it != djm_.cabos().end() && it->second;
  auto rca = [&](double x, double y, QColor anel) {
    p.setPen(QPen(tom(c, QColor("#9aa1a9")), 0.4));
    p.setBrush(tom(c, QColor("#c7ccd2")));
    p.drawEllipse(circulo(x, y, 2.6));
    p.setPen(Qt::NoPen);
    p.setBrush(tom(c, anel));
    p.drawEllipse(circulo(x, y, 1.8));
    p.setBrush(QColor("#050505"));
    p.drawEllipse(circulo(x, y, 0.7));
  };
  auto trs = [&](double x, double y) {
    p.setPen(QPen(tom(c, QColor("#7d848c")), 0.4));
    p.setBrush(tom(c, QColor("#1a1b1d")));
    p.drawEllipse(circulo(x, y, 3.2));
    p.setBrush(QColor("#000000"));
    p.drawEllipse(circulo(x, y, 1.3));
  };
  auto xlr = [&](double x, double y) {
    p.setPen(QPen(tom(c, QColor("#7d848c")), 0.4));
    p.setBrush(tom(c, QColor("#2a2c30")));
    p.drawEllipse(circulo(x, y, 4.6));
    p.setBrush(QColor("#050505"));
    p.drawEllipse(circulo(x, y, 3.4));
    p.setBrush(tom(c, QColor("#8d939b")));
    for (double a : {-60.0, 60.0, 180.0})
      p.drawEllipse(circulo(polar(x, y, 1.6, a).x(), polar(x, y, 1.6, a).y(), 0.45));
  };
  // A plug on a socket and its cable down to the bottom edge.
  auto plugue = [&](double x, double y, double r, QColor cor) {
    // The cable is drawn before the plug's body, so the body covers the cable's end. The cable
    // reaches HT, the bottom edge of the back view.
    if (!plugado) return;
    p.setPen(QPen(tom(c, QColor("#0c0c0d")), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x, y), QPointF(x, HT));
    p.setPen(QPen(tom(c, QColor("#3b3f45")), 0.4));
    p.setBrush(tom(c, QColor("#17181a")));
    p.drawEllipse(circulo(x, y, r));
    p.setPen(Qt::NoPen);
    p.setBrush(tom(c, cor));
    p.drawEllipse(circulo(x, y, r * 0.45));
  };
  const double x = c.x;
  // arg chooses the socket's drawing; an unknown arg draws no socket, only the labels.
  if (c.arg == "ac") {
    p.setPen(QPen(tom(c, QColor("#6b7178")), 0.4));
    p.setBrush(tom(c, QColor("#0e0f10")));
    p.drawRoundedRect(QRectF(x - 4.5, 40, 9, 10), 1, 1);
    p.setBrush(tom(c, QColor("#b9bec4")));
    for (double dx : {-2.0, 0.0, 2.0}) p.drawRect(QRectF(x + dx - 0.4, 43.5, 0.8, 3));
    if (plugado) {
      p.setPen(QPen(tom(c, QColor("#0c0c0d")), 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(x, 47), QPointF(x, HT));
      p.setPen(QPen(tom(c, QColor("#3b3f45")), 0.4));
      p.setBrush(tom(c, QColor("#151618")));
      p.drawRoundedRect(QRectF(x - 5, 39, 10, 12), 1.5, 1.5);
    }
  } else if (c.arg == "power") {
    p.setPen(QPen(tom(c, QColor("#6b7178")), 0.4));
    p.setBrush(tom(c, QColor("#0e0f10")));
    p.drawRoundedRect(QRectF(x - 3.5, 21, 7, 13), 1, 1);
    // The power switch shows its lever up and "I" when its entry is on, and down with "O" when it
    // is off.
    const double yl = plugado ? 26 : 29.4;
    p.setBrush(tom(c, plugado ? QColor("#d9dde2") : QColor("#5b6067")));
    p.drawRoundedRect(QRectF(x - 2.6, yl - 2.6, 5.2, 5.2), 0.8, 0.8);
    texto(p, plugado ? "I" : "O", x, 41, 2, 0, tom(c, TEXTO));
  } else if (c.arg == "xlr2") {
    for (double xx : {x - 6, x + 6}) {
      xlr(xx, 48);
      plugue(xx, 48, 4.3, QColor("#8d939b"));
    }
  } else if (c.arg == "xlr1") {
    xlr(x, 48);
    trs(x, 48);
    plugue(x, 48, 4.3, QColor("#8d939b"));
  } else if (c.arg == "rca2") {
    rca(x, 40, QColor("#eef1f4"));
    rca(x, 54, QColor("#e0342b"));
    plugue(x, 40, 3, QColor("#eef1f4"));
    plugue(x, 54, 3, QColor("#e0342b"));
  } else if (c.arg == "trs2") {
    trs(x, 40);
    trs(x, 54);
    plugue(x, 40, 3.4, QColor("#8d939b"));
    plugue(x, 54, 3.4, QColor("#8d939b"));
  } else if (c.arg == "trs1") {
    trs(x, 48);
    plugue(x, 48, 3.4, QColor("#8d939b"));
  } else if (c.arg == "coax") {
    rca(x, 47, QColor("#f2a23a"));
    plugue(x, 47, 3, QColor("#f2a23a"));
  } else if (c.arg == "gnd") {
    p.setPen(QPen(tom(c, QColor("#7d848c")), 0.4));
    p.setBrush(tom(c, QColor("#b9922e")));
    p.drawEllipse(circulo(x, 48, 2.8));
    p.setPen(QPen(tom(c, QColor("#3d3116")), 0.5));
    p.drawLine(QPointF(x - 1.8, 48), QPointF(x + 1.8, 48));
    if (plugado) {
      p.setPen(QPen(tom(c, QColor("#2fae4a")), 1.2, Qt::SolidLine, Qt::RoundCap));
      QPainterPath fio(QPointF(x, 48));
      fio.cubicTo(QPointF(x + 3, 60), QPointF(x - 2, 75), QPointF(x + 1, HT));
      p.setBrush(Qt::NoBrush);
      p.drawPath(fio);
    }
  }
  // The labels go over the cables, so they are drawn with the moving parts.
  p.setOpacity(ativo(c) ? 1 : 0.12);
  texto(p, q(c.titulo), x, 71, 1.8, 0, TEXTO);
  if (c.id == "ac") texto(p, "~ 220V", x, 76, 1.6, 0, QColor("#9aa3ad"));
  if (c.arg == "xlr2") {
    texto(p, "L", x - 6, 56, 1.6, 0, TEXTO);
    texto(p, "R", x + 6, 56, 1.6, 0, TEXTO);
  }
  p.setOpacity(1);
}

// A new control flashes white: brightness on its body, a white glow over its marks.
void PainelDJM::desenharBrilho(QPainter& p, const Controle& c) const {
  // Draws nothing once the flash has ended. compor only calls this while the control is new, with
  // its marks inside the dirty area.
  const double i = intensidadeNovo();
  if (i <= 0) return;
  const QRectF r = c.marcas;
  // White at 0.5·i in the centre, 0.3·i at 75 % of the radius and clear at the edge of the marks.
  QRadialGradient g(r.center(), std::max(r.width(), r.height()) / 2);
  QColor branco(255, 255, 255);
  branco.setAlphaF(0.5 * i);
  g.setColorAt(0, branco);
  branco.setAlphaF(0.3 * i);
  g.setColorAt(0.75, branco);
  branco.setAlphaF(0);
  g.setColorAt(1, branco);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRect(r);
}

}  // namespace k7
