/*
 * Paints the panel's fixed picture in millimetre coordinates: the body and its plates, the section
 * titles, and every control's printed marks. It can also paint the back plate instead. Each group
 * of marks is drawn at full opacity when its stage is open and dimmed otherwise. marcasDe leaves
 * the opacity set for whatever follows, so each routine returns it to 1 before it ends.
 */
#include "escola/djm900/ui/painel_djm.h"
// The cached body picture: everything of the panel that never moves.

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
// What never moves

// Printed marks of a control at 12 % while its stage is closed.
void PainelDJM::marcasDe(QPainter& p, std::string_view fase) const {
  // The opacity stays in force on the painter until the next call or an explicit reset.
  p.setOpacity(djm_.aberto(fase) ? 1.0 : 0.12);
}

void PainelDJM::desenharEstatico(QPainter& p, bool traseira) {
  // The back view replaces the front entirely. The two are never painted into the same picture.
  if (traseira) {
    desenharTraseiraEstatica(p);
    return;
  }
  desenharCorpo(p);
  desenharTitulos(p);
  desenharMarcas(p);
}

// The back panel: its plate, the channel frames and the sockets printed on it.
void PainelDJM::desenharTraseiraEstatica(QPainter& p) const {
  QLinearGradient g(0, 0, 0, HT);
  g.setColorAt(0, QColor("#1c1e21"));
  g.setColorAt(1, QColor("#131416"));
  p.setPen(QPen(QColor("#2c2f34"), 0.5));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0.25, 0.25, WT - 0.5, HT - 0.5), 2.5, 2.5);
  // The title and footer are drawn before marcasDe, so they stay at full opacity whatever the
  // stage.
  texto(p, "PAINEL TRASEIRO · vista de trás", WT / 2, 7, 2.6, 0, QColor("#9aa3ad"), QFont::DemiBold);
  texto(p, "K7 SCHOOL", WT / 2, 87.5, 2.4, 0, QColor("#6d747c"), QFont::Light, 0.5);
  // Everything after this line on the back panel (channel frames, the CH labels, LINK and USB)
  // follows the single "traseiro" stage.
  marcasDe(p, "traseiro");
  for (int k = 0; k < 4; ++k) {
    const double x0 = XCH_TRASEIRA[k];
    p.setPen(QPen(QColor("#4a4f56"), 0.35));
    p.setBrush(Qt::NoBrush);
    // Each frame starts 6 mm left of the channel's first jack and is 35 mm wide, enough for the
    // three jacks spaced 11.5 mm apart.
    p.drawRoundedRect(QRectF(x0 - 6, 17, 35, 56.5), 1.2, 1.2);
    texto(p, QString("CH%1").arg(k + 1), x0 + 11.5, 21.5, 2, 0, TEXTO, QFont::Bold);
  }
  // LINK and USB, drawn as sockets only; printed on the back panel, they go dark with it.
  for (auto [x, nome] : {std::pair{238.0, "LINK"}, std::pair{255.5, "USB"}}) {
    p.setPen(QPen(QColor("#50555c"), 0.3));
    p.setBrush(QColor("#08090a"));
    p.drawRoundedRect(QRectF(x - 4, 78, 8, 5), 0.6, 0.6);
    texto(p, nome, x, 85.6, 1.6, 0, TEXTO);
  }
  // Restored so later painting on the same painter is not dimmed.
  p.setOpacity(1);
}

// The body, the front strip, the raised plate behind BEAT FX, the divider lines, the USB socket
// and the screen's bezel.
void PainelDJM::desenharCorpo(QPainter& p) const {
  const QColor linha("#34383e");
  QLinearGradient corpo(0, 0, 0, H);
  corpo.setColorAt(0, QColor("#1f2124"));
  corpo.setColorAt(1, QColor("#16171a"));
  p.setPen(QPen(QColor("#2e3136"), 0.5));
  p.setBrush(corpo);
  p.drawRoundedRect(QRectF(0.25, 0.25, W - 0.5, H - 0.5), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#0f1012"));
  // The darker front strip runs from 366 mm to the bottom edge.
  p.drawRoundedRect(QRectF(0.5, 366, W - 1, H - 366.5), 2.5, 2.5);
  p.setPen(QPen(QColor("#34373c"), 0.4));
  p.setBrush(QColor("#232529"));
  // The raised plate sits behind the BEAT FX buttons and screen, from 44 to 176 mm.
  p.drawRoundedRect(QRectF(QPointF(272.5, 44), QPointF(321.5, 176)), 1.5, 1.5);

  p.setPen(QPen(linha, 0.4));
  // The long vertical lines split the mic column, the channels, the master section and the effect
  // column.
  p.drawLine(QPointF(62.5, 20), QPointF(62.5, 336));
  p.drawLine(QPointF(236.5, 20), QPointF(236.5, 362));
  p.drawLine(QPointF(270.5, 20), QPointF(270.5, 336));
  // The short lines only separate the four channel strips around the colour knobs and cue buttons,
  // from 160 to 228 mm.
  for (double x : {106.2, 149.4, 192.8}) p.drawLine(QPointF(x, 160), QPointF(x, 228));

  texto(p, "DJM-900NXS2", 322.6, 14, 2.6, 1, QColor("#8a9099"), QFont::DemiBold);
  texto(p, "K7 SCHOOL", 8, 14, 5.2, -1, TEXTO, QFont::Light, 1.2);
  // USB socket.
  p.setPen(QPen(QColor("#4a4e55"), 0.4));
  p.setBrush(QColor("#101113"));
  p.drawRoundedRect(QRectF(QPointF(42, 31), QPointF(57, 49)), 1, 1);
  p.setBrush(QColor("#050506"));
  p.drawRect(QRectF(QPointF(45.5, 37.5), QPointF(53.5, 42.5)));
  texto(p, "USB", 49.5, 28, 2, 0, TEXTO);
  // The screen's bezel.
  p.setPen(QPen(QColor("#3b3f45"), 0.5));
  p.setBrush(QColor("#08090b"));
  p.drawRoundedRect(LCD.adjusted(-1, -1, 1, 1), 1, 1);
}

// Section titles and texts shared by several controls.
void PainelDJM::desenharTitulos(QPainter& p) const {
  // Each title takes the opacity of the stage set just before it. Texts drawn without a new
  // marcasDe share it: PHONES and the headphone socket follow "phones", and the SELECT plate
  // follows "beatfx".
  marcasDe(p, "mic");
  texto(p, "MIC", XL, 57.5, 2.6, 0, TEXTO, QFont::Bold);
  marcasDe(p, "corfx");
  texto(p, "SOUND COLOR FX", XL, 165.5, 2.3, 0, TEXTO, QFont::Bold);
  marcasDe(p, "phones");
  texto(p, "HEADPHONES", XL, 246.5, 2.3, 0, TEXTO, QFont::Bold);
  texto(p, "PHONES", XL, 343.5, 1.9, 0, TEXTO);
  p.setPen(QPen(QColor("#5a5f66"), 0.5));
  p.setBrush(QColor("#050506"));
  p.drawEllipse(circulo(XL, 353, 3.2));
  p.setBrush(QColor("#000000"));
  p.drawEllipse(circulo(XL, 353, 1.6));
  marcasDe(p, "fxfreq");
  texto(p, "FX FREQUENCY", XR, 22.5, 1.9, 0, TEXTO);
  marcasDe(p, "beatfx");
  texto(p, "BEAT FX", XR, 40.5, 2.6, 0, TEXTO, QFont::Bold);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#c9ced4"));
  p.drawRoundedRect(QRectF(QPointF(287.5, 182), QPointF(307.5, 191)), 0.8, 0.8);
  texto(p, "SELECT", XR, 186.5, 2, 0, QColor("#17181b"), QFont::Bold);
  marcasDe(p, "fxbeat");
  texto(p, "BEAT", XR, 147, 1.9, 0, TEXTO);
  marcasDe(p, "autotap");
  texto(p, "AUTO/TAP", 280, 158.3, 1.7, 0, TEXTO);
  marcasDe(p, "fxcanal");
  texto(p, "CH SELECT", XR, 239.7, 1.9, 0, TEXTO);
  marcasDe(p, "assign");
  texto(p, "CROSS FADER ASSIGN", 149.5, 325.6, 1.9, 0, TEXTO);
  // L, R and MASTER LEVEL all dim with the meters' stage.
  marcasDe(p, "medidor");
  texto(p, "L", 246.5, 54, 1.7, 0, TEXTO);
  texto(p, "R", 262, 54, 1.7, 0, TEXTO);
  texto(p, "MASTER LEVEL", XM, 159.5, 1.9, 0, TEXTO);
  marcasDe(p, "mastercue");
  texto(p, "MASTER", XM, 219, 1.9, 0, TEXTO);
  marcasDe(p, "curvafader");
  // The crossfader curve switch's title needs no separate marcasDe, because the switch prints its
  // own title ("CROSS FADER") in desenharChaveEstatica. CURVE is shared by both curve switches and
  // follows "curvafader".
  texto(p, "CURVE", XM, 286.5, 1.9, 0, TEXTO);
  marcasDe(p, "crossfader");
  texto(p, "CROSS FADER", 150, 342.5, 1.9, 0, TEXTO);
  texto(p, "A", 118.5, XFY, 2, 0, TEXTO, QFont::Bold);
  texto(p, "B", 181.5, XFY, 2, 0, TEXTO, QFont::Bold);
  // The channel numbers are printed after the reset, so they never dim.
  p.setOpacity(1);
  for (int k = 0; k < 4; ++k) texto(p, QString::number(k + 1), CX[k], 227.5, 5.6, 0, TEXTO, QFont::Light);
}

// Every control's printed marks: knob scales and titles, selector positions, switch slots, fader
// and crossfader scales, meter labels, the wells of the buttons.
void PainelDJM::desenharMarcas(QPainter& p) const {
  for (const auto& c : controles_) {
    // Back controls are painted only by desenharTraseiraEstatica.
    if (c.traseira) continue;
    // Every control dims according to its own stage, so controls sharing a stage dim together.
    marcasDe(p, c.fase);
    p.setPen(QPen(TEXTO, 0.3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (c.tipo) {
      case Tipo::Knob: {
        // Eleven ticks run from −150° to 150° every 30°. The sixth tick (i = 5, at 0°) is longer
        // and thicker to mark the centre.
        for (int i = 0; i <= 10; ++i) {
          const double a = -150 + 30 * i;
          const bool meio = i == 5;
          p.setPen(QPen(TEXTO, meio ? 0.45 : 0.3, Qt::SolidLine, Qt::RoundCap));
          p.drawLine(polar(c.x, c.y, c.r + 1.1, a), polar(c.x, c.y, c.r + (meio ? 2.6 : 2), a));
        }
        if (c.id == "mic" || c.id == "mic2" || c.id == "michi" || c.id == "miclow") {
          // The microphone knobs' titles are left-aligned at 39.5 mm, to the right of the knob
          // column, matching the widened marks box set in the catalogue.
          texto(p, q(c.titulo), 39.5, c.y, 1.9, -1, TEXTO);
        } else {
          // Knobs larger than 6 mm get a 2.5 mm title, and smaller ones 2.2 mm.
          texto(p, q(c.titulo), c.x, c.y - (c.r + 4), c.r > 6 ? 2.5 : 2.2, 0, TEXTO);
          texto(p, q(c.esq), c.x - (c.r + 0.6), c.y + c.r + 1.6, 1.7, 0, TEXTO);
          texto(p, q(c.dir), c.x + (c.r + 0.6), c.y + c.r + 1.6, 1.7, 0, TEXTO);
        }
        break;
      }
      case Tipo::Seletor: {
        const int n = static_cast<int>(c.rotulos.size());
        for (int i = 0; i < n; ++i) {
          // The positions are spread evenly from a0 to a1: five positions over −72..72 fall every
          // 36°. This needs at least two names.
          const double a = c.a0 + i * (c.a1 - c.a0) / (n - 1);
          p.setPen(QPen(TEXTO, 0.3, Qt::SolidLine, Qt::RoundCap));
          p.drawLine(polar(c.x, c.y, c.r + 0.9, a), polar(c.x, c.y, c.r + 1.9, a));
          if (c.id == "beatfx") {
            const bool esquerda = i < 7;
            // The first seven names climb the left column from 230.6 mm in 3.2 mm steps (i = 6
            // lands at 211.4). The rest go down the right column from 211.4.
            const double y = esquerda ? 230.6 - 3.2 * i : 211.4 + 3.2 * (i - 7);
            texto(p, q(c.rotulos[static_cast<std::size_t>(i)]), esquerda ? XR - 9.4 : XR + 9.4, y, 1.6,
                  esquerda ? 1 : -1, TEXTO);
          } else {
            const QPointF pt = polar(c.x, c.y, c.raioRotulo, a);
            // Names near the top (within 1°) are centred. Names on the left side are right-aligned
            // so they end at the point, and names on the right are left-aligned.
            const int al = std::abs(a) < 1 ? 0 : a < 0 ? 1 : -1;
            texto(p, q(c.rotulos[static_cast<std::size_t>(i)]), pt.x(), pt.y(), 1.5, al, TEXTO);
          }
        }
        break;
      }
      case Tipo::Chave:
        desenharChaveEstatica(p, c);
        break;
      case Tipo::Fader: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#030303"));
        p.drawRoundedRect(QRectF(QPointF(c.x - 1.1, FADER_TOPO - 4), QPointF(c.x + 1.1, FADER_BASE + 4)), 1, 1);
        for (int i = 0; i <= 10; ++i) {
          // Eleven ticks run from the bottom of travel to the top. Every fifth tick (0, 5, 10) is
          // longer and carries its number.
          const double y = FADER_BASE - i * (FADER_BASE - FADER_TOPO) / 10;
          const bool longo = i % 5 == 0;
          p.setPen(QPen(TEXTO, longo ? 0.35 : 0.25));
          p.drawLine(QPointF(c.x - (longo ? 7.6 : 6.8), y), QPointF(c.x - 5.6, y));
          p.drawLine(QPointF(c.x + 5.6, y), QPointF(c.x + (longo ? 7.6 : 6.8), y));
          if (longo) texto(p, QString::number(i), c.x - 9.4, y, 1.7, 0, TEXTO);
        }
        break;
      }
      case Tipo::Cross: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#030303"));
        p.drawRoundedRect(QRectF(QPointF(XF0 - 4, XFY - 1.1), QPointF(XF1 + 4, XFY + 1.1)), 1, 1);
        for (int i = 0; i <= 10; ++i) {
          // Ticks are spaced a tenth of the travel apart and drawn above the slot only, with every
          // fifth one longer.
          const double x = XF0 + i * (XF1 - XF0) / 10;
          const bool longo = i % 5 == 0;
          p.setPen(QPen(TEXTO, longo ? 0.35 : 0.25));
          p.drawLine(QPointF(x, XFY - 5.6), QPointF(x, XFY - (longo ? 7.6 : 6.8)));
        }
        break;
      }
      case Tipo::Medidor: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#0b0c0d"));
        p.drawRoundedRect(c.ret.adjusted(-0.6, -0.6, 0.6, 0.6), 0.5, 0.5);
        // The meter is split into 15 equal segments, and each label sits at the middle of its
        // segment.
        const double h = (MED_BASE - MED_TOPO) / 15;
        // Channel meters print their scale 4.3 mm to their right. Meter 5 prints it at XM, between
        // the two master meters, and meter 6 prints none.
        const double xs = c.arg == "5" ? XM : c.arg == "6" ? -1 : c.x + 4.3;
        if (xs < 0) break;
        // Only a few segment values get a label: the top segment (i = 14) reads CLIP, and the
        // listed levels read as numbers, with positives prefixed by +.
        for (std::size_t i = 0; i < SEGMENTOS.size(); ++i) {
          const double s = SEGMENTOS[i];
          const double y = MED_BASE - (static_cast<double>(i) + 0.5) * h;
          QString rot;
          if (i == 14)
            rot = "CLIP";
          else if (s == -24 || s == -15 || s == -9 || s == -4 || s == 0 || s == 4 || s == 8)
            rot = s > 0 ? QString("+%1").arg(s) : QString::number(s);
          if (!rot.isEmpty()) texto(p, rot, xs, y, 1.5, 0, TEXTO);
        }
        break;
      }
      case Tipo::Botao:
        // Buttons only get their dark well here. Their caps and lights are drawn elsewhere.
        if (c.redondo) {
          p.setPen(QPen(QColor("#0a0a0b"), 0.5));
          p.setBrush(QColor("#0d0e10"));
          p.drawEllipse(circulo(c.x, c.y, c.r + 0.8));
        } else {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor("#0d0e10"));
          p.drawRoundedRect(c.ret.adjusted(-0.6, -0.6, 0.6, 0.6), 1.2, 1.2);
        }
        break;
      default:
        break;
    }
  }
  p.setOpacity(1);
}

// A switch's slot with its position names, or the curve icons of the two curve switches.
void PainelDJM::desenharChaveEstatica(QPainter& p, const Controle& c) const {
  // Positions are counted from valores, which may have no names.
  p.setPen(QPen(QColor("#000000"), 0.3));
  p.setBrush(QColor("#060607"));
  p.drawRoundedRect(c.ret, 2.2, 2.2);
  const int n = static_cast<int>(c.valores.size());
  const double w = c.ret.width();
  for (int j = 0; j < n; ++j) {
    // Positions are spread from 2.2 mm inside each end of the slot: a 14 mm slot with three
    // positions puts them at −4.8, 0 and +4.8 mm from the centre.
    const double x = c.x - w / 2 + 2.2 + j * (w - 4.4) / (n - 1);
    // Switches with names print them above each position and skip the icon.
    if (!c.rotulos.empty()) {
      texto(p, q(c.rotulos[static_cast<std::size_t>(j)]), x, c.y - 4.3, 1.7, 0, TEXTO);
      continue;
    }
    // Curve icons in a 3.2 x 2.4 box above each position.
    const double yi = c.id == "curvafader" ? 295.2 : 337.2;
    const QRectF cx(x - 1.6, yi - 1.2, 3.2, 2.4);
    p.setPen(QPen(TEXTO, 0.25));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (c.id == "curvafader") {
      for (int t = 0; t <= 16; ++t) {
        const double u = t / 16.0;
        // The channel fader icons rise as u^2.6, u^1.2 and 1 − (1 − u)^5: a slow start, close to
        // linear, and a fast rise.
        const double y = j == 0 ? std::pow(u, 2.6) : j == 1 ? std::pow(u, 1.2) : 1 - std::pow(1 - u, 5);
        const QPointF pt(cx.left() + u * cx.width(), cx.bottom() - y * cx.height());
        t == 0 ? path.moveTo(pt) : path.lineTo(pt);
      }
    } else {
      // Each crossfader icon overlays two traces, one per side, mirrored across the box.
      for (int lado = 0; lado < 2; ++lado) {
        for (int t = 0; t <= 16; ++t) {
          const double u = t / 16.0;
          const double xx = lado == 0 ? u : 1 - u;  // side A falls, side B rises
          double y;
          // The positions draw a straight crossing, a cosine crossing, and a sharp cut that holds
          // full level until the last 10 % (xx = 0.95 gives 0.5).
          if (j == 0)
            y = 1 - xx;
          else if (j == 1)
            y = std::cos(xx * std::numbers::pi / 2);
          else
            y = xx > 0.9 ? (1 - xx) / 0.1 : 1;
          const QPointF pt(cx.left() + u * cx.width(), cx.bottom() - y * cx.height());
          t == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
      }
    }
    p.drawPath(path);
  }
  // The title goes 5.2 mm below the slot's centre. Switches built with an empty title skip it.
  if (!c.titulo.empty()) texto(p, q(c.titulo), c.x, c.y + 5.2, 1.9, 0, TEXTO);
}

}  // namespace k7
