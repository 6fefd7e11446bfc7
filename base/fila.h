#pragma once
// The program's one background queue: a thread of its own that takes what has piled up, in
// order, and hands it to a handler as one batch, so a burst of requests (a hundred imported
// files, a cue edited ten times) costs one wake-up and, for the store, one transaction.

#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace k7 {

template <class T>
class FilaDeTrabalho {
 public:
  // What the destructor does with work not yet started: do it first, or drop it.
  enum class AoParar { terminar, descartar };

  // tratar runs on the queue's thread, one batch at a time; an exception it lets out is
  // swallowed there, so one failure never ends the thread that others wait on.
  explicit FilaDeTrabalho(std::function<void(std::vector<T>&)> tratar, AoParar aoParar = AoParar::terminar)
      : tratar_(std::move(tratar)), aoParar_(aoParar), thread_([this] { rodar(); }) {}
  // Finishes the batch in hand, then what is left or nothing of it as chosen, then stops.
  ~FilaDeTrabalho() {
    {
      std::lock_guard l(m_);
      parar_ = true;
      if (aoParar_ == AoParar::descartar) pendentes_.clear();
    }
    sinal_.notify_all();
    thread_.join();
  }
  FilaDeTrabalho(const FilaDeTrabalho&) = delete;
  FilaDeTrabalho& operator=(const FilaDeTrabalho&) = delete;

  // Any thread.
  void enviar(T t) {
    {
      std::lock_guard l(m_);
      pendentes_.push_back(std::move(t));
    }
    sinal_.notify_all();
  }
  // All of them in one batch (for the store: one transaction), whatever else is waiting.
  void enviarTodos(std::vector<T> ts) {
    {
      std::lock_guard l(m_);
      std::move(ts.begin(), ts.end(), std::back_inserter(pendentes_));
    }
    sinal_.notify_all();
  }
  // Blocks until everything sent so far has been handled.
  void esperar() {
    std::unique_lock l(m_);
    ociosa_.wait(l, [&] { return pendentes_.empty() && !ocupada_; });
  }
  // Whether the queue's handler should give up early (true once the destructor has begun and
  // the queue drops what is left). Callable from the handler.
  bool parando() const {
    std::lock_guard l(m_);
    return parar_;
  }

 private:
  void rodar() {
    std::unique_lock l(m_);
    for (;;) {
      sinal_.wait(l, [&] { return parar_ || !pendentes_.empty(); });
      if (pendentes_.empty()) return;
      std::vector<T> lote;
      lote.swap(pendentes_);
      ocupada_ = true;
      l.unlock();
      try {
        tratar_(lote);
      } catch (...) {
      }
      lote.clear();
      l.lock();
      ocupada_ = false;
      ociosa_.notify_all();
    }
  }

  std::function<void(std::vector<T>&)> tratar_;
  const AoParar aoParar_;
  mutable std::mutex m_;
  std::condition_variable sinal_, ociosa_;
  std::vector<T> pendentes_;
  bool ocupada_ = false;
  bool parar_ = false;
  std::thread thread_;  // last: starts after everything above exists
};

}  // namespace k7
