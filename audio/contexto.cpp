/*
 * Runs an audio graph in two halves. The UI thread holds nodes, connections and parameter
 * front-ends, compiles the graph into an ordered plan, and sends plans, automation events and
 * cancels as command objects through a single-producer ring. The engine applies queued commands at
 * each quantum boundary, then mixes each step's inputs, computes its parameters and runs its node.
 * It copies the destination's input into a buffer that is served to a device or an offline caller
 * in any frame count. Applied commands travel back through a second ring and are deleted on the UI
 * thread by coletar, and the UI reads progress only through atomic frame counters and published
 * values.
 */
#include "audio/contexto.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_map>
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "audio/nos.h"
#include "base/threads.h"

namespace k7 {

// ---------------------------------------------------------------------------------------------
// Buses and mixing

namespace {
// Shared all-zero block: a silenced bus points every channel here, so readers need no silence
// branch. It is never written; a bus must switch to its own storage through usarProprio or
// zerarProprio before anything adds into it.
alignas(64) const float SILENCIO[QUANTUM] = {};
constexpr float RAIZ_MEIO = 0.70710678118654752f;

// Accumulates rather than overwrites, so the destination must already hold zeros or earlier
// sources.
void somar(float* d, const float* s, float g = 1.0f) {
  for (int i = 0; i < QUANTUM; ++i) d[i] += g * s[i];
}
}  // namespace

// A new bus starts as one silent channel.
Barramento::Barramento() {
  silenciar(1);
}

void Barramento::silenciar(int n) {
  canais = n;
  silencio = true;
  // All MAX_CANAIS pointers are reset, not just the first n, so no stale pointer to another bus's
  // storage survives.
  for (auto& d : dados) d = const_cast<float*>(SILENCIO);
}

void Barramento::usarProprio(int n) {
  canais = n;
  // Only repoints the channels; it neither clears the storage nor changes the silence flag.
  for (int c = 0; c < MAX_CANAIS; ++c) dados[c] = armazenamento[c];
}

void Barramento::zerarProprio(int n) {
  usarProprio(n);
  // Clears just the first n channels, the ones the mix will add into.
  std::memset(armazenamento, 0, sizeof(float) * QUANTUM * n);
}

// Adds the source channels into the destination with up- and down-mix rules, so the caller must
// zero d first. Equal counts are summed channel by channel whatever the interpretation.
void somarMisturando(float* const* d, int nd, const float* const* s, int ns, ChannelInterpretation i) {
  if (ns == nd) {
    for (int c = 0; c < nd; ++c) somar(d[c], s[c]);
    return;
  }
  if (i == ChannelInterpretation::speakers) {
    // Speaker layouts: mono, stereo (L R), quad (L R SL SR), 5.1 (L R C LFE SL SR).
    if (ns == 1 && (nd == 2 || nd == 4)) {
      // Mono into stereo or quad feeds only L and R; the quad surrounds get nothing.
      somar(d[0], s[0]);
      somar(d[1], s[0]);
      return;
    }
    // Mono into 5.1 goes to the centre channel alone.
    if (ns == 1 && nd == 6) return somar(d[2], s[0]);
    if (ns == 2 && (nd == 4 || nd == 6)) {
      somar(d[0], s[0]);
      somar(d[1], s[1]);
      return;
    }
    if (ns == 4 && nd == 6) {
      somar(d[0], s[0]);
      somar(d[1], s[1]);
      somar(d[4], s[2]);
      somar(d[5], s[3]);
      return;
    }
    if (nd == 1 && ns == 2) {
      // Stereo to mono averages: L = 1 and R = 0.5 add 0.75.
      for (int k = 0; k < QUANTUM; ++k) d[0][k] += 0.5f * (s[0][k] + s[1][k]);
      return;
    }
    if (nd == 1 && ns == 4) {
      for (int k = 0; k < QUANTUM; ++k) d[0][k] += 0.25f * (s[0][k] + s[1][k] + s[2][k] + s[3][k]);
      return;
    }
    if (nd == 1 && ns == 6) {
      // 5.1 to mono: the LFE channel (index 3) is dropped, L and R are scaled by √½, the centre is
      // added in full and the surrounds at half.
      for (int k = 0; k < QUANTUM; ++k)
        d[0][k] += RAIZ_MEIO * (s[0][k] + s[1][k]) + s[2][k] + 0.5f * (s[4][k] + s[5][k]);
      return;
    }
    if (nd == 2 && ns == 4) {
      for (int k = 0; k < QUANTUM; ++k) {
        d[0][k] += 0.5f * (s[0][k] + s[2][k]);
        d[1][k] += 0.5f * (s[1][k] + s[3][k]);
      }
      return;
    }
    if (nd == 2 && ns == 6) {
      for (int k = 0; k < QUANTUM; ++k) {
        // The centre is split into both sides at √½ together with the matching surround; LFE is
        // again dropped.
        d[0][k] += s[0][k] + RAIZ_MEIO * (s[2][k] + s[4][k]);
        d[1][k] += s[1][k] + RAIZ_MEIO * (s[2][k] + s[5][k]);
      }
      return;
    }
    if (nd == 4 && ns == 6) {
      for (int k = 0; k < QUANTUM; ++k) {
        // 5.1 to quad keeps the surrounds in place and folds the centre into the front pair.
        d[0][k] += s[0][k] + RAIZ_MEIO * s[2][k];
        d[1][k] += s[1][k] + RAIZ_MEIO * s[2][k];
        d[2][k] += s[4][k];
        d[3][k] += s[5][k];
      }
      return;
    }
  }
  // Discrete (and speaker layouts without a rule): channel by channel, extra ones dropped or silent.
  for (int c = 0; c < std::min(ns, nd); ++c) somar(d[c], s[c]);
}

// ---------------------------------------------------------------------------------------------
// Parameter timeline

namespace {
// Cap on pending events. futuros_ is reserved to it, so insertion never reallocates, and events
// beyond it are discarded.
constexpr std::size_t MAX_EVENTOS = 256;
// Relative tolerance for treating a SetTarget curve as having reached its target.
constexpr double LIMIAR_ALVO = 1.5e-6;
}  // namespace

ParamRender::ParamRender(float padrao, float minimo, float maximo, AutomationRate taxa)
    : valor(padrao), publicado(padrao), padrao_(padrao), minimo_(minimo), maximo_(maximo), taxa_(taxa) {
  // Until any event is applied, the base is a SetValue of the default at time 0, so valorEm
  // returns the default.
  base_ = {EventoParam::SetValue, 0, padrao, 0};
  baseValor_ = padrao;
  retido_ = padrao;
  ultimo_ = padrao;
  futuros_.reserve(MAX_EVENTOS);
  // Filled so that a per-frame read made before the first computed quantum still sees the default.
  std::fill(std::begin(valores), std::end(valores), padrao);
}

// Runs on the audio thread inside a command, with agora being the start time of the quantum at
// which it is applied. A time in the past is moved up to now.
void ParamRender::inserir(EventoParam e, double agora) {
  estavel_ = false;
  e.tempo = std::max(e.tempo, agora);
  if (futuros_.size() >= MAX_EVENTOS) return;  // never grows on the audio thread
  bool rampa = e.tipo == EventoParam::LinearRamp || e.tipo == EventoParam::ExponentialRamp;
  // baseIntrinseca_ is cleared by valorEm once any event has been applied. Before that, a first
  // ramp is anchored at the current value and time instead of the default at time 0.
  if (rampa && futuros_.empty() && baseIntrinseca_) {
    // A ramp with no event before it starts where the value is when it is scheduled.
    base_ = {EventoParam::SetValue, agora, ultimo_, 0};
    baseValor_ = ultimo_;
    temRetido_ = false;
  } else if (rampa && futuros_.empty() && base_.tipo == EventoParam::SetTarget && base_.tempo <= agora) {
    // A ramp after a curve that has begun starts from where the curve is now.
    double v = base_.constante > 0
                   ? base_.valor + (baseValor_ - base_.valor) * std::exp(-(agora - base_.tempo) / base_.constante)
                   : base_.valor;
    base_ = {EventoParam::SetValue, agora, v, 0};
    baseValor_ = v;
  }
  // upper_bound puts the event after any with the same time, so events at one time keep the order
  // in which they were sent.
  auto it = std::upper_bound(futuros_.begin(), futuros_.end(), e.tempo,
                             [](double t, const EventoParam& x) { return t < x.tempo; });
  futuros_.insert(it, e);
}

// Removes every pending event at or after tempo. Events already reached have been folded into
// base_ and cannot be removed here.
void ParamRender::cancelar(double tempo) {
  estavel_ = false;
  // The front event is the next one not yet reached, so if it is a ramp that is cancelled, the
  // ramp is the segment playing now.
  bool rampaEmCurso =
      !futuros_.empty() && futuros_.front().tempo >= tempo &&
      (futuros_.front().tipo == EventoParam::LinearRamp || futuros_.front().tipo == EventoParam::ExponentialRamp);
  auto it = std::lower_bound(futuros_.begin(), futuros_.end(), tempo,
                             [](const EventoParam& x, double t) { return x.tempo < t; });
  futuros_.erase(it, futuros_.end());
  if (rampaEmCurso) {
    // A ramp cut short holds the value it had reached; a later ramp still starts from the
    // last remaining event.
    retido_ = ultimo_;
    temRetido_ = true;
  }
  // The current base came from an event at or after the cancel time, so it is replaced by the
  // value just reached.
  if (!baseIntrinseca_ && base_.tempo >= tempo) {
    base_ = {EventoParam::SetValue, tempo, ultimo_, 0};
    baseValor_ = ultimo_;
  }
}

// Consumes every event whose frame has arrived, so it must be called with frames that never go
// back: a consumed event is gone from futuros_.
double ParamRender::valorEm(double quadro) {
  // Events are placed on frames as the reference does: an event at time t applies from the first
  // frame at or after t * rate, computed in double precision.
  const double t = quadro / TAXA_DO_CONTEXTO;
  while (!futuros_.empty() && futuros_.front().tempo * TAXA_DO_CONTEXTO <= quadro) {
    EventoParam e = futuros_.front();
    futuros_.erase(futuros_.begin());
    double inicio = baseValor_;
    // A SetTarget starts from where the running curve is at the new event's time; otherwise it
    // starts from baseValor_.
    if (e.tipo == EventoParam::SetTarget) {
      // After a cancel the curve starts from the last remaining event, not the value held.
      if (base_.tipo == EventoParam::SetTarget && base_.constante > 0)
        inicio = base_.valor + (baseValor_ - base_.valor) * std::exp(-(e.tempo - base_.tempo) / base_.constante);
      else if (base_.tipo == EventoParam::SetTarget)
        inicio = base_.valor;
    } else {
      // A reached SetValue or ramp becomes a SetValue at its value, so the next segment starts
      // exactly from the ramp's end.
      inicio = e.valor;
      e.tipo = EventoParam::SetValue;
    }
    base_ = e;
    baseValor_ = inicio;
    temRetido_ = false;
    baseIntrinseca_ = false;
  }
  if (!futuros_.empty()) {
    const EventoParam& n = futuros_.front();
    if (n.tipo == EventoParam::LinearRamp || n.tipo == EventoParam::ExponentialRamp) {
      // The ramp runs from the base event's time. It starts from the target of a SetTarget base,
      // not from its curve value, or else from baseValor_; x goes from 0 at t0 to 1 at the ramp's
      // end.
      double t0 = base_.tempo, v0 = base_.tipo == EventoParam::SetTarget ? base_.valor : baseValor_;
      double x = (t - t0) / (n.tempo - t0);
      // Linear: v0 = 0 ramping to 1 over one second gives 0.25 at t = 0.25.
      if (n.tipo == EventoParam::LinearRamp) return v0 + (n.valor - v0) * x;
      // An exponential ramp cannot start at zero or cross zero, so it holds v0 until its end time.
      if (v0 == 0 || v0 * n.valor < 0) return v0;
      // Geometric interpolation: v0 = 1 toward 4 gives 2 at x = 0.5.
      return v0 * std::pow(n.valor / v0, x);
    }
  }
  // A value held by a cancelled ramp takes precedence over the base curve until the next event is
  // applied.
  if (temRetido_) return retido_;
  if (base_.tipo == EventoParam::SetTarget) {
    if (base_.constante <= 0) return base_.valor;
    return base_.valor + (baseValor_ - base_.valor) * std::exp(-(t - base_.tempo) / base_.constante);
  }
  return baseValor_;
}

// Computes this parameter for one quantum, from the automation plus the downmixed signals of the
// buses in fontes. It then advances quadroPublicado past the quantum start, which is what
// AudioParam::value waits for.
void ParamRender::calcular(const InfoQuantum& q, Barramento* const* fontes, std::size_t n) {
  if (estavel_) {
    // Nothing scheduled and nothing connected sounding: the value of the last quantum stands.
    bool entrada = false;
    for (std::size_t i = 0; i < n; ++i) entrada |= !fontes[i]->silencio;
    if (!entrada) {
      // Fast path: the value is unchanged, but the frame counter must still advance or
      // AudioParam::value would keep reporting the intrinsic value.
      quadroPublicado.store(q.quadro + 1, std::memory_order_release);
      return;
    }
  }
  // Index of the last frame of this quantum.
  const double fim = static_cast<double>(q.quadro + QUANTUM - 1);
  // The quantum is flat when no event falls inside it and the next event is not a ramp, because a
  // ramp already changes the value before its end time.
  bool plano = futuros_.empty() ||
               (futuros_.front().tempo * TAXA_DO_CONTEXTO > fim && futuros_.front().tipo != EventoParam::LinearRamp &&
                futuros_.front().tipo != EventoParam::ExponentialRamp);
  if (plano && base_.tipo == EventoParam::SetTarget && !temRetido_) {
    double v = valorEm(static_cast<double>(q.quadro));
    // With target 1 the curve is snapped once it is within 1.5e-6 of the target. The absolute
    // 1e-20 bound covers a target of 0, where the relative test would need an exact match.
    if (std::fabs(v - base_.valor) <= LIMIAR_ALVO * std::fabs(base_.valor) || std::fabs(v - base_.valor) < 1e-20) {
      // Close enough to the target: hold it, so the rest of the curve costs nothing.
      base_ = {EventoParam::SetValue, q.tempo, base_.valor, 0};
      baseValor_ = base_.valor;
    } else {
      plano = false;
    }
  }
  // A k-rate parameter is evaluated once at the quantum's first frame, even when events fall
  // inside the quantum.
  if (plano || taxa_ == AutomationRate::k_rate) {
    constante = true;
    // valorEm consumes the events up to the first frame, which keeps the later per-frame calls in
    // order.
    ultimo_ = valorEm(static_cast<double>(q.quadro));
    valor = static_cast<float>(ultimo_);
  } else {
    constante = false;
    for (int k = 0; k < QUANTUM; ++k) valores[k] = static_cast<float>(valorEm(static_cast<double>(q.quadro + k)));
    ultimo_ = valores[QUANTUM - 1];
  }
  bool entrada = false;
  for (std::size_t i = 0; i < n; ++i) entrada |= !fontes[i]->silencio;
  if (entrada) {
    // All sounding connected outputs are downmixed to one channel with the speaker rules and then
    // added to the automation value.
    alignas(64) float soma[QUANTUM] = {};
    float* d[1] = {soma};
    for (std::size_t i = 0; i < n; ++i)
      if (!fontes[i]->silencio)
        somarMisturando(d, 1, fontes[i]->dados.data(), fontes[i]->canais, ChannelInterpretation::speakers);
    if (taxa_ == AutomationRate::k_rate) {
      // k-rate uses only the first frame of the connected signal.
      valor += soma[0];
    } else {
      // The constant value is spread to every frame before the per-frame signal is added.
      if (constante) std::fill(std::begin(valores), std::end(valores), valor);
      for (int k = 0; k < QUANTUM; ++k) valores[k] += soma[k];
      constante = false;
    }
  }
  // A NaN (from a connected signal) becomes the default value, as in the reference; nodes can
  // then trust every value to lie in the nominal range.
  auto limitar = [this](float v) { return std::isnan(v) ? padrao_ : std::clamp(v, minimo_, maximo_); };
  if (constante) {
    valor = limitar(valor);
    publicado.store(valor, std::memory_order_relaxed);
  } else {
    for (int k = 0; k < QUANTUM; ++k) valores[k] = limitar(valores[k]);
    publicado.store(valores[QUANTUM - 1], std::memory_order_relaxed);
  }
  // Stable only when nothing can change next quantum: a constant SetValue base, no pending events,
  // no held value and no sounding input.
  estavel_ = constante && !entrada && futuros_.empty() && base_.tipo == EventoParam::SetValue && !temRetido_;
  quadroPublicado.store(q.quadro + 1, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Render nodes

NoRender::NoRender(int e, int s) {
  // Each input and output starts as a silent mono bus until the engine mixes into it or a node
  // writes it.
  for (int i = 0; i < e; ++i) entradas.push_back(std::make_unique<Barramento>());
  for (int i = 0; i < s; ++i) saidas.push_back(std::make_unique<Barramento>());
}
NoRender::~NoRender() = default;

// ---------------------------------------------------------------------------------------------
// AudioParam

AudioParam::AudioParam(AudioNode& dono, ParamRender& render, float padrao, float minimo, float maximo,
                       AutomationRate taxa)
    : dono_(dono),
      render_(render),
      padrao_(padrao),
      minimo_(minimo),
      maximo_(maximo),
      taxa_(taxa),
      intrinseco_(padrao) {}

float AudioParam::value() const {
  // The value set last, until the audio thread has computed a quantum that includes it.
  if (render_.quadroPublicado.load(std::memory_order_acquire) <= definidoEm_) return intrinseco_;
  return render_.publicado.load(std::memory_order_relaxed);
}

// Keeps the value locally for immediate reads and also schedules it as a SetValue at the current
// time, so the audio thread picks it up at the next quantum.
void AudioParam::value(float v) {
  intrinseco_ = v;
  definidoEm_ = dono_.context().quadrosRenderizados();
  setValueAtTime(v, dono_.context().currentTime());
}

void AudioParam::automationRate(AutomationRate t) {
  taxa_ = t;
  ParamRender* r = &render_;
  // The rate change is applied on the audio thread like every other change to the render side of
  // the parameter.
  dono_.context().enviar(std::make_unique<ComandoFuncao<std::function<void()>>>([r, t] { r->definirTaxa(t); }));
}

namespace {
void exigirTempo(double t) {
  // Rejects NaN, infinities and negative times; each scheduling call checks this before anything
  // is queued.
  if (!std::isfinite(t) || t < 0) throw std::invalid_argument("tempo de automação inválido");
}
}  // namespace

void AudioParam::enviar(const EventoParam& e) {
  ParamRender* r = &render_;
  // The event is copied into the command and inserted with the time of the quantum at which the
  // audio thread applies it.
  auto f = [r, e](const InfoQuantum& q) { r->inserir(e, q.tempo); };
  dono_.context().enviar(std::make_unique<ComandoFuncao<decltype(f)>>(f));
}

AudioParam& AudioParam::setValueAtTime(float v, double t) {
  exigirTempo(t);
  enviar({EventoParam::SetValue, t, v, 0});
  return *this;
}

AudioParam& AudioParam::linearRampToValueAtTime(float v, double t) {
  exigirTempo(t);
  enviar({EventoParam::LinearRamp, t, v, 0});
  return *this;
}

AudioParam& AudioParam::exponentialRampToValueAtTime(float v, double t) {
  exigirTempo(t);
  // The exponential ramp divides by its end value, so zero and non-finite targets are refused
  // here.
  if (v == 0 || !std::isfinite(v)) throw std::invalid_argument("rampa exponencial até zero");
  enviar({EventoParam::ExponentialRamp, t, v, 0});
  return *this;
}

AudioParam& AudioParam::setTargetAtTime(float alvo, double t, double tau) {
  exigirTempo(t);
  // !(tau >= 0) also rejects NaN. A τ of 0 is accepted, and the render side then jumps straight to
  // the target.
  if (!(tau >= 0) || !std::isfinite(tau)) throw std::invalid_argument("constante de tempo inválida");
  enviar({EventoParam::SetTarget, t, alvo, tau});
  return *this;
}

AudioParam& AudioParam::cancelScheduledValues(double t) {
  exigirTempo(t);
  ParamRender* r = &render_;
  // The cancel goes through the same queue as scheduled events, so it acts after every event sent
  // before it.
  auto f = [r, t] { r->cancelar(t); };
  dono_.context().enviar(std::make_unique<ComandoFuncao<decltype(f)>>(f));
  return *this;
}

// ---------------------------------------------------------------------------------------------
// AudioNode

AudioNode::AudioNode(Contexto& ctx, std::shared_ptr<NoRender> render, int channelCount, ChannelCountMode modo,
                     ChannelInterpretation interpretacao)
    : ctx_(ctx), render_(std::move(render)), channelCount_(channelCount), modo_(modo), interpretacao_(interpretacao) {}

AudioNode::~AudioNode() = default;

int AudioNode::numberOfInputs() const {
  return static_cast<int>(render_->entradas.size());
}
int AudioNode::numberOfOutputs() const {
  return static_cast<int>(render_->saidas.size());
}

// The three lists stay parallel: the index of a parameter in params_ equals the index of its
// ParamRender in render_->params. compilar and the engine pair sources with parameters by that
// index.
AudioParam& AudioNode::novoParam(ParamRender& r, float padrao, float minimo, float maximo, AutomationRate taxa) {
  donosParams_.push_back(std::make_unique<AudioParam>(*this, r, padrao, minimo, maximo, taxa));
  params_.push_back(donosParams_.back().get());
  render_->params.push_back(&r);
  return *donosParams_.back();
}

AudioNode& AudioNode::connect(AudioNode& destino, int saida, int entrada) {
  K7_SO_UI();
  // Links hold raw node pointers and plans are built per context, so cross-context links are
  // refused.
  if (&destino.ctx_ != &ctx_) throw std::invalid_argument("nó de outro contexto");
  if (saida < 0 || saida >= numberOfOutputs()) throw std::out_of_range("saída inexistente");
  if (entrada < 0 || entrada >= destino.numberOfInputs()) throw std::out_of_range("entrada inexistente");
  Ligacao l{&destino, nullptr, saida, entrada};
  // A connection that already exists changes nothing and does not republish the plan.
  if (std::find(ligacoes_.begin(), ligacoes_.end(), l) == ligacoes_.end()) {
    ligacoes_.push_back(l);
    ctx_.grafoMudou();
  }
  // Returns the destination so that calls can be chained.
  return destino;
}

void AudioNode::connect(AudioParam& destino, int saida) {
  if (&destino.dono().ctx_ != &ctx_) throw std::invalid_argument("parâmetro de outro contexto");
  if (saida < 0 || saida >= numberOfOutputs()) throw std::out_of_range("saída inexistente");
  // A parameter link points at the parameter's owner, so compilar orders the owner after the
  // source; the input index is unused and set to 0.
  Ligacao l{&destino.dono(), &destino, saida, 0};
  if (std::find(ligacoes_.begin(), ligacoes_.end(), l) == ligacoes_.end()) {
    ligacoes_.push_back(l);
    ctx_.grafoMudou();
  }
}

namespace {
template <class P>
void apagarSe(std::vector<AudioNode::Ligacao>& v, Contexto& ctx, P p) {
  // Publishes a new plan only if at least one link matched.
  auto fim = std::remove_if(v.begin(), v.end(), p);
  if (fim != v.end()) {
    v.erase(fim, v.end());
    ctx.grafoMudou();
  }
}
}  // namespace

void AudioNode::disconnect() {
  apagarSe(ligacoes_, ctx_, [](const Ligacao&) { return true; });
}
void AudioNode::disconnect(int saida) {
  if (saida < 0 || saida >= numberOfOutputs()) throw std::out_of_range("saída inexistente");
  apagarSe(ligacoes_, ctx_, [&](const Ligacao& l) { return l.saida == saida; });
}
void AudioNode::disconnect(AudioNode& d) {
  // Node overloads match audio links only (no param), so they leave links into that node's
  // parameters intact.
  apagarSe(ligacoes_, ctx_, [&](const Ligacao& l) { return l.destino == &d && !l.param; });
}
void AudioNode::disconnect(AudioNode& d, int saida) {
  apagarSe(ligacoes_, ctx_, [&](const Ligacao& l) { return l.destino == &d && !l.param && l.saida == saida; });
}
void AudioNode::disconnect(AudioNode& d, int saida, int entrada) {
  apagarSe(ligacoes_, ctx_,
           [&](const Ligacao& l) { return l.destino == &d && !l.param && l.saida == saida && l.entrada == entrada; });
}
void AudioNode::disconnect(AudioParam& p) {
  apagarSe(ligacoes_, ctx_, [&](const Ligacao& l) { return l.param == &p; });
}
void AudioNode::disconnect(AudioParam& p, int saida) {
  apagarSe(ligacoes_, ctx_, [&](const Ligacao& l) { return l.param == &p && l.saida == saida; });
}

void AudioNode::remover(const Ligacao& l) {
  // Removes the link without calling grafoMudou; republishing is left to the caller.
  ligacoes_.erase(std::remove(ligacoes_.begin(), ligacoes_.end(), l), ligacoes_.end());
}

void AudioNode::channelCount(int n) {
  if (n < 1 || n > MAX_CANAIS) throw std::invalid_argument("número de canais fora de 1 a 8");
  // Every check runs before assignment, so a throw leaves the node's settings unchanged.
  validarCanais(n, modo_, interpretacao_);
  channelCount_ = n;
  ctx_.grafoMudou();
}
void AudioNode::channelCountMode(ChannelCountMode m) {
  validarCanais(channelCount_, m, interpretacao_);
  modo_ = m;
  ctx_.grafoMudou();
}
void AudioNode::channelInterpretation(ChannelInterpretation i) {
  validarCanais(channelCount_, modo_, i);
  interpretacao_ = i;
  ctx_.grafoMudou();
}

// ---------------------------------------------------------------------------------------------
// Render plan

struct Plano {
  // How one input of a step is mixed: its source buses and the node's channel rules, copied at
  // compile time.
  struct Entrada {
    std::vector<Barramento*> fontes;
    ChannelCountMode modo;
    int contagem;
    ChannelInterpretation interpretacao;
  };
  // One scheduled unit of work. Delay readers and writers split a delay node that sits in a cycle,
  // and Mudo steps only silence their outputs. fontesParams is indexed like the node's params.
  struct Passo {
    enum Tipo { Normal, LeitorDelay, EscritorDelay, Mudo } tipo;
    NoRender* no;
    std::vector<Entrada> entradas;
    std::vector<std::vector<Barramento*>> fontesParams;
  };
  std::vector<Passo> passos;
  // Holds the render nodes that the plan uses, so they stay alive while the audio thread can still
  // reach them through this plan.
  std::vector<std::shared_ptr<NoRender>> donos;
  NoRender* destino = nullptr;
};

namespace {

// Strongly connected components (iterative Tarjan); returns the component of each vertex and
// whether it is a cycle (more than one vertex, or a vertex with an edge to itself).
std::vector<int> componentes(const std::vector<std::vector<int>>& adj, std::vector<bool>& ciclico) {
  int n = static_cast<int>(adj.size());
  // indice is the discovery order, baixo the low-link, and pilha the stack of vertices whose
  // component is not yet closed.
  std::vector<int> indice(n, -1), baixo(n, 0), comp(n, -1), pilha;
  std::vector<bool> naPilha(n, false);
  int proximo = 0, ncomp = 0;
  ciclico.clear();
  for (int raiz = 0; raiz < n; ++raiz) {
    if (indice[raiz] >= 0) continue;
    // An explicit stack of (vertex, next edge) replaces recursion, so a long chain of nodes cannot
    // overflow the call stack.
    std::vector<std::pair<int, std::size_t>> chamada{{raiz, 0}};
    indice[raiz] = baixo[raiz] = proximo++;
    pilha.push_back(raiz);
    naPilha[raiz] = true;
    while (!chamada.empty()) {
      auto& [v, i] = chamada.back();
      if (i < adj[v].size()) {
        int w = adj[v][i++];
        if (indice[w] < 0) {
          indice[w] = baixo[w] = proximo++;
          pilha.push_back(w);
          naPilha[w] = true;
          chamada.push_back({w, 0});
        } else if (naPilha[w]) {
          // A back or cross edge into the open stack lowers v's low-link to that vertex's index.
          baixo[v] = std::min(baixo[v], indice[w]);
        }
        continue;
      }
      // v is the root of its component: everything above it on the stack belongs to the same
      // component.
      if (baixo[v] == indice[v]) {
        int tamanho = 0, w;
        bool laco = false;
        do {
          w = pilha.back();
          pilha.pop_back();
          naPilha[w] = false;
          comp[w] = ncomp;
          ++tamanho;
        } while (w != v);
        // The self-edge check matters only when the component is a single vertex.
        for (int x : adj[v]) laco |= x == v;
        ciclico.push_back(tamanho > 1 || laco);
        ++ncomp;
      }
      int feito = v;
      chamada.pop_back();
      // After finishing v, its low-link is passed to the vertex that discovered it, as the
      // recursive version does on return.
      if (!chamada.empty()) baixo[chamada.back().first] = std::min(baixo[chamada.back().first], baixo[feito]);
    }
  }
  return comp;
}

}  // namespace

// Builds the plan: it finds the nodes that feed the destination, breaks cycles at delay nodes,
// mutes cycles that contain no delay, orders the steps topologically and records each input's
// source buses.
std::unique_ptr<Plano> Contexto::compilar() const {
  const int n = static_cast<int>(nos_.size());
  std::unordered_map<const AudioNode*, int> id;
  for (int i = 0; i < n; ++i) id[nos_[i].get()] = i;

  // Which nodes render: those whose sound reaches the destination (through inputs or
  // parameters) and those that always run.
  std::vector<std::vector<int>> reverso(n), adj(n);
  for (int u = 0; u < n; ++u)
    for (auto& l : nos_[u]->ligacoes_) {
      int v = id.at(l.destino);
      // Reverse edges let the search walk from the destination back toward the sources.
      reverso[v].push_back(u);
    }
  std::vector<bool> ativo(n, false);
  std::vector<int> fila;
  for (int i = 0; i < n; ++i)
    if (nos_[i].get() == destino_ || nos_[i]->render_->puxadoSempre()) {
      ativo[i] = true;
      fila.push_back(i);
    }
  while (!fila.empty()) {
    int v = fila.back();
    fila.pop_back();
    for (int u : reverso[v])
      if (!ativo[u]) {
        ativo[u] = true;
        fila.push_back(u);
      }
  }
  for (int u = 0; u < n; ++u)
    if (ativo[u])
      for (auto& l : nos_[u]->ligacoes_) adj[u].push_back(id.at(l.destino));

  // Delay nodes inside a cycle are split: their audio inputs go to a writer step (vertex n + u).
  std::vector<bool> ciclico;
  auto comp = componentes(adj, ciclico);
  std::vector<bool> emCiclo(n, false);
  // Only a delay node inside a cyclic component is split; a delay outside any cycle stays a normal
  // step.
  for (int u = 0; u < n; ++u) emCiclo[u] = ativo[u] && ciclico[comp[u]] && nos_[u]->render_->ehDelay();
  std::vector<std::vector<int>> adj2(2 * n);
  for (int u = 0; u < n; ++u)
    if (ativo[u])
      for (auto& l : nos_[u]->ligacoes_) {
        int v = id.at(l.destino);
        // Audio links into a split delay go to its writer vertex n + v, while parameter links
        // still reach the reader v, which computes the parameters. This removes the delay's
        // incoming edges from the reader and breaks the cycle there.
        adj2[u].push_back(emCiclo[v] && !l.param ? n + v : v);
      }
  // What still loops has no delay in its path: it is muted.
  auto comp2 = componentes(adj2, ciclico);
  std::vector<bool> mudo(2 * n, false);
  // Writer vertices are never marked: only real nodes still inside a cycle are muted.
  for (int v = 0; v < n; ++v) mudo[v] = ativo[v] && ciclico[comp2[v]];
  // A line's reader runs before its own writer, which moves the line on by a quantum: with two
  // delays in one cycle the writer of the second could otherwise come first and make it read a
  // quantum late in the ring, shortening its delay by 128 frames.
  for (int u = 0; u < n; ++u)
    if (emCiclo[u]) adj2[u].push_back(n + u);

  std::vector<int> grau(2 * n, 0);
  // Vertex v < n exists if the node is active and not muted; vertex n + u exists only for split
  // delays.
  auto existe = [&](int v) { return v < n ? ativo[v] && !mudo[v] : emCiclo[v - n]; };
  for (int u = 0; u < 2 * n; ++u)
    if (existe(u))
      for (int v : adj2[u])
        if (existe(v)) ++grau[v];
  std::vector<int> ordem;
  // Muted steps come first; they only silence their outputs and depend on nothing.
  for (int v = 0; v < n; ++v)
    if (mudo[v]) ordem.push_back(v);
  std::vector<int> prontos;
  // Ready vertices are pushed from the highest index down, so the lowest index pops first. Among
  // independent nodes, the one registered earlier runs first.
  for (int v = 2 * n - 1; v >= 0; --v)
    if (existe(v) && grau[v] == 0) prontos.push_back(v);
  while (!prontos.empty()) {
    int u = prontos.back();
    prontos.pop_back();
    ordem.push_back(u);
    for (int v : adj2[u])
      if (existe(v) && --grau[v] == 0) prontos.push_back(v);
  }

  // Sources of every input and parameter.
  std::vector<std::vector<std::vector<Barramento*>>> fontesEntrada(n), fontesParam(n);
  for (int v = 0; v < n; ++v) {
    fontesEntrada[v].resize(nos_[v]->numberOfInputs());
    fontesParam[v].resize(nos_[v]->params_.size());
  }
  for (int u = 0; u < n; ++u) {
    if (!ativo[u]) continue;
    for (auto& l : nos_[u]->ligacoes_) {
      int v = id.at(l.destino);
      // The source bus is the output that the link leaves from.
      Barramento* b = nos_[u]->render_->saidas[l.saida].get();
      if (l.param) {
        auto& ps = nos_[v]->params_;
        // Position of the parameter in its owner's list, matching the index of its ParamRender.
        auto k = std::find(ps.begin(), ps.end(), l.param) - ps.begin();
        fontesParam[v][k].push_back(b);
      } else {
        fontesEntrada[v][l.entrada].push_back(b);
      }
    }
  }

  auto plano = std::make_unique<Plano>();
  for (int v : ordem) {
    int no = v < n ? v : v - n;
    AudioNode& a = *nos_[no];
    Plano::Passo p;
    p.no = a.render_.get();
    if (mudo[v]) {
      p.tipo = Plano::Passo::Mudo;
    } else if (v >= n) {
      p.tipo = Plano::Passo::EscritorDelay;
    } else {
      p.tipo = emCiclo[v] ? Plano::Passo::LeitorDelay : Plano::Passo::Normal;
    }
    // Writers and normal steps mix audio inputs; readers and normal steps compute parameters. A
    // muted step does neither.
    if (p.tipo == Plano::Passo::Normal || p.tipo == Plano::Passo::EscritorDelay)
      for (auto& f : fontesEntrada[no]) p.entradas.push_back({f, a.modo_, a.channelCount_, a.interpretacao_});
    if (p.tipo == Plano::Passo::Normal || p.tipo == Plano::Passo::LeitorDelay) p.fontesParams = fontesParam[no];
    plano->passos.push_back(std::move(p));
    // Each node's render object is kept once, on its node vertex, not again for its writer.
    if (v < n) plano->donos.push_back(a.render_);
  }
  plano->destino = destino_->render_.get();
  return plano;
}

// ---------------------------------------------------------------------------------------------
// The audio-thread engine

namespace {
// Decaying echoes and filter tails reach denormal numbers, which the processor handles dozens of
// times slower; while rendering they are flushed to zero. The caller's mode is restored after.
class SemDenormais {
 public:
#if defined(__SSE__) || defined(_M_X64)
  // Saves the control register and turns on the flush bits for the scope of one render call; the
  // destructor puts the saved value back.
  SemDenormais() : antes_(_mm_getcsr()) {
    _mm_setcsr(antes_ | 0x8040);
  }  // FTZ | DAZ
  ~SemDenormais() {
    _mm_setcsr(antes_);
  }

 private:
  unsigned antes_;
#endif
};
}  // namespace

// Engine state, touched on the audio thread, or on the caller's thread when offline. The UI side
// reaches it only through the two rings and the quadroPublicado atomic.
struct Contexto::Motor {
  Plano* plano = nullptr;
  AnelSpsc<Comando*> fila{1 << 15};
  // Applied commands return here, to be deleted by the UI thread, so the audio thread never frees
  // memory.
  AnelSpsc<Comando*> lixo{1 << 16};
  // Frames completed, published with release so that currentTime and value() see consistent render
  // state.
  std::atomic<std::uint64_t> quadroPublicado{0};
  std::uint64_t quadro = 0;
  int canaisDestino;
  // The quantum being served to a device or an offline caller, and how much of it is used.
  alignas(64) float resto[MAX_CANAIS][QUANTUM] = {};
  // Starting at QUANTUM makes the first serve render a quantum before copying anything.
  int usados = QUANTUM;

  explicit Motor(int canais) : canaisDestino(canais) {}
  ~Motor() {
    // Deletes commands never applied or never collected, then the current plan.
    Comando* c;
    while (fila.tirar(c)) delete c;
    while (lixo.tirar(c)) delete c;
    delete plano;
  }

  void aplicarComandos(const InfoQuantum& q) {
    Comando* c;
    while (fila.tirar(c)) {
      c->aplicar(q);
      lixo.empurrar(c);  // the ring is twice the size of the queue, so this never fails
    }
  }

  // Sets the channel count of an input and fills it. With max it takes the widest source and with
  // clamped_max the widest capped at contagem, for example sources of 2 and 6 channels with
  // contagem 2 give 2. An input with no source becomes one channel.
  static void misturar(Barramento& b, const Plano::Entrada& e) {
    int maior = 0, ativos = 0;
    const Barramento* unico = nullptr;
    for (auto* f : e.fontes) {
      // Silent sources still count toward the widest channel count.
      maior = std::max(maior, f->canais);
      if (!f->silencio) {
        ++ativos;
        unico = f;
      }
    }
    int n = e.contagem;
    if (e.modo == ChannelCountMode::max)
      n = e.fontes.empty() ? 1 : maior;
    else if (e.modo == ChannelCountMode::clamped_max)
      n = e.fontes.empty() ? 1 : std::min(maior, e.contagem);
    if (ativos == 0) return b.silenciar(n);
    // A single sounding source whose count matches is passed through by sharing its channel
    // pointers, with no copy.
    if (ativos == 1 && unico->canais == n) {
      b.canais = n;
      b.silencio = false;
      b.dados = unico->dados;
      return;
    }
    b.zerarProprio(n);
    b.silencio = false;
    for (auto* f : e.fontes)
      if (!f->silencio) somarMisturando(b.dados.data(), n, f->dados.data(), f->canais, e.interpretacao);
  }

  // Renders one quantum. Commands are applied first, so plan swaps and automation changes take
  // effect exactly at a quantum boundary.
  void quantum() {
    K7_SO_AUDIO();
    InfoQuantum q{quadro, static_cast<double>(quadro) / TAXA_DO_CONTEXTO};
    aplicarComandos(q);
    if (plano) {
      for (auto& p : plano->passos) {
        NoRender& no = *p.no;
        if (p.tipo == Plano::Passo::Mudo) {
          // A muted node's outputs become silent mono, so anything downstream reads silence.
          for (auto& s : no.saidas) s->silenciar(1);
          continue;
        }
        for (std::size_t i = 0; i < p.entradas.size(); ++i) misturar(*no.entradas[i], p.entradas[i]);
        // Parameters are computed after the inputs are mixed and before the node runs, in the same
        // quantum.
        for (std::size_t i = 0; i < p.fontesParams.size(); ++i)
          no.params[i]->calcular(q, p.fontesParams[i].data(), p.fontesParams[i].size());
        switch (p.tipo) {
          case Plano::Passo::Normal:
            no.processar(q);
            break;
          case Plano::Passo::LeitorDelay:
            no.lerEmCiclo(q);
            break;
          case Plano::Passo::EscritorDelay:
            no.escreverEmCiclo(q);
            break;
          default:
            break;
        }
      }
    }
    // What the destination received, kept for serving.
    const Barramento* d = plano ? plano->destino->entradas[0].get() : nullptr;
    for (int c = 0; c < canaisDestino; ++c) {
      if (d && !d->silencio && c < d->canais)
        std::memcpy(resto[c], d->dados[c], sizeof(float) * QUANTUM);
      else
        std::memset(resto[c], 0, sizeof(float) * QUANTUM);
    }
    // The new quantum is unread; quadroPublicado advances only after the whole quantum is done.
    usados = 0;
    quadro += QUANTUM;
    quadroPublicado.store(quadro, std::memory_order_release);
  }

  // Serves any number of frames from resto, rendering quanta on demand. With 200 requested and the
  // buffer used up, it renders, copies 128, renders again and copies 72, leaving usados at 72 for
  // the next call.
  void servirPlanar(float* const* saida, std::size_t quadros) {
    EmRenderizacao renderizando;
    SemDenormais ftz;
    for (std::size_t feito = 0; feito < quadros;) {
      if (usados == QUANTUM) quantum();
      std::size_t n = std::min<std::size_t>(QUANTUM - usados, quadros - feito);
      for (int c = 0; c < canaisDestino; ++c) std::memcpy(saida[c] + feito, resto[c] + usados, sizeof(float) * n);
      feito += n;
      usados += static_cast<int>(n);
    }
  }

  // As servirPlanar, but writes interleaved frames, and channels the device has beyond the
  // destination's are written as zero.
  void servirIntercalado(float* saida, std::size_t quadros, int canais) {
    EmRenderizacao renderizando;
    SemDenormais ftz;
    for (std::size_t feito = 0; feito < quadros;) {
      if (usados == QUANTUM) quantum();
      std::size_t n = std::min<std::size_t>(QUANTUM - usados, quadros - feito);
      for (std::size_t f = 0; f < n; ++f) {
        float* o = saida + (feito + f) * canais;
        for (int c = 0; c < canais; ++c) o[c] = c < canaisDestino ? resto[c][usados + f] : 0.0f;
      }
      feito += n;
      usados += static_cast<int>(n);
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Contexto

Contexto::Contexto(int canais) : canaisDestino_(canais) {
  // The destination is created with the context and registered as its first node.
  if (canais != 2 && canais != 4) throw std::invalid_argument("o destino tem 2 ou 4 canais");
  motor_ = std::make_unique<Motor>(canais);
  auto d = std::make_unique<AudioDestinationNode>(*this, canais);
  destino_ = d.get();
  registrar(std::move(d));
}

Contexto::~Contexto() {
  // The device is stopped first so that the audio thread no longer uses the engine when it is
  // destroyed.
  if (dispositivo_) parar();
  motor_.reset();
  nos_.clear();
}

double Contexto::currentTime() const {
  // Time advances in whole quanta, because quadroPublicado moves only at the end of each quantum.
  return static_cast<double>(quadrosRenderizados()) / TAXA;
}

std::uint64_t Contexto::quadrosRenderizados() const {
  return motor_->quadroPublicado.load(std::memory_order_acquire);
}

// Frees the commands that the audio thread has finished with; it is called around every send and
// after each offline render.
void Contexto::coletar() {
  K7_SO_UI();
  Comando* c;
  while (motor_->lixo.tirar(c)) delete c;
}

void Contexto::enviar(std::unique_ptr<Comando> c) {
  K7_SO_UI();
  coletar();
  Comando* p = c.release();
  // When the queue is full: offline, the commands are applied here to make room; with a device,
  // this polls every millisecond until the audio thread drains the queue.
  while (!motor_->fila.empurrar(p)) {
    if (!dispositivo_) {
      // Offline, between renders: this thread is the audio thread, and this is a quantum boundary.
      motor_->aplicarComandos({motor_->quadro, static_cast<double>(motor_->quadro) / TAXA});
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    coletar();
  }
}

void Contexto::grafoMudou() {
  // Inside a Lote, changes only mark the plan dirty, and one plan is published when the outermost
  // batch ends.
  if (lotes_ > 0) {
    sujo_ = true;
    return;
  }
  publicarPlano();
}

// The plan is compiled on the UI thread; the audio thread only swaps pointers, so it neither
// allocates nor frees.
void Contexto::publicarPlano() {
  sujo_ = false;
  auto plano = compilar();
  Motor* m = motor_.get();
  auto f = [m, p = std::move(plano)]() mutable {
    Plano* velho = m->plano;
    m->plano = p.release();
    p.reset(velho);  // p held nothing: no delete here; the old plan dies with the command
  };
  enviar(std::make_unique<ComandoFuncao<decltype(f)>>(std::move(f)));
}

Contexto::Lote::Lote(Contexto& c) : c_(c) {
  ++c_.lotes_;
}
Contexto::Lote::~Lote() {
  // Batches nest; only leaving the outermost one publishes, and only when something changed.
  if (--c_.lotes_ == 0 && c_.sujo_) c_.publicarPlano();
}

// Unlinks the node in both directions and drops it. The plan is republished once, when the local
// batch ends after the erase, so the new plan no longer contains the node.
void Contexto::remover(AudioNode& no) {
  if (&no == destino_) throw std::invalid_argument("o destino não pode ser removido");
  auto lote = this->lote();
  for (auto& outro : nos_) {
    auto& ls = outro->ligacoes_;
    auto fim = std::remove_if(ls.begin(), ls.end(), [&](const AudioNode::Ligacao& l) { return l.destino == &no; });
    if (fim != ls.end()) {
      ls.erase(fim, ls.end());
      sujo_ = true;
    }
  }
  no.ligacoes_.clear();
  // Commands already queued may still name the render twin: it travels behind them, so the
  // last reference is dropped on this thread only after the audio thread has passed them.
  auto f = [vivo = no.render_] {};
  enviar(std::make_unique<ComandoFuncao<decltype(f)>>(std::move(f)));
  nos_.erase(std::remove_if(nos_.begin(), nos_.end(), [&](const auto& p) { return p.get() == &no; }), nos_.end());
  // Marked dirty even when no link was removed, because the node list itself has changed.
  sujo_ = true;
}

// Offline only. The spans must cover at least the destination's channels; extra ones are left
// untouched.
void Contexto::renderizar(std::span<float* const> canais, std::size_t quadros) {
  if (dispositivo_) throw std::logic_error("o contexto está tocando num dispositivo");
  if (static_cast<int>(canais.size()) < canaisDestino_) throw std::invalid_argument("faltam canais de saída");
  motor_->servirPlanar(canais.data(), quadros);
  coletar();
}

std::vector<std::vector<float>> Contexto::renderizar(std::size_t quadros) {
  // Allocates one zeroed vector per destination channel, fills them through the span overload and
  // returns them.
  std::vector<std::vector<float>> r(canaisDestino_, std::vector<float>(quadros));
  std::vector<float*> p;
  for (auto& c : r) p.push_back(c.data());
  renderizar(p, quadros);
  return r;
}

Renderizador Contexto::renderizador() {
  Motor* m = motor_.get();
  // Captures the raw engine pointer, which stays valid until the context is destroyed; the
  // destructor stops the device before that.
  return [m](float* saida, std::size_t quadros, int canais) { m->servirIntercalado(saida, quadros, canais); };
}

void Contexto::iniciar(Dispositivo& d) {
  if (dispositivo_) throw std::logic_error("o contexto já está tocando");
  // Set before the device starts, so from the first callback enviar treats the audio thread as
  // separate and waits instead of applying commands itself.
  dispositivo_ = &d;
  d.iniciar(renderizador());
}

void Contexto::parar() {
  if (!dispositivo_) return;
  dispositivo_->parar();
  dispositivo_ = nullptr;
  // After the stop no more commands return, so this collects the last ones.
  coletar();
}

// ---------------------------------------------------------------------------------------------
// Factories

GainNode& Contexto::createGain() {
  // Each factory forwards its constructor arguments to criar and returns a reference to the new
  // node.
  return criar<GainNode>();
}
BiquadFilterNode& Contexto::createBiquadFilter() {
  return criar<BiquadFilterNode>();
}
DelayNode& Contexto::createDelay(double maximo) {
  return criar<DelayNode>(maximo);
}
ConvolverNode& Contexto::createConvolver() {
  return criar<ConvolverNode>();
}
DynamicsCompressorNode& Contexto::createDynamicsCompressor() {
  return criar<DynamicsCompressorNode>();
}
AnalyserNode& Contexto::createAnalyser() {
  return criar<AnalyserNode>();
}
OscillatorNode& Contexto::createOscillator() {
  return criar<OscillatorNode>();
}
WaveShaperNode& Contexto::createWaveShaper() {
  return criar<WaveShaperNode>();
}
ChannelSplitterNode& Contexto::createChannelSplitter(int n) {
  return criar<ChannelSplitterNode>(n);
}
ChannelMergerNode& Contexto::createChannelMerger(int n) {
  return criar<ChannelMergerNode>(n);
}
AudioBufferSourceNode& Contexto::createBufferSource() {
  return criar<AudioBufferSourceNode>();
}

}  // namespace k7
