#include "dj/colecao/trabalhador_analise.h"

#include <algorithm>
#include <exception>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace k7 {
namespace {

// Analysis may use every core, but never at the cost of the sound or of a smooth window: the
// scheduler gives the audio callback and the UI thread the core first.
void baixarPrioridade() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  // On Linux a thread has a nice value of its own.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}

}  // namespace

int TrabalhadorDeAnalise::threadsPadrao() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

TrabalhadorDeAnalise::TrabalhadorDeAnalise(Laco& laco, std::function<void(RespostaDeAnalise)> aoResponder,
                                           int threads)
    : laco_(laco), aoResponder_(std::move(aoResponder)) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { rodar(); });
}

TrabalhadorDeAnalise::~TrabalhadorDeAnalise() {
  vida_.encerrar();
  {
    std::lock_guard l(m_);
    parar_ = true;
    fila_.clear();
  }
  sinal_.notify_all();
  for (auto& t : threads_) t.join();
}

void TrabalhadorDeAnalise::enviar(PedidoDeAnalise pedido) {
  {
    std::lock_guard l(m_);
    fila_.push_back(std::move(pedido));
  }
  sinal_.notify_one();
}

void TrabalhadorDeAnalise::rodar() {
  baixarPrioridade();
  for (;;) {
    PedidoDeAnalise pedido;
    {
      std::unique_lock l(m_);
      sinal_.wait(l, [&] { return parar_ || !fila_.empty(); });
      if (parar_) return;
      pedido = std::move(fila_.front());
      fila_.pop_front();
    }
    analisar(pedido);
  }
}

void TrabalhadorDeAnalise::analisar(PedidoDeAnalise& pedido) {
  RespostaDeAnalise resposta;
  resposta.id = pedido.id;
  try {
    if (pedido.decodificar) {
      AudioParaAnalise audio = pedido.decodificar();
      pedido.decodificar = nullptr;  // lets go of whatever it held (the file's reader)
      resposta.duracao = audio.duracao;
      pedido.mono = std::move(audio.mono);
      pedido.sr = audio.sr;
    }
    resposta.analise = analisarFaixa(pedido.mono, pedido.sr, pedido.faixa);
  } catch (const std::exception& e) {
    resposta.erro = *e.what() ? e.what() : "falha na análise";
  } catch (...) {
    resposta.erro = "falha na análise";
  }
  // The samples are not needed past the analysis; they should not wait for the UI loop.
  std::vector<float>().swap(pedido.mono);
  laco_.post([vivo = vida_.sinal(), fn = aoResponder_, r = std::move(resposta)]() mutable {
    if (vivo) fn(std::move(r));
  });
}

}  // namespace k7
