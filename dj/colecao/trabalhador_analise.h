#pragma once
// The analysis worker: one thread of its own that analyses one track at a time, in the order
// the requests arrive, and answers each request exactly once on the UI thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analise.h"
#include "base/fila.h"
#include "base/laco.h"
#include "base/vida.h"

namespace k7 {

struct PedidoDeAnalise {
  int id = 0;
  std::vector<float> mono;  // handed over to the worker
  double sr = 44100;
};

// On success `erro` is empty and `analise` holds the result; on failure `erro` carries the
// failure's message and `analise` is left empty.
struct RespostaDeAnalise {
  int id = 0;
  std::optional<std::string> erro;
  Analise analise;
};

class TrabalhadorDeAnalise {
 public:
  // aoResponder runs on the UI thread, through laco.post, once per request.
  TrabalhadorDeAnalise(Laco& laco, std::function<void(RespostaDeAnalise)> aoResponder);
  // Finishes the track in hand and stops; requests not yet started get no reply, and replies
  // still waiting in the UI loop are dropped, so aoResponder is never called after this.
  ~TrabalhadorDeAnalise();
  TrabalhadorDeAnalise(const TrabalhadorDeAnalise&) = delete;
  TrabalhadorDeAnalise& operator=(const TrabalhadorDeAnalise&) = delete;

  // Any thread; usually the UI thread.
  void enviar(PedidoDeAnalise pedido);

 private:
  void analisar(PedidoDeAnalise& pedido);

  Laco& laco_;
  std::function<void(RespostaDeAnalise)> aoResponder_;
  Vida vida_;
  std::unique_ptr<FilaDeTrabalho<PedidoDeAnalise>> fila_;  // last: its thread starts after the rest exists
};

}  // namespace k7
