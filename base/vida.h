#pragma once
// A liveness token. Work that outlives the call that started it (a reply posted to the UI loop,
// a timer, a watch on another deck) captures a Vida::Sinal and checks it before touching its
// owner, so an owner destroyed meanwhile is never called. Read and ended on the UI thread only.

#include <memory>

namespace k7 {

class Vida {
 public:
  class Sinal {
   public:
    Sinal() = default;
    bool vivo() const { return p_ && *p_; }
    explicit operator bool() const { return vivo(); }

   private:
    friend class Vida;
    explicit Sinal(std::shared_ptr<const bool> p) : p_(std::move(p)) {}
    std::shared_ptr<const bool> p_;
  };

  Vida() = default;
  ~Vida() { encerrar(); }
  Vida(const Vida&) = delete;
  Vida& operator=(const Vida&) = delete;

  Sinal sinal() const { return Sinal(p_); }
  // Ends the owner's life early, at the start of its destructor, before its members go.
  void encerrar() { *p_ = false; }
  bool vivo() const { return *p_; }

 private:
  std::shared_ptr<bool> p_ = std::make_shared<bool>(true);
};

}  // namespace k7
