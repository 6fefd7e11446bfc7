#pragma once
// The UI-thread loop as the core sees it. The core never runs Qt's event loop itself:
// the program plugs in a Qt-backed loop, tests plug in LacoManual and move time by hand,
// so timers (sync watch, jog release, queues) are tested without sleeping.

#include <cstdint>
#include <functional>
#include <memory>

namespace k7 {

// Handle to a pending timer. Destroying the handle, or assigning another timer to it, cancels
// the timer, so a timer never outlives the object that holds it; soltar() lets it run on its
// own instead. Cancelling is idempotent and safe after the timer fired.
class [[nodiscard]] Temporizador {
 public:
  struct Estado {
    bool cancelado = false;
    bool disparou = false;
  };
  Temporizador() = default;
  explicit Temporizador(std::shared_ptr<Estado> e) : estado_(std::move(e)) {}
  ~Temporizador() { cancelar(); }
  Temporizador(Temporizador&& o) noexcept : estado_(std::move(o.estado_)) {}
  Temporizador& operator=(Temporizador&& o) noexcept {
    if (this != &o) {
      cancelar();
      estado_ = std::move(o.estado_);
    }
    return *this;
  }
  Temporizador(const Temporizador&) = delete;
  Temporizador& operator=(const Temporizador&) = delete;

  void cancelar() {
    if (estado_) estado_->cancelado = true;
  }
  // Lets the timer fire whatever becomes of this handle.
  void soltar() { estado_.reset(); }
  // True while the timer is still going to fire.
  bool pendente() const { return estado_ && !estado_->cancelado && !estado_->disparou; }

 private:
  std::shared_ptr<Estado> estado_;
};

class Laco {
 public:
  virtual ~Laco() = default;
  // Runs fn on the UI thread, after whatever is already queued. Safe from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Runs fn on the UI thread once, ms milliseconds from now. UI thread only.
  virtual Temporizador timer(double ms, std::function<void()> fn) = 0;
  // Monotonic milliseconds; only differences mean anything.
  virtual double agoraMs() const = 0;
};

}  // namespace k7
