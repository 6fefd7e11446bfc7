/*
 * Runs the manual loop: post() queues tasks under a mutex for executarPendentes to drain, while
 * timer() records due times against a clock that moves only inside avancar. avancar fires due
 * timers one at a time, in due-time order, and drains posted tasks after each one.
 */
#include "base/laco_manual.h"

#include <algorithm>

namespace k7 {

void LacoManual::post(std::function<void()> fn) {
  std::lock_guard lock(filaMutex_);
  fila_.push_back(std::move(fn));
}

Temporizador LacoManual::timer(double ms, std::function<void()> fn) {
  auto estado = std::make_shared<Temporizador::Estado>();
  // A negative delay counts as zero. ordem breaks ties, so two timers both due at 10 ms fire in
  // creation order.
  agendados_.push_back({agora_ + std::max(0.0, ms), proximaOrdem_++, std::move(fn), estado});
  return Temporizador(estado);
}

int LacoManual::executarPendentes() {
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(filaMutex_);
      if (fila_.empty()) return n;
      fn = std::move(fila_.front());
      fila_.pop_front();
    }
    // fn runs with the lock released, so a task that posts more tasks sees them run in this same
    // drain.
    fn();
    ++n;
  }
}

void LacoManual::avancar(double ms) {
  const double fim = agora_ + std::max(0.0, ms);
  executarPendentes();
  for (;;) {
    // Timers created while firing join the search, so a timer that re-arms itself
    // inside the window fires again.
    auto proximo = agendados_.end();
    for (auto it = agendados_.begin(); it != agendados_.end(); ++it) {
      if (it->estado->cancelado || it->quando > fim) continue;
      if (proximo == agendados_.end() || it->quando < proximo->quando ||
          (it->quando == proximo->quando && it->ordem < proximo->ordem))
        proximo = it;
    }
    if (proximo == agendados_.end()) break;
    Agendado a = std::move(*proximo);
    agendados_.erase(proximo);
    // max keeps the clock from ever moving backwards.
    agora_ = std::max(agora_, a.quando);
    a.estado->disparou = true;
    a.fn();
    executarPendentes();
  }
  // Cancelled timers are dropped here. Uncancelled timers due after fim stay for a later avancar.
  std::erase_if(agendados_, [](const Agendado& a) { return a.estado->cancelado; });
  agora_ = fim;
}

int LacoManual::temporizadoresPendentes() const {
  return static_cast<int>(
      std::count_if(agendados_.begin(), agendados_.end(), [](const Agendado& a) { return !a.estado->cancelado; }));
}

}  // namespace k7
