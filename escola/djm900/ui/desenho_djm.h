#pragma once
// What the DJM panel's drawing files share: the panel's measures in millimetres, its colours and
// small drawing helpers. Internal to the panel widget.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "escola/djm900/ui/painel_djm.h"

namespace k7::djm_desenho {

inline constexpr double W = DJM900::W, H = DJM900::H, WT = DJM900::WT, HT = DJM900::HT;
inline constexpr std::array<double, 4> CX{84.5, 127.8, 171, 214.5};
inline constexpr std::array<double, 4> MX{66, 109.2, 152.5, 195.8};
inline constexpr double XM = 254, XL = 33, XR = 297;
inline constexpr double MED_TOPO = 57, MED_BASE = 155;
inline constexpr double FADER_TOPO = 241, FADER_BASE = 292;
inline constexpr double XF0 = 124.5, XF1 = 175.5, XFY = 353;
// Left jack of each channel's input group on the back view: channel 1 on the right, seen from behind.
inline constexpr std::array<double, 4> XCH_TRASEIRA{279, 242, 205, 168};
inline const QRectF LCD(QPointF(276, 49), QPointF(318.5, 101));
inline constexpr double INTERVALO_DUPLO_MS = 320;
inline constexpr double PISCAR_MS = 260;
inline constexpr double FLASH_MS = 2400;
inline constexpr int FLASHES = 3;

inline const QColor LARANJA("#ff8a1e"), VERMELHO("#ff2a1e"), AZUL("#46c8ff"), BRANCO("#eef3ff");
inline const QColor VERDE_SEG("#2cf06a"), AMBAR_SEG("#ffb020");
inline const QColor LENTE("#26282c"), LENTE_REDONDA("#2b2d31"), SEG_APAGADO("#18191b"), LAMPADA_APAGADA("#3a1512");
inline const QColor TEXTO("#dfe3e8"), TEXTO_BOTAO("#d6dade"), TEXTO_ACESO("#101114");
inline const QColor LENTE_SEM_ENERGIA("#1d1f22"), SEG_SEM_ENERGIA("#141516");

inline QString q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Families with fallbacks: a desktop finds the first ones, the bare offscreen platform DejaVu.
inline QFont fonte(const QPainter& p, double mm, int peso = QFont::Normal, bool mono = false) {
  // Made once: every text of every repaint asks for one of these.
  static const QStringList familiasMono{"DejaVu Sans Mono", "Consolas",        "Menlo",
                                        "Noto Sans Mono",   "Liberation Mono", "monospace"};
  static const QStringList familias{"Helvetica Neue", "Arial",     "Liberation Sans",
                                    "DejaVu Sans",    "Noto Sans", "sans-serif"};
  QFont f;
  f.setFamilies(mono ? familiasMono : familias);
  f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
  const double dpi = p.device() ? p.device()->logicalDpiY() : 96;
  f.setPointSizeF(mm * 72.0 / dpi);
  f.setWeight(static_cast<QFont::Weight>(peso));
  return f;
}

// The panel's print is about 2 mm: on a screen that is a few pixels. It grows up to 7 px, but
// never past TEXTO_AUMENTO_MAX times its printed size, where it would run into the marks beside it.
inline constexpr double TEXTO_MIN_PX = 7, TEXTO_AUMENTO_MAX = 1.6;

// The size a text printed `mm` high is drawn at on this painter.
inline double tamanhoLegivel(const QPainter& p, double mm) {
  // Logical pixels per millimetre: the painter's own scale, without the device's ratio.
  const double k = p.worldTransform().m11();
  return k > 0 && mm * k < TEXTO_MIN_PX ? std::min(TEXTO_MIN_PX / k, mm * TEXTO_AUMENTO_MAX) : mm;
}

// Text centred vertically on y; alinhar: -1 left edge at x, 0 centred, 1 right edge at x. A
// caller that fitted the size itself (from tamanhoLegivel) passes legivel = false.
inline void texto(QPainter& p, const QString& s, double x, double y, double mm, int alinhar, QColor cor,
                  int peso = QFont::Normal, double espaco = 0, bool mono = false, bool legivel = true) {
  if (legivel) mm = tamanhoLegivel(p, mm);
  QFont f = fonte(p, mm, peso, mono);
  if (espaco != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, espaco);
  p.setFont(f);
  const QFontMetricsF m(f, p.device());
  const double w = m.horizontalAdvance(s);
  const double x0 = alinhar < 0 ? x : alinhar == 0 ? x - w / 2 : x - w;
  p.setPen(cor);
  p.drawText(QPointF(x0, y + (m.ascent() - m.descent()) / 2), s);
}

inline QPointF polar(double x, double y, double raio, double graus) {
  const double a = graus * std::numbers::pi / 180;
  return {x + raio * std::sin(a), y - raio * std::cos(a)};
}

inline QColor escalar(QColor c, double k) {
  auto f = [k](int v) { return std::clamp(static_cast<int>(std::lround(v * k)), 0, 255); };
  return QColor(f(c.red()), f(c.green()), f(c.blue()), c.alpha());
}

inline QColor corSegmento(double db) {
  if (db <= 0) return VERDE_SEG;
  if (db <= 4) return AMBAR_SEG;
  return VERMELHO;
}

// Knob and fader values are kept to 0.001 within 0..1.
inline double arredondar(double v) {
  return std::round(std::clamp(v, 0.0, 1.0) * 1000) / 1000;
}

// The absolute value of a channel fader or of the crossfader under a point of the top view (mm).
inline double valorFaderEm(PainelDJM::Tipo tipo, QPointF mm) {
  return arredondar(tipo == PainelDJM::Tipo::Fader ? 1 - (mm.y() - FADER_TOPO) / (FADER_BASE - FADER_TOPO)
                                                   : (mm.x() - XF0) / (XF1 - XF0));
}

inline QRectF circulo(double x, double y, double r) {
  return QRectF(x - r, y - r, 2 * r, 2 * r);
}

inline PainelDJM::Controle fazer(PainelDJM::Tipo tipo, std::string id, std::optional<int> canal, std::string arg,
                          std::string fase, double x = 0, double y = 0, double r = 0) {
  PainelDJM::Controle c;
  c.tipo = tipo;
  c.id = std::move(id);
  c.canal = canal;
  c.arg = std::move(arg);
  c.fase = std::move(fase);
  c.x = x;
  c.y = y;
  c.r = r;
  return c;
}

}  // namespace k7::djm_desenho
