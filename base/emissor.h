#pragma once
// Named events with typed payloads, delivered synchronously on the thread that emits
// (the UI thread, by the program's rules). Components announce changes through these and
// listeners repaint or persist from the component's current state.

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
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

class Emissor {
 public:
  // A listener for a payload of type P. Emitting the same name with another type is a
  // programming error and throws std::logic_error.
  template <class P>
  Inscricao on(std::string_view nome, std::function<void(const P&)> fn) {
    auto o = std::make_shared<Ouvinte>();
    o->tipo = std::type_index(typeid(P));
    o->fn = [fn = std::move(fn)](const void* p) { fn(*static_cast<const P*>(p)); };
    return guardar(nome, std::move(o));
  }
  // A listener that ignores the payload: it runs for any emission of the name.
  Inscricao on(std::string_view nome, std::function<void()> fn) {
    auto o = std::make_shared<Ouvinte>();
    o->fn = [fn = std::move(fn)](const void*) { fn(); };
    return guardar(nome, std::move(o));
  }

  template <class P>
  void emit(std::string_view nome, const P& payload) const {
    entregar(nome, std::type_index(typeid(P)), &payload);
  }
  void emit(std::string_view nome) const { entregar(nome, std::nullopt, nullptr); }

  // Active listeners of a name.
  int ouvintes(std::string_view nome) const;

 private:
  struct Ouvinte {
    std::optional<std::type_index> tipo;  // empty: payload ignored
    std::function<void(const void*)> fn;
    std::shared_ptr<bool> ativo = std::make_shared<bool>(true);
  };
  Inscricao guardar(std::string_view nome, std::shared_ptr<Ouvinte> o);
  void entregar(std::string_view nome, std::optional<std::type_index> tipo, const void* p) const;

  std::map<std::string, std::vector<std::shared_ptr<Ouvinte>>, std::less<>> ouvintes_;
};

}  // namespace k7
