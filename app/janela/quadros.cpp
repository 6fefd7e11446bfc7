/*
 * Runs the frame function from a single-shot precise timer, or on Wayland from the window's
 * UpdateRequest events. acordar sets pedido_, and rodar clears it and draws. After drawing, rodar
 * either asks again at once or goes idle for the milliseconds the frame returned.
 */
#include "app/janela/quadros.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace k7 {

LacoDeQuadros::LacoDeQuadros(QWidget* janela, std::function<double()> quadro)
    : QObject(janela), janela_(janela), quadro_(std::move(quadro)) {
  relogio_.start();
  proximo_.setSingleShot(true);
  proximo_.setTimerType(Qt::PreciseTimer);
  connect(&proximo_, &QTimer::timeout, this, [this] {
    // While idle, the timeout is itself the wake, so it draws directly instead of waiting for one
    // more display frame.
    if (pelaJanela_ && !ocioso_) {
      if (QWindow* w = janelaQt()) return w->requestUpdate();
    }
    rodar();
  });
  // Wayland tells each window when the compositor wants its next frame; other platforms'
  // requestUpdate is a plain short timer, so there the screen's rate sets the grid.
  pelaJanela_ = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (QScreen* s = QGuiApplication::primaryScreen(); s && s->refreshRate() >= 20)
    periodo_ = 1000.0 / s->refreshRate();
  janela->installEventFilter(this);
  acordar();
}

QWindow* LacoDeQuadros::janelaQt() const {
  return janela_ ? janela_->windowHandle() : nullptr;
}

bool LacoDeQuadros::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::UpdateRequest && pedido_ && pelaJanela_ && o == janelaQt()) rodar();
  if (e->type() == QEvent::Show && o == janela_) {
    // The QWindow exists only once the widget is shown, so the UpdateRequest filter can only be
    // installed here.
    if (QWindow* w = janelaQt()) w->installEventFilter(this);
    if (QScreen* s = janela_->screen(); s && s->refreshRate() >= 20) periodo_ = 1000.0 / s->refreshRate();
    acordar();
  }
  return false;
}

void LacoDeQuadros::acordar() {
  if (pedido_ && !ocioso_) return;
  pedido_ = true;
  ocioso_ = false;
  const double agora = static_cast<double>(relogio_.nsecsElapsed()) / 1e6;
  // Keeps frames on the refresh grid: last frame at 100 ms, period 16.67 ms and now 105 ms give a
  // wait of 11 ms (truncated).
  const double espera = std::max(0.0, ultimo_ + periodo_ - agora);
  proximo_.start(static_cast<int>(espera));
}

void LacoDeQuadros::rodar() {
  // An UpdateRequest that arrives with no frame asked for draws nothing.
  if (!pedido_) return;
  pedido_ = false;
  proximo_.stop();
  ultimo_ = static_cast<double>(relogio_.nsecsElapsed()) / 1e6;
  ++quadros_;
  const double proximo = quadro_();
  if (proximo <= 0) {
    acordar();
  } else {
    pedido_ = true;
    ocioso_ = true;
    proximo_.start(static_cast<int>(proximo));
  }
}

}  // namespace k7
