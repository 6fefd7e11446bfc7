#pragma once
// The analysis workers: a pool of threads, one per core unless told otherwise, that take the
// requests in the order they arrive (so the first request always starts first), each analysing
// one track at a time below the UI and audio threads' priority, and answer each request exactly
// once on the UI thread, as each finishes. With one thread the answers come in request order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analise.h"
#include "base/laco.h"
#include "base/vida.h"

namespace k7 {

// The mono samples of a track and its length, as a worker decodes them.
struct AudioParaAnalise {
  std::vector<float> mono;
  double sr = 44100;
  double duracao = 0;  // seconds
};

struct PedidoDeAnalise {
  int id = 0;
  std::vector<float> mono;  // handed over to the worker
  double sr = 44100;
  FaixaDeBpm faixa;  // the tempo range the reading is folded into
  // When set, the worker gets the samples from here instead of `mono` (decoding the file on
  // the worker's own thread); what it throws is the request's failure.
  std::function<AudioParaAnalise()> decodificar;
};

// On success `erro` is empty and `analise` holds the result; on failure `erro` carries the
// failure's message and `analise` is left empty. `duracao` is the decoded length when the
// worker decoded the track (0 otherwise, or when decoding failed).
struct RespostaDeAnalise {
  int id = 0;
  std::optional<std::string> erro;
  Analise analise;
  double duracao = 0;
};

class TrabalhadorDeAnalise {
 public:
  // The number of threads a pool gets by default: one per core.
  static int threadsPadrao();

  // aoResponder runs on the UI thread, through laco.post, once per request.
  TrabalhadorDeAnalise(Laco& laco, std::function<void(RespostaDeAnalise)> aoResponder, int threads = 1);
  // Finishes the tracks in hand and stops; requests not yet started get no reply, and replies
  // still waiting in the UI loop are dropped, so aoResponder is never called after this.
  ~TrabalhadorDeAnalise();
  TrabalhadorDeAnalise(const TrabalhadorDeAnalise&) = delete;
  TrabalhadorDeAnalise& operator=(const TrabalhadorDeAnalise&) = delete;

  // Any thread; usually the UI thread.
  void enviar(PedidoDeAnalise pedido);
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  void rodar();
  void analisar(PedidoDeAnalise& pedido);

  Laco& laco_;
  std::function<void(RespostaDeAnalise)> aoResponder_;
  Vida vida_;
  std::mutex m_;
  std::condition_variable sinal_;
  std::deque<PedidoDeAnalise> fila_;
  bool parar_ = false;
  std::vector<std::thread> threads_;  // last: they start after everything above exists
};

}  // namespace k7
