#include "dj/colecao/trabalhador_analise.h"

#include <exception>

namespace k7 {

TrabalhadorDeAnalise::TrabalhadorDeAnalise(Laco& laco, std::function<void(RespostaDeAnalise)> aoResponder)
    : laco_(laco), aoResponder_(std::move(aoResponder)) {
  fila_ = std::make_unique<FilaDeTrabalho<PedidoDeAnalise>>(
      [this](std::vector<PedidoDeAnalise>& lote) {
        for (auto& pedido : lote) {
          if (fila_->parando()) return;
          analisar(pedido);
        }
      },
      FilaDeTrabalho<PedidoDeAnalise>::AoParar::descartar);
}

TrabalhadorDeAnalise::~TrabalhadorDeAnalise() {
  vida_.encerrar();
  fila_.reset();
}

void TrabalhadorDeAnalise::enviar(PedidoDeAnalise pedido) {
  fila_->enviar(std::move(pedido));
}

void TrabalhadorDeAnalise::analisar(PedidoDeAnalise& pedido) {
  RespostaDeAnalise resposta;
  resposta.id = pedido.id;
  try {
    resposta.analise = analisarFaixa(pedido.mono, pedido.sr);
  } catch (const std::exception& e) {
    resposta.erro = *e.what() ? e.what() : "falha na análise";
  } catch (...) {
    resposta.erro = "falha na análise";
  }
  // The samples are not needed past the analysis; a batch of waiting requests should not hold
  // every track's audio until the last one is done.
  std::vector<float>().swap(pedido.mono);
  laco_.post([vivo = vida_.sinal(), fn = aoResponder_, r = std::move(resposta)]() mutable {
    if (vivo) fn(std::move(r));
  });
}

}  // namespace k7
