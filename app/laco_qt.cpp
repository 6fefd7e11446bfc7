/*
 * Adapts the core's Laco to Qt: posted functions and timers run in the context object's thread,
 * and the clock counts from construction.
 */
#include "app/laco_qt.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <cmath>

namespace k7 {

LacoQt::LacoQt(QObject* contexto) : contexto_(contexto) {
  relogio_.start();
}

void LacoQt::post(std::function<void()> fn) {
  // Queued calls from one thread keep their order, which event delivery relies on.
  QMetaObject::invokeMethod(contexto_, std::move(fn), Qt::QueuedConnection);
}

Temporizador LacoQt::timer(double ms, std::function<void()> fn) {
  auto estado = std::make_shared<Temporizador::Estado>();
  // Rounds up, so a 2.3 ms request waits 3 ms and never fires early. Negative delays become 0.
  const int intervalo = static_cast<int>(std::ceil(std::max(0.0, ms)));
  QTimer::singleShot(intervalo, Qt::PreciseTimer, contexto_, [estado, fn = std::move(fn)] {
    if (estado->cancelado) return;
    estado->disparou = true;
    fn();
  });
  return Temporizador(estado);
}

double LacoQt::agoraMs() const {
  return static_cast<double>(relogio_.nsecsElapsed()) / 1e6;
}

}  // namespace k7
