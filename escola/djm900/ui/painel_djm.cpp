/*
 * Handles the widget's life, its repaint bookkeeping and the pointer. The constructor builds the
 * control catalogue, indexes repaint requests by name and hooks the panel's aoPintar callback. A
 * request becomes dirty pixel rectangles in sujo_. compor paints those over a copy of the cached
 * static picture (estatico_) into quadro_, and paintEvent copies quadro_ to the screen. A press
 * finds the control with acharEm and starts a Gesto; drags and the release then change values
 * through djm_.mexer or plugar. animar reschedules itself on the loop's timer while any flash or
 * dimming runs.
 */
#include "escola/djm900/ui/painel_djm.h"
// The widget: its life, repainting over the cached picture, and the pointer.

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

PainelDJM::PainelDJM(DJM900& djm, Laco& laco, QWidget* pai) : QWidget(pai), djm_(djm), laco_(laco) {
  // paintEvent fills every pixel of its region from quadro_, so Qt does not need to clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Height follows width through heightForWidth, which keeps the drawing to scale as the widget is
  // resized.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  // The catalogue must exist before indexarPartes runs and before piscaT_ is sized, because both
  // address controles_ by position.
  montar();
  montarTraseira();
  indexarPartes();
  // -1e12 puts every refused-press dimming far in the past, so brilho and animar see none running
  // at start.
  piscaT_.assign(controles_.size(), -1e12);
  // The new-control flash clock starts now, so controls that are already new flash once the widget
  // appears.
  inicioNovo_ = agora();
  // The panel reports its changes through this callback. The destructor clears it, so the panel
  // never calls a destroyed widget.
  djm_.aoPintar = [this](std::string_view parte, std::optional<int> canal) { aoPintar(parte, canal); };
  // Starts the ticking only if some control is already flashing; otherwise animar schedules
  // nothing.
  animar();
}

PainelDJM::~PainelDJM() {
  // The pending timer's callback captures this, so it is cancelled before the widget goes away.
  animacao_.cancelar();
  djm_.aoPintar = nullptr;
}

double PainelDJM::agora() const {
  return laco_.agoraMs();
}

// ---------------------------------------------------------------------------------------------
// Repainting

void PainelDJM::aoPintar(std::string_view parte, std::optional<int> canal) {
  // "tudo" recomposes every control over the cached picture; the picture itself is kept.
  if (parte == "tudo") {
    tudoSujo_ = true;
    update();
    return;
  }
  // "vista" means the visible views changed, so the static picture is redrawn and the
  // height-for-width hint changes.
  if (parte == "vista") {
    estaticoVelho_ = true;
    updateGeometry();
    update();
    return;
  }
  // "fase" changes which controls are dark or new and the marks printed in the static picture. The
  // flash clock and the animation restart with it.
  if (parte == "fase") {
    estaticoVelho_ = true;
    inicioNovo_ = agora();
    update();
    animar();
    return;
  }
  // destruido_ makes animar and every pointer handler return at once from now on.
  if (parte == "destruir") {
    destruido_ = true;
    animacao_.cancelar();
    hide();
    return;
  }
  // The key is built the way indexarPartes builds it, with a channel number counted from 1. For
  // example, parte "fader" with canal 2 gives "fader#2". A name with no entry repaints nothing.
  std::string chave(parte);
  if (canal) chave += "#" + std::to_string(*canal);
  if (auto it = porParte_.find(chave); it != porParte_.end())
    for (const int i : it->second) sujar(i);
}

// Maps each request name to the controls it repaints. A channel control is listed under its id and
// under its own "id#n", for example "fader" and "fader#3" for channel index 2. A control without a
// channel is listed under all four "id#1".."id#4".
void PainelDJM::indexarPartes() {
  porParte_.clear();
  const auto por = [&](const std::string& chave, int i) { porParte_[chave].push_back(i); };
  // Group requests: the meters by channel (1..4, 5 and 6 master L and R); the others whatever
  // channel the request names.
  const auto grupo = [&](const std::string& nome, int i) {
    // A group control answers its bare name and every channel suffix from 1 to 6, so a request
    // naming any channel repaints the whole group.
    por(nome, i);
    for (int k = 1; k <= 6; ++k) por(nome + "#" + std::to_string(k), i);
  };
  for (std::size_t n = 0; n < controles_.size(); ++n) {
    const auto& c = controles_[n];
    const int i = static_cast<int>(n);
    if (c.tipo == Tipo::Medidor) {
      por("medidor", i);
      // c.arg is "1".."6", so "medidor#5" repaints only the left master meter.
      por("medidor#" + c.arg, i);
    }
    if (c.tipo == Tipo::Tela) grupo("tela", i);
    if (c.tipo == Tipo::Lampada) grupo("miclampada", i);
    if (c.id == "fxbeat") grupo("botoesbeat", i);
    if (c.tipo == Tipo::Jack) grupo("traseiro", i);
    // A control whose id is itself a group name has already been indexed, so it is not indexed
    // again by id.
    if (c.id == "medidor" || c.id == "tela" || c.id == "miclampada" || c.id == "botoesbeat" || c.id == "traseiro")
      continue;
    // A request for a channel's control also repaints the controls of that name that belong
    // to no channel.
    por(c.id, i);
    for (int k = 1; k <= 4; ++k)
      if (!c.canal || *c.canal == k - 1) por(c.id + "#" + std::to_string(k), i);
  }
}

void PainelDJM::sujar(int i) {
  const auto& c = controles_[static_cast<std::size_t>(i)];
  // While the control flashes as new, its printed marks are dirtied as well, because the glow
  // covers them. The extra 100 ms lets the frames just after the last flash still cover the marks,
  // which clears the glow.
  const bool piscando = djm_.novo(c.fase) && agora() - inicioNovo_ < FLASH_MS * FLASHES + 100;
  sujarMm(piscando ? c.marcas : c.caixa, c.traseira);
}

void PainelDJM::sujarMm(const QRectF& mm, bool traseira) {
  const std::string& v = djm_.vista();
  // A control on a view that is not shown has no pixels to repaint.
  if (traseira ? v == "topo" : v == "traseira") return;
  const QPointF a = paraPixels(mm.topLeft(), traseira), b = paraPixels(mm.bottomRight(), traseira);
  // Grown by one pixel for antialiased edges and clipped to the widget.
  const QRect r = QRectF(a, b).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(rect());
  if (r.isEmpty()) return;
  // sujo_ holds device pixels of quadro_, while update takes logical pixels. For example, at dpr 2
  // the rectangle (10,20,5,5) is stored as (20,40,10,10).
  const double dpr = devicePixelRatioF();
  // Many small changes before a paint are cheaper as one full composition.
  if (sujo_.size() >= 96) {
    sujo_.clear();
    tudoSujo_ = true;
  } else if (!tudoSujo_) {
    // A control named by two repaint requests (the beat buttons with fxbeat) is composed once.
    const QRect px = QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
    // Only exact duplicates are dropped; overlapping rectangles are each composed.
    if (std::find(sujo_.begin(), sujo_.end(), px) == sujo_.end()) sujo_.push_back(px);
  }
  update(r);
}

void PainelDJM::piscar(int i) {
  // Out-of-range indices are ignored, so a caller may pass the -1 that indice returns.
  if (i < 0 || static_cast<std::size_t>(i) >= controles_.size()) return;
  piscaT_[static_cast<std::size_t>(i)] = agora();
  sujar(i);
  animar();
}

// Keeps the flashes of new controls and refused presses moving, on the loop's clock.
void PainelDJM::animar() {
  // At most one timer is pending at a time. Each tick repaints every control that is still
  // flashing or dimming, and schedules the next tick 40 ms later only if there was one. Otherwise
  // the loop stops until something calls animar again.
  if (animacao_.pendente() || destruido_) return;
  const double t = agora();
  bool segue = false;
  const bool flash = t - inicioNovo_ < FLASH_MS * FLASHES + 100;
  for (std::size_t i = 0; i < controles_.size(); ++i) {
    const auto& c = controles_[i];
    // The extra 50 ms gives one more repaint after brilho has stopped dimming, so the control is
    // drawn at full brightness again.
    const bool piscando = t - piscaT_[i] < PISCAR_MS + 50;
    if ((flash && djm_.novo(c.fase)) || piscando) {
      sujar(static_cast<int>(i));
      segue = true;
    }
  }
  if (segue) animacao_ = laco_.timer(40, [this] { animar(); });
}

void PainelDJM::refazerEstatico() {
  const double dpr = devicePixelRatioF();
  const QSize tam = (QSizeF(size()) * dpr).toSize();
  // The image is in device pixels and carries the ratio, so painting uses logical coordinates. An
  // empty widget still gets a 1×1 image so the painter has a device to draw on.
  estatico_ = QImage(tam.isEmpty() ? QSize(1, 1) : tam, QImage::Format_ARGB32_Premultiplied);
  estatico_.setDevicePixelRatio(dpr);
  estatico_.fill(QColor("#0b0c0e"));
  QPainter p(&estatico_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double s = escala();
  const std::string& v = djm_.vista();
  if (v != "traseira") {
    p.save();
    // s converts panel millimetres to logical pixels; the back view is drawn further down,
    // starting at topoTraseira.
    p.scale(s, s);
    desenharEstatico(p, false);
    p.restore();
  }
  if (v != "topo") {
    p.save();
    p.translate(0, topoTraseira());
    p.scale(s, s);
    desenharEstatico(p, true);
    p.restore();
  }
  estaticoVelho_ = false;
  // quadro_ still holds the old picture, so the next compor must start again from a full copy.
  tudoSujo_ = true;
}

void PainelDJM::compor() {
  const double dpr = devicePixelRatioF();
  const QSize tam = (QSizeF(size()) * dpr).toSize();
  // Rebuilds the static picture when a request or resize marked it stale, or when the device size
  // no longer matches.
  if (estaticoVelho_ || estatico_.size() != tam) refazerEstatico();
  std::vector<QRect>& rets = compondo_;
  rets.clear();
  if (tudoSujo_ || quadro_.size() != estatico_.size()) {
    quadro_ = estatico_.copy();
    quadro_.setDevicePixelRatio(dpr);
    rets.push_back(quadro_.rect());
    tudoSujo_ = false;
  } else {
    // The swap takes the pending rectangles without copying them. After the clear, sujo_ keeps the
    // capacity that compondo_ had.
    rets.swap(sujo_);
  }
  sujo_.clear();
  if (rets.empty()) return;
  QPainter p(&quadro_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double s = escala();
  const std::string& v = djm_.vista();
  const bool flash = agora() - inicioNovo_ < FLASH_MS * FLASHES + 100;
  for (const QRect& r : rets) {
    p.resetTransform();
    p.setClipping(false);
    // Source mode replaces the pixels outright, alpha included, so the old moving parts under this
    // rectangle are wiped.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // The rectangle in logical pixels; the source rectangle stays in the image's device pixels.
    const QRectF logico(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr);
    p.drawImage(logico, estatico_, QRectF(r));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipRect(logico);
    for (int lado = 0; lado < 2; ++lado) {
      const bool traseira = lado == 1;
      if (traseira ? v == "topo" : v == "traseira") continue;
      const double y0 = traseira ? topoTraseira() : 0;
      // The same rectangle in the millimetres of this view, with the back view's offset taken
      // away, for testing which controls it meets.
      const QRectF emMm((logico.x()) / s, (logico.y() - y0) / s, logico.width() / s, logico.height() / s);
      p.resetTransform();
      p.translate(0, y0);
      p.scale(s, s);
      for (const auto& c : controles_) {
        if (c.traseira != traseira) continue;
        const bool novo = flash && djm_.novo(c.fase);
        // Every control that meets the rectangle is redrawn, not only the one that was dirtied,
        // because the static copy erased all of them inside the clip.
        if (!(novo ? c.marcas : c.caixa).intersects(emMm)) continue;
        desenharControle(p, c);
        if (novo) desenharBrilho(p, c);
      }
    }
  }
}

QImage PainelDJM::imagem() {
  // Composes first, so the returned frame includes every pending change.
  compor();
  return quadro_;
}

void PainelDJM::paintEvent(QPaintEvent* e) {
  compor();
  QPainter p(this);
  const double dpr = devicePixelRatioF();
  for (const QRect& r : e->region()) {
    const QRectF fonte(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
    // Each region rectangle is copied from the matching device pixels of quadro_.
    p.drawImage(QRectF(r), quadro_, fonte);
  }
}

void PainelDJM::resizeEvent(QResizeEvent*) {
  // The next compor rebuilds the static picture at the new size.
  estaticoVelho_ = true;
}

// ---------------------------------------------------------------------------------------------
// Pointer

int PainelDJM::acharEm(QPointF px, bool& traseira, QPointF& mm) const {
  // Picks the view from the point. With both views shown, points from topoTraseira down belong to
  // the back view. On the top view, points below its height H return -1. The first control in
  // catalogue order whose area contains the point wins. Meters, lamps and the screen are never
  // hit. mm returns the point in that view's millimetres for apertar.
  const double s = escala();
  const std::string& v = djm_.vista();
  traseira = false;
  if (v == "traseira") {
    traseira = true;
  } else if (v == "ambas" && px.y() >= topoTraseira()) {
    traseira = true;
  } else if (px.y() > H * s) {
    return -1;
  }
  mm = QPointF(px.x() / s, (px.y() - (traseira ? topoTraseira() : 0)) / s);
  for (std::size_t i = 0; i < controles_.size(); ++i) {
    const auto& c = controles_[i];
    if (c.traseira != traseira) continue;
    const double dx = mm.x() - c.x, dy = mm.y() - c.y;
    bool dentro = false;
    switch (c.tipo) {
      case Tipo::Knob:
      case Tipo::Seletor:
        // Knobs and selectors accept presses up to 2.5 mm outside their radius.
        dentro = std::hypot(dx, dy) <= c.r + 2.5;
        break;
      case Tipo::Chave:
        // Switches accept presses up to 1.5 mm past each end and ±4.5 mm vertically.
        dentro = std::abs(dx) <= c.ret.width() / 2 + 1.5 && std::abs(dy) <= 4.5;
        break;
      case Tipo::Fader:
      case Tipo::Cross:
      case Tipo::Jack:
        dentro = c.ret.contains(mm);
        break;
      case Tipo::Botao:
        dentro = c.redondo ? std::hypot(dx, dy) <= c.r : c.ret.contains(mm);
        break;
      default:
        break;
    }
    if (dentro) return static_cast<int>(i);
  }
  return -1;
}

void PainelDJM::mousePressEvent(QMouseEvent* e) {
  // Presses are ignored while the panel is destroyed or locked, and for buttons other than the
  // left one.
  if (destruido_ || djm_.travado() || e->button() != Qt::LeftButton) return;
  bool traseira = false;
  QPointF mm;
  const int i = acharEm(e->position(), traseira, mm);
  // Controls of a stage that is not open (dark controls) take no press.
  if (i < 0 || !ativo(controles_[static_cast<std::size_t>(i)])) return;
  // y0 is the start point for relative drags; segurado_ brightens the held control until it is
  // released.
  gesto_ = Gesto{i, e->position().y()};
  segurado_ = i;
  sujar(i);
  apertar(i, mm);
}

void PainelDJM::mouseDoubleClickEvent(QMouseEvent* e) {
  if (destruido_ || djm_.travado() || e->button() != Qt::LeftButton) return;
  bool traseira = false;
  QPointF mm;
  const int i = acharEm(e->position(), traseira, mm);
  // Qt delivers the second click as a double click instead of a press. On a knob it resets the
  // value to 0.5, as apertar's double press does. fim stops the rest of the drag from moving the
  // knob again. Any other control treats it as an ordinary press, so a button toggles again.
  if (i >= 0 && controles_[static_cast<std::size_t>(i)].tipo == Tipo::Knob &&
      ativo(controles_[static_cast<std::size_t>(i)])) {
    const auto& c = controles_[static_cast<std::size_t>(i)];
    gesto_ = Gesto{i, e->position().y()};
    gesto_.fim = true;
    segurado_ = i;
    sujar(i);
    // Clearing the last tap keeps a third quick click from counting as another double press.
    ultimoToque_ = -1e12;
    djm_.mexer(c.id, 0.5, c.canal);
    return;
  }
  mousePressEvent(e);
}

void PainelDJM::apertar(int i, QPointF mm) {
  const auto& c = controles_[static_cast<std::size_t>(i)];
  switch (c.tipo) {
    case Tipo::Knob: {
      const double t = agora();
      // A second press on the same knob within INTERVALO_DUPLO_MS resets it to the centre, 0.5.
      if (ultimoToqueControle_ == i && t - ultimoToque_ < INTERVALO_DUPLO_MS) {
        gesto_.fim = true;
        ultimoToque_ = -1e12;
        djm_.mexer(c.id, 0.5, c.canal);
        return;
      }
      ultimoToque_ = t;
      ultimoToqueControle_ = i;
      // Knob drags are relative to the value at press time.
      gesto_.v0 = valorNumero(c);
      break;
    }
    case Tipo::Seletor:
      gesto_.passo0 = posicao(c);
      break;
    case Tipo::Fader:
    case Tipo::Cross:
      // A press on a fader jumps the fader to the pressed point.
      djm_.mexer(c.id, valorFaderEm(c.tipo, mm), c.canal);
      break;
    case Tipo::Chave: {
      const int n = static_cast<int>(c.valores.size());
      const double w = c.ret.width();
      // The positions are spaced evenly from 2.2 mm inside each end. For example, with w = 12.4
      // and n = 3, the step is 4 mm, and a press at c.x gives (4)/4 = 1, which is position 1.
      const double passo = (w - 4.4) / (n - 1);
      int j = static_cast<int>(std::lround((mm.x() - (c.x - w / 2 + 2.2)) / passo));
      j = std::clamp(j, 0, n - 1);
      const int atual = posicao(c);
      // A press on the current position moves one step anyway: forward, or back from the last
      // position.
      if (j == atual) j = atual == n - 1 ? atual - 1 : atual + 1;
      djm_.mexer(c.id, c.valores[static_cast<std::size_t>(j)], c.canal);
      break;
    }
    case Tipo::Botao:
      if (c.id == "cue")
        djm_.mexer("cue", !djm_.valor("cue", *c.canal + 1).booleano(), c.canal);
      else if (c.id == "mastercue")
        djm_.mexer("mastercue", !djm_.valor("mastercue").booleano());
      else if (c.id == "corfx")
        djm_.apertarCor(c.arg);
      else if (c.id == "fxfreq")
        djm_.alternarBanda(c.arg);
      else if (c.id == "fxon")
        djm_.mexer("fxon", !djm_.fxLigado());
      else if (c.id == "autotap")
        djm_.mexer("autotap", djm_.valor("autotap").texto() == "AUTO" ? "TAP" : "AUTO");
      else if (c.id == "tap")
        djm_.baterTap();
      else if (c.arg == "<" || c.arg == ">")
        djm_.passoBeat(c.arg == "<" ? -1 : 1);
      else if (c.id == "fxbeat" && !djm_.apertarBeat(c.arg))
        piscar(i);
      break;
    case Tipo::Jack: {
      const auto it = djm_.cabos().find(c.id);
      // A missing entry in cabos counts as unplugged, so the first press plugs the jack in.
      djm_.plugar(c.id, !(it != djm_.cabos().end() && it->second), true);
      break;
    }
    default:
      break;
  }
}

void PainelDJM::mouseMoveEvent(QMouseEvent* e) {
  if (gesto_.controle < 0) return;
  arrastar(e->position(), e->modifiers());
}

void PainelDJM::arrastar(QPointF px, Qt::KeyboardModifiers mods) {
  const auto& c = controles_[static_cast<std::size_t>(gesto_.controle)];
  if (destruido_ || djm_.travado() || !ativo(c)) return;
  switch (c.tipo) {
    case Tipo::Knob: {
      // After a double-press reset, the drag moves nothing.
      if (gesto_.fim) return;
      // One unit of travel per 160 px of vertical drag, or 600 px with Shift. For example, v0 =
      // 0.5 dragged up 40 px gives 0.75.
      const double curso = (mods & Qt::ShiftModifier) ? 600 : 160;
      const double v = arredondar(gesto_.v0 + (gesto_.y0 - px.y()) / curso);
      if (std::abs(v - valorNumero(c)) > 0.0001) djm_.mexer(c.id, v, c.canal);
      break;
    }
    case Tipo::Seletor: {
      // One step per 14 px of drag, rounded: 21 px gives 2 steps. Any step marks the gesture as
      // moved, so the release does not advance the selector as well.
      const int passos = static_cast<int>(std::lround((gesto_.y0 - px.y()) / 14));
      if (passos != 0) gesto_.moveu = true;
      const int n = static_cast<int>(c.valores.size());
      const int j = std::clamp(gesto_.passo0 + passos, 0, n - 1);
      if (j != posicao(c)) djm_.mexer(c.id, c.valores[static_cast<std::size_t>(j)], c.canal);
      break;
    }
    case Tipo::Fader:
    case Tipo::Cross: {
      // Faders sit on the top view, whose millimetres start at the widget's top edge.
      const double v = valorFaderEm(c.tipo, px / escala());
      // An unchanged value is not sent again.
      if (v != valorNumero(c)) djm_.mexer(c.id, v, c.canal);
      break;
    }
    default:
      break;
  }
}

void PainelDJM::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  soltar();
}

void PainelDJM::soltar() {
  const int i = gesto_.controle;
  if (i < 0) return;
  const auto& c = controles_[static_cast<std::size_t>(i)];
  // A click without a step advances the selector, wrapping at the last position.
  if (c.tipo == Tipo::Seletor && !gesto_.moveu && !destruido_ && !djm_.travado() && ativo(c)) {
    const int n = static_cast<int>(c.valores.size());
    // The modulo wraps the position: with 4 positions, position 3 goes to 0.
    djm_.mexer(c.id, c.valores[static_cast<std::size_t>((posicao(c) + 1) % n)], c.canal);
  }
  gesto_ = Gesto{};
  segurado_ = -1;
  // Repaints to remove the held highlight.
  sujar(i);
}

bool PainelDJM::event(QEvent* e) {
  // A lost capture ends the gesture where it stands.
  if (e->type() == QEvent::UngrabMouse || e->type() == QEvent::WindowDeactivate) {
    if (gesto_.controle >= 0) {
      const int i = gesto_.controle;
      gesto_ = Gesto{};
      segurado_ = -1;
      sujar(i);
    }
  }
  return QWidget::event(e);
}

}  // namespace k7
