#pragma once
// The Web-Audio-compatible graph, UI-thread side. Node, parameter and method names are the Web
// Audio API's, so that code written against that API reads the same here; their behaviour is the
// Web Audio API 1.0 definition (see the notes on each class where the reference browser differs).
//
// Every method here runs on the UI thread (the thread that owns the context). Changes reach the
// audio thread at the next quantum boundary: graph changes as a whole new render plan, parameter
// events and node settings as commands.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/dispositivo.h"
#include "audio/render.h"

namespace k7 {

class Contexto;
class AudioNode;
struct Plano;

// Decoded or generated audio, shared read-only between the UI and the audio thread.
struct AudioBuffer {
  float sampleRate = 44100.0f;
  std::vector<std::vector<float>> canais;

  int numberOfChannels() const { return static_cast<int>(canais.size()); }
  std::size_t length() const { return canais.empty() ? 0 : canais.front().size(); }
  double duration() const { return static_cast<double>(length()) / sampleRate; }
};

class AudioParam {
 public:
  AudioParam(AudioNode& dono, ParamRender& render, float padrao, float minimo, float maximo, AutomationRate taxa);
  AudioParam(const AudioParam&) = delete;

  // The value set last until the audio thread has rendered past it; then the value it computed
  // at the end of the last quantum.
  float value() const;
  // Sets the intrinsic value, as setValueAtTime(v, currentTime).
  void value(float v);
  float defaultValue() const { return padrao_; }
  float minValue() const { return minimo_; }
  float maxValue() const { return maximo_; }
  AutomationRate automationRate() const { return taxa_; }
  void automationRate(AutomationRate t);

  // Times in seconds on the context clock; a time already past starts at the next quantum.
  // Invalid arguments (negative or non-finite times, an exponential ramp to 0 or across zero
  // sign, a negative time constant) throw std::invalid_argument.
  AudioParam& setValueAtTime(float v, double t);
  AudioParam& linearRampToValueAtTime(float v, double t);
  AudioParam& exponentialRampToValueAtTime(float v, double t);
  AudioParam& setTargetAtTime(float alvo, double t, double constanteDeTempo);
  AudioParam& cancelScheduledValues(double t);

  AudioNode& dono() const { return dono_; }
  ParamRender& render() const { return render_; }

 private:
  void enviar(const EventoParam& e);
  AudioNode& dono_;
  ParamRender& render_;
  float padrao_, minimo_, maximo_;
  AutomationRate taxa_;
  float intrinseco_;
  std::uint64_t definidoEm_ = 0;
};

class AudioNode {
 public:
  AudioNode(const AudioNode&) = delete;
  virtual ~AudioNode();

  Contexto& context() const { return ctx_; }
  int numberOfInputs() const;
  int numberOfOutputs() const;

  // Connects output `saida` of this node to input `entrada` of `destino` (or into a parameter,
  // where the signal is mixed down to mono and added to the parameter's value). Indexes out of
  // range throw std::out_of_range; connecting twice is harmless.
  AudioNode& connect(AudioNode& destino, int saida = 0, int entrada = 0);
  void connect(AudioParam& destino, int saida = 0);
  // Removes every outgoing connection, or those to one node or parameter, or one link.
  void disconnect();
  void disconnect(int saida);
  void disconnect(AudioNode& destino);
  void disconnect(AudioNode& destino, int saida);
  void disconnect(AudioNode& destino, int saida, int entrada);
  void disconnect(AudioParam& destino);
  void disconnect(AudioParam& destino, int saida);

  int channelCount() const { return channelCount_; }
  void channelCount(int n);
  ChannelCountMode channelCountMode() const { return modo_; }
  void channelCountMode(ChannelCountMode m);
  ChannelInterpretation channelInterpretation() const { return interpretacao_; }
  void channelInterpretation(ChannelInterpretation i);

  NoRender& render() const { return *render_; }
  const std::vector<AudioParam*>& params() const { return params_; }

  struct Ligacao {
    AudioNode* destino;
    AudioParam* param;  // non-null for a link into a parameter
    int saida, entrada;
    bool operator==(const Ligacao&) const = default;
  };
  const std::vector<Ligacao>& ligacoes() const { return ligacoes_; }

 protected:
  AudioNode(Contexto& ctx, std::shared_ptr<NoRender> render, int channelCount, ChannelCountMode modo,
            ChannelInterpretation interpretacao);
  AudioParam& novoParam(ParamRender& r, float padrao, float minimo, float maximo, AutomationRate taxa);
  // Runs fn on the audio thread at the next quantum boundary (see Comando).
  template <class F>
  void noAudio(F f);
  // Lets a node refuse channel settings the Web Audio API forbids for it.
  virtual void validarCanais(int, ChannelCountMode, ChannelInterpretation) const {}

  Contexto& ctx_;
  std::shared_ptr<NoRender> render_;

 private:
  friend class Contexto;
  void remover(const Ligacao& l);
  std::vector<std::unique_ptr<AudioParam>> donosParams_;
  std::vector<AudioParam*> params_;
  std::vector<Ligacao> ligacoes_;
  int channelCount_;
  ChannelCountMode modo_;
  ChannelInterpretation interpretacao_;
};

class AudioDestinationNode;
class GainNode;
class BiquadFilterNode;
class DelayNode;
class ConvolverNode;
class DynamicsCompressorNode;
class AnalyserNode;
class OscillatorNode;
class WaveShaperNode;
class ChannelSplitterNode;
class ChannelMergerNode;
class AudioBufferSourceNode;

// The audio context at 44 100 Hz with a render quantum of 128 frames. Offline: renderizar() on
// the caller's thread. Real time: iniciar() hands a device the renderer, which renders whole
// quanta on the device's thread and serves device buffers of any size.
class Contexto {
 public:
  static constexpr int TAXA = 44100;

  explicit Contexto(int canaisDoDestino = 2);
  ~Contexto();
  Contexto(const Contexto&) = delete;

  float sampleRate() const { return static_cast<float>(TAXA); }
  // Seconds rendered so far (frames rendered / 44 100); advances a quantum at a time.
  double currentTime() const;
  std::uint64_t quadrosRenderizados() const;

  AudioDestinationNode& destination() { return *destino_; }
  GainNode& createGain();
  BiquadFilterNode& createBiquadFilter();
  DelayNode& createDelay(double maxDelayTime = 1.0);
  ConvolverNode& createConvolver();
  DynamicsCompressorNode& createDynamicsCompressor();
  AnalyserNode& createAnalyser();
  OscillatorNode& createOscillator();
  WaveShaperNode& createWaveShaper();
  ChannelSplitterNode& createChannelSplitter(int numberOfOutputs = 6);
  ChannelMergerNode& createChannelMerger(int numberOfInputs = 6);
  AudioBufferSourceNode& createBufferSource();
  template <class No, class... A>
  No& criar(A&&... a);

  // Disconnects a node from everything and drops it; its render twin is freed once the audio
  // thread has let go of it.
  void remover(AudioNode& no);

  // Groups graph changes so that the audio thread sees them all in one plan:
  // { auto l = ctx.lote(); a.disconnect(); a.connect(b); }
  class Lote {
   public:
    explicit Lote(Contexto& c);
    ~Lote();
    Lote(const Lote&) = delete;

   private:
    Contexto& c_;
  };
  Lote lote() { return Lote(*this); }

  // Offline: renders `quadros` frames of the destination's channels into `canais` (one pointer
  // per destination channel), from the caller's thread. Throws while a device drives the context.
  void renderizar(std::span<float* const> canais, std::size_t quadros);
  std::vector<std::vector<float>> renderizar(std::size_t quadros);

  // Real time. The renderer fills interleaved device buffers of any size with the destination's
  // channels (extra device channels get silence). It runs on the device's thread.
  Renderizador renderizador();
  void iniciar(Dispositivo& d);
  void parar();
  bool emTempoReal() const { return dispositivo_ != nullptr; }

  // Frees what the audio thread handed back. Called by every change; call it from a UI timer
  // while the context runs on a device and nothing changes.
  void coletar();

  // Internal: used by nodes.
  void enviar(std::unique_ptr<Comando> c);
  void grafoMudou();
  int canaisDoDestino() const { return canaisDestino_; }

 private:
  friend class AudioNode;
  struct Motor;
  void publicarPlano();
  std::unique_ptr<Plano> compilar() const;
  template <class No>
  No& registrar(std::unique_ptr<No> n);

  int canaisDestino_;
  std::vector<std::unique_ptr<AudioNode>> nos_;
  AudioDestinationNode* destino_ = nullptr;
  std::unique_ptr<Motor> motor_;
  int lotes_ = 0;
  bool sujo_ = false;
  Dispositivo* dispositivo_ = nullptr;
};

template <class F>
void AudioNode::noAudio(F f) {
  ctx_.enviar(std::make_unique<ComandoFuncao<F>>(std::move(f)));
}

template <class No>
No& Contexto::registrar(std::unique_ptr<No> n) {
  No& r = *n;
  nos_.push_back(std::move(n));
  grafoMudou();
  return r;
}

template <class No, class... A>
No& Contexto::criar(A&&... a) {
  return registrar(std::unique_ptr<No>(new No(*this, std::forward<A>(a)...)));
}

}  // namespace k7
