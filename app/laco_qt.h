#pragma once
// The core's loop on Qt's event loop: posts become queued calls on the application
// object, timers become single-shot timers, the clock is monotonic.

#include <QElapsedTimer>

#include "base/laco.h"

class QObject;

namespace k7 {

class LacoQt final : public Laco {
 public:
  // Posts and timers are delivered in the thread of `contexto` (the application object).
  explicit LacoQt(QObject* contexto);
  void post(std::function<void()> fn) override;
  Temporizador timer(double ms, std::function<void()> fn) override;
  double agoraMs() const override;

 private:
  QObject* contexto_;
  QElapsedTimer relogio_;
};

}  // namespace k7
