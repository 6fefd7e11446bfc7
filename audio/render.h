#pragma once
// The render side of the graph: what the audio thread touches. Every object here is created and
// destroyed on the UI thread and, once published, mutated only by the audio thread (through
// commands applied between quanta). Nothing in this file locks or allocates while rendering.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace k7 {

inline constexpr int QUANTUM = 128;
inline constexpr int MAX_CANAIS = 8;
inline constexpr double TAXA_DO_CONTEXTO = 44100.0;

enum class ChannelCountMode { max, clamped_max, explicit_ };
enum class ChannelInterpretation { speakers, discrete };
enum class AutomationRate { a_rate, k_rate };

// Where one quantum sits on the context clock.
struct InfoQuantum {
  std::uint64_t quadro = 0;  // first frame of the quantum
  double tempo = 0;          // the same, in seconds
};

// One node input or output for one quantum: up to MAX_CANAIS channels of QUANTUM samples.
// `dados` may point at the node's own storage, at another node's output (an input with one
// matching source is not copied) or at the shared silent block.
struct Barramento {
  int canais = 1;
  bool silencio = true;
  std::array<float*, MAX_CANAIS> dados{};
  alignas(64) float armazenamento[MAX_CANAIS][QUANTUM];

  Barramento();
  // Points every channel at the silent block and marks the bus silent.
  void silenciar(int n);
  // Points the channels at the own storage (contents left as they are).
  void usarProprio(int n);
  // Own storage, zeroed.
  void zerarProprio(int n);
};

// Up- or down-mixes `src` into `dst` (adding), with the Web Audio rules for the interpretation.
void somarMisturando(float* const* dst, int nd, const float* const* src, int ns, ChannelInterpretation i);

// Timeline of one parameter on the audio thread.
struct EventoParam {
  enum Tipo { SetValue, LinearRamp, ExponentialRamp, SetTarget } tipo = SetValue;
  double tempo = 0;
  double valor = 0;
  double constante = 0;  // SetTarget's time constant
};

class ParamRender {
 public:
  ParamRender(float padrao, float minimo, float maximo, AutomationRate taxa);

  // Audio thread: the values of this quantum, from the timeline plus the mono sum of the
  // connected sources, clamped to the nominal range.
  void calcular(const InfoQuantum& q, Barramento* const* fontes, std::size_t n);
  float operator[](int i) const { return constante ? valor : valores[i]; }

  // Audio thread, between quanta.
  void inserir(EventoParam e, double agora);
  void cancelar(double tempo);
  void definirTaxa(AutomationRate t) {
    taxa_ = t;
    estavel_ = false;
  }

  bool constante = true;
  float valor;
  alignas(64) float valores[QUANTUM];
  std::atomic<float> publicado;                   // last value computed, for the UI thread
  std::atomic<std::uint64_t> quadroPublicado{0};  // first frame of that quantum + 1 (0: never)

 private:
  double valorEm(double quadro);  // advances the timeline to a frame (never backwards)
  float padrao_, minimo_, maximo_;
  AutomationRate taxa_;
  // The event that began last (or the intrinsic value) and the ones still to come.
  EventoParam base_;
  double baseValor_;  // the value the base event starts from (for SetTarget) or holds
  double retido_;     // value shown after a cancel cut a ramp short
  bool temRetido_ = false;
  std::vector<EventoParam> futuros_;  // sorted; capacity reserved on the UI thread
  double ultimo_;
  bool baseIntrinseca_ = true;
  bool estavel_ = false;  // the last quantum's value holds until an event or a sounding input
};

// A render-side node. Inputs arrive mixed, parameters computed; processar fills the outputs.
class NoRender {
 public:
  NoRender(int entradas, int saidas);
  virtual ~NoRender();
  // Audio thread, once per quantum.
  virtual void processar(const InfoQuantum& q) = 0;
  // Nodes that produce sound without inputs (and nodes read from outside, like the analyser) run
  // even when nothing downstream reaches the destination.
  virtual bool puxadoSempre() const { return false; }
  // A delay node inside a cycle runs in two steps: its output is read from the ring at the start
  // of the quantum and its input written at the end (its delay there is at least one quantum).
  virtual bool ehDelay() const { return false; }
  virtual void lerEmCiclo(const InfoQuantum&) {}
  virtual void escreverEmCiclo(const InfoQuantum&) {}

  std::vector<std::unique_ptr<Barramento>> entradas;
  std::vector<std::unique_ptr<Barramento>> saidas;
  std::vector<ParamRender*> params;
};

// Commands from the UI thread. Created there, applied on the audio thread between quanta, then
// handed back and destroyed on the UI thread: whatever the audio thread gives up is swapped into
// the command so that its destructor frees it on the UI side.
class Comando {
 public:
  virtual ~Comando() = default;
  // `q` is the quantum about to be rendered.
  virtual void aplicar(const InfoQuantum& q) = 0;
};

template <class F>
class ComandoFuncao final : public Comando {
 public:
  explicit ComandoFuncao(F f) : f_(std::move(f)) {}
  void aplicar(const InfoQuantum& q) override {
    if constexpr (std::is_invocable_v<F&, const InfoQuantum&>)
      f_(q);
    else
      f_();
  }

 private:
  F f_;
};

// Single-producer single-consumer ring of pointers; the capacity is rounded up to a power of two.
template <class T>
class AnelSpsc {
 public:
  explicit AnelSpsc(std::size_t capacidade)
      : mascara_(std::bit_ceil(std::max<std::size_t>(capacidade, 2)) - 1), itens_(mascara_ + 1) {}
  bool empurrar(T v) {
    auto e = escrita_.load(std::memory_order_relaxed);
    if (e - leitura_.load(std::memory_order_acquire) > mascara_) return false;
    itens_[e & mascara_] = v;
    escrita_.store(e + 1, std::memory_order_release);
    return true;
  }
  bool tirar(T& v) {
    auto l = leitura_.load(std::memory_order_relaxed);
    if (l == escrita_.load(std::memory_order_acquire)) return false;
    v = itens_[l & mascara_];
    leitura_.store(l + 1, std::memory_order_release);
    return true;
  }

 private:
  std::size_t mascara_;
  std::vector<T> itens_;
  alignas(64) std::atomic<std::size_t> escrita_{0};
  alignas(64) std::atomic<std::size_t> leitura_{0};
};

}  // namespace k7
