/*
 * Runs analisarFaixa on its own thread, fed by a mutex-guarded queue, and posts each result
 * through the loop behind a shared flag that the destructor clears.
 */
#include "dj/trabalhador_analise.h"

#include <exception>

namespace k7 {

TrabalhadorDeAnalise::TrabalhadorDeAnalise(Laco& laco, std::function<void(RespostaDeAnalise)> aoResponder)
    : laco_(laco), aoResponder_(std::move(aoResponder)), thread_([this] { rodar(); }) {}

TrabalhadorDeAnalise::~TrabalhadorDeAnalise() {
  *vivo_ = false;
  {
    std::lock_guard trava(mutex_);
    parar_ = true;
  }
  sinal_.notify_one();
  thread_.join();
}

void TrabalhadorDeAnalise::enviar(PedidoDeAnalise pedido) {
  {
    std::lock_guard trava(mutex_);
    fila_.push_back(std::move(pedido));
  }
  sinal_.notify_one();
}

void TrabalhadorDeAnalise::rodar() {
  for (;;) {
    PedidoDeAnalise pedido;
    {
      std::unique_lock trava(mutex_);
      sinal_.wait(trava, [&] { return parar_ || !fila_.empty(); });
      // Checked before the queue, so stopping leaves queued requests unanswered.
      if (parar_) return;
      pedido = std::move(fila_.front());
      fila_.pop_front();
    }
    RespostaDeAnalise resposta;
    resposta.id = pedido.id;
    try {
      resposta.analise = analisarFaixa(pedido.mono, pedido.sr);
    } catch (const std::exception& e) {
      resposta.erro = *e.what() ? e.what() : "falha na análise";
    } catch (...) {
      resposta.erro = "falha na análise";
    }
    // The task copies the flag and callback because it may run after the worker is gone.
    laco_.post([vivo = vivo_, fn = aoResponder_, r = std::move(resposta)]() mutable {
      if (*vivo) fn(std::move(r));
    });
  }
}

}  // namespace k7
