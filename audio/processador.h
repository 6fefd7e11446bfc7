#pragma once
// Hosting of audio-thread processors (the deck transport): a node with no inputs and N outputs
// whose processor runs once per quantum on the audio thread. Messages go in through an ordered
// port and are applied only between quanta; reports come back through a queue read on the UI
// thread.
//
//   struct Msg { std::string type; std::vector<std::vector<float>> chans; ... };
//   struct Rep { double pos, t; ... };  // trivially copyable
//   class Deck : public Processador<Msg, Rep> {
//     void onMessage(Msg& m) override { if (m.type == "load") std::swap(chans_, m.chans); }
//     void process(std::span<const Saida> outputs, int frames) override { ... postReport(r); }
//   };
//   auto& no = ctx.criar<ProcessorNode<Msg, Rep>>(std::make_unique<Deck>(), std::vector<int>{2});
//   no.postMessage(Msg{"load", std::move(chans)});   // UI thread
//   Rep r; while (no.readReport(r)) ...;               // UI thread

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/contexto.h"

namespace k7 {

class ProcessadorBase {
 public:
  // The channels of one output: canais[c] points at `frames` samples to fill.
  using Saida = std::span<float* const>;

  virtual ~ProcessadorBase() = default;
  // Audio thread, once per quantum (frames = 128). Must not lock, allocate, free, log or do I/O.
  virtual void process(std::span<const Saida> outputs, int frames) = 0;

 protected:
  // Audio thread: the context time and frame at the start of the quantum being rendered.
  double currentTime() const { return tempo_; }
  std::uint64_t currentFrame() const { return quadro_; }
  float sampleRate() const { return static_cast<float>(TAXA_DO_CONTEXTO); }

 private:
  friend class ProcessadorRender;
  double tempo_ = 0;
  std::uint64_t quadro_ = 0;
};

template <class Mensagem, class Relatorio>
class Processador : public ProcessadorBase {
  static_assert(std::is_trivially_copyable_v<Relatorio>, "reports are copied on the audio thread");

 public:
  explicit Processador(std::size_t capacidadeDeRelatorios = 1024) : relatorios_(capacidadeDeRelatorios) {}
  // Audio thread, between quanta, in the order posted. The message goes back to the UI thread
  // afterwards and is destroyed there: swap into it whatever memory the processor gives up.
  virtual void onMessage(Mensagem& m) = 0;
  // UI thread: the oldest report not yet read.
  bool readReport(Relatorio& r) { return relatorios_.tirar(r); }

 protected:
  // Audio thread. False (the report is dropped) when the UI thread is a whole queue behind.
  bool postReport(const Relatorio& r) { return relatorios_.empurrar(r); }

 private:
  AnelSpsc<Relatorio> relatorios_;
};

// The render twin that runs a processor.
class ProcessadorRender final : public NoRender {
 public:
  ProcessadorRender(std::unique_ptr<ProcessadorBase> p, const std::vector<int>& canaisPorSaida);
  void processar(const InfoQuantum& q) override;
  bool puxadoSempre() const override { return true; }
  ProcessadorBase& processador() { return *processador_; }

 private:
  std::unique_ptr<ProcessadorBase> processador_;
  std::vector<ProcessadorBase::Saida> visoes_;
  std::vector<std::vector<float*>> ponteiros_;
};

// The graph's side of a processor, shaped as Web Audio's AudioWorkletNode (messages in, reports
// out); its render twin above does the work.
template <class Mensagem, class Relatorio>
class ProcessorNode : public AudioNode {
 public:
  using Tipo = Processador<Mensagem, Relatorio>;
  ProcessorNode(Contexto& ctx, std::unique_ptr<Tipo> p, const std::vector<int>& canaisPorSaida)
      : AudioNode(ctx, std::make_shared<ProcessadorRender>(std::move(p), canaisPorSaida), 2, ChannelCountMode::explicit_,
                  ChannelInterpretation::speakers),
        processador_(static_cast<Tipo*>(&static_cast<ProcessadorRender&>(*render_).processador())) {}

  // UI thread: delivered before the quantum after the next quantum boundary, in order.
  void postMessage(Mensagem m) {
    noAudio([p = processador_, m = std::move(m)]() mutable { p->onMessage(m); });
  }
  bool readReport(Relatorio& r) { return processador_->readReport(r); }

 private:
  Tipo* processador_;
};

}  // namespace k7
