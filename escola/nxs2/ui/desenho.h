#pragma once
// Drawing pieces of the CDJ panel shared by the cached body and the per-frame layer. Every
// function draws in panel grid units: the caller's painter maps the 972 × 1252 grid.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "escola/nxs2/controles.h"

namespace k7::nxs2 {

QColor cor(std::uint32_t rgb, double alfa = 1);
QColor corDaLuz(Cor c);

// Fonts are laid out at a large pixel size and scaled down, so sizes in fractions of a grid
// unit survive any panel scale.
inline constexpr int PX_BASE = 64;
enum class Face { texto, mono };
QFont fonte(Face face, int peso, double espacamentoEm = 0);

// Text of `tamanho` grid units, aligned inside `caixa` (grid units).
void texto(QPainter& p, const QRectF& caixa, int alinhamento, const QString& s, double tamanho, const QFont& f,
           const QColor& c);
// Text centred on a point.
void textoEm(QPainter& p, double x, double y, const QString& s, double tamanho, const QFont& f, const QColor& c);

// The outline of a piece (what a press brightens).
QPainterPath contorno(const Peca& pc);
// The piece with its light off (the LED at 25 %, the light ring at 30 %).
void pintarPeca(QPainter& p, const Peca& pc);
// The light of a piece at brightness 0..1 over its dark state, with its glow.
void pintarLuz(QPainter& p, const Peca& pc, double brilho);
// A knob turned to `graus` (0 points up).
void pintarKnob(QPainter& p, const Peca& pc, double graus);
// The whole body without knobs, tempo cursor, display contents or jog wheel.
void pintarCorpo(QPainter& p);
// The tempo slider's cursor at y (grid units).
void pintarCursor(QPainter& p, double y);

}  // namespace k7::nxs2
