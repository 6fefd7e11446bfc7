#pragma once
// The analysis worker: one thread of its own that analyses one track at a time, in the order
// the requests arrive, and answers each request exactly once on the UI thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/laco.h"
#include "dj/analise.h"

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
  void rodar();

  Laco& laco_;
  std::function<void(RespostaDeAnalise)> aoResponder_;
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);  // read and cleared on the UI thread only
  std::mutex mutex_;
  std::condition_variable sinal_;
  std::deque<PedidoDeAnalise> fila_;
  bool parar_ = false;
  std::thread thread_;  // last: starts after everything above exists
};

}  // namespace k7
