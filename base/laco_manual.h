#pragma once
// A Laco whose clock only moves when told to: deterministic timers for tests and for
// batch work that drives the core without a window.

#include <deque>
#include <mutex>
#include <vector>

#include "base/laco.h"

namespace k7 {

class LacoManual final : public Laco {
 public:
  void post(std::function<void()> fn) override;
  Temporizador timer(double ms, std::function<void()> fn) override;
  double agoraMs() const override { return agora_; }

  // Runs posted tasks (including tasks they post) until none is left; returns how many ran.
  int executarPendentes();
  // Moves the clock forward, firing due timers in order of due time (ties in creation
  // order) with the clock set to each timer's due time; posted tasks run between timers.
  void avancar(double ms);
  // Timers not yet fired nor cancelled.
  int temporizadoresPendentes() const;

 private:
  struct Agendado {
    double quando;
    unsigned long long ordem;
    std::function<void()> fn;
    std::shared_ptr<Temporizador::Estado> estado;
  };
  double agora_ = 0;
  unsigned long long proximaOrdem_ = 0;
  std::vector<Agendado> agendados_;
  mutable std::mutex filaMutex_;  // post() may come from another thread
  std::deque<std::function<void()>> fila_;
};

}  // namespace k7
