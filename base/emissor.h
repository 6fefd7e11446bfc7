#pragma once
// Events with typed payloads, one member of its component per event, delivered synchronously
// on the thread that emits (the UI thread, by the program's rules). Components announce changes
// through these and listeners repaint or persist from the component's current state.

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace k7 {

// Handle to one listener. Destroying the handle, or assigning another to it, removes the
// listener, so a listener never outlives the object that holds its handle; soltar() keeps the
// listener for as long as the emitter lives. cancelar() removes it, also from inside its own or
// another handler.
class [[nodiscard]] Inscricao {
 public:
  Inscricao() = default;
  explicit Inscricao(std::shared_ptr<bool> ativo) : ativo_(std::move(ativo)) {}
  ~Inscricao() { cancelar(); }
  Inscricao(Inscricao&& o) noexcept : ativo_(std::move(o.ativo_)) {}
  Inscricao& operator=(Inscricao&& o) noexcept {
    if (this != &o) {
      cancelar();
      ativo_ = std::move(o.ativo_);
    }
    return *this;
  }
  Inscricao(const Inscricao&) = delete;
  Inscricao& operator=(const Inscricao&) = delete;

  void cancelar() {
    if (ativo_) *ativo_ = false;
  }
  // Leaves the listener in place whatever becomes of this handle.
  void soltar() { ativo_.reset(); }
  bool ativa() const { return ativo_ && *ativo_; }

 private:
  std::shared_ptr<bool> ativo_;
};

// One event of a component: its listeners, each called with the payload (P...) in the order
// they were added, on the thread that emits (the UI thread, by the program's rules). Only the
// owner (`Dono`) emits; anyone holding the component listens. Delivery works on a snapshot:
// listeners added during it wait for the next emission, ones cancelled during it are skipped.
template <class Dono, class... P>
class Evento {
 public:
  Inscricao on(std::function<void(const P&...)> fn) {
    auto o = std::make_shared<Ouvinte>();
    o->fn = std::move(fn);
    Inscricao insc(o->ativo);
    std::erase_if(lista_, [](const auto& x) { return !*x->ativo; });
    lista_.push_back(std::move(o));
    return insc;
  }
  // A listener that ignores the payload.
  Inscricao on(std::function<void()> fn)
    requires(sizeof...(P) > 0)
  {
    return on(std::function<void(const P&...)>([fn = std::move(fn)](const P&...) { fn(); }));
  }
  // Active listeners.
  int ouvintes() const {
    int n = 0;
    for (const auto& o : lista_) n += *o->ativo ? 1 : 0;
    return n;
  }

 private:
  friend Dono;
  struct Ouvinte {
    std::function<void(const P&...)> fn;
    std::shared_ptr<bool> ativo = std::make_shared<bool>(true);
  };

  void emit(const P&... p) const {
    // The usual handful of listeners is copied on the stack, so an event fired for every
    // control change costs no allocation.
    constexpr std::size_t NA_PILHA = 8;
    const auto chamar = [&](const std::shared_ptr<Ouvinte>* copia, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i)
        if (*copia[i]->ativo) copia[i]->fn(p...);
    };
    if (lista_.size() <= NA_PILHA) {
      std::array<std::shared_ptr<Ouvinte>, NA_PILHA> copia;
      std::copy(lista_.begin(), lista_.end(), copia.begin());
      chamar(copia.data(), lista_.size());
    } else {
      const auto copia = lista_;
      chamar(copia.data(), copia.size());
    }
  }

  std::vector<std::shared_ptr<Ouvinte>> lista_;
};

}  // namespace k7
