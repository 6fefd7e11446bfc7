// The real-time path: a device pulling buffers of its own size on its own thread, processors
// with their message port and reports, and the rule that rendering never touches the heap.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/dispositivo.h"
#include "audio/nos.h"
#include "audio/processador.h"

using namespace k7;

// Counts heap calls made while `contando` is set. glibc lets a program replace the allocator;
// these forward to glibc's own functions.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
#define K7_CONTA_HEAP 1
namespace {
std::atomic<bool> contando{false};
std::atomic<long> chamadasAoHeap{0};
void contar() {
  if (contando.load(std::memory_order_relaxed)) chamadasAoHeap.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* malloc(std::size_t n) {
  contar();
  return __libc_malloc(n);
}
void free(void* p) {
  if (p) contar();
  __libc_free(p);
}
void* calloc(std::size_t a, std::size_t b) {
  contar();
  return __libc_calloc(a, b);
}
void* realloc(void* p, std::size_t n) {
  contar();
  return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) {
  contar();
  return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
  contar();
  return __libc_memalign(a, n);
}
int posix_memalign(void** p, std::size_t a, std::size_t n) {
  contar();
  *p = __libc_memalign(a, n);
  return *p ? 0 : 12;
}
}
#endif

namespace {

// A sound card that is driven by hand (puxar) or by a thread of its own (comThread).
class DispositivoFalso : public Dispositivo {
 public:
  explicit DispositivoFalso(int canais, bool comThread = false) : canais_(canais), comThread_(comThread) {}
  ~DispositivoFalso() override { parar(); }
  std::string nome() const override { return "falso"; }
  int canais() const override { return canais_; }
  int canaisMaximos() const override { return canais_; }
  int taxa() const override { return 44100; }
  std::size_t quadrosPorBuffer() const override { return 100; }
  void iniciar(Renderizador r) override {
    r_ = std::move(r);
    if (!comThread_) return;
    fim_ = false;
    thread_ = std::thread([this] {
      idAudio = std::this_thread::get_id();
      std::vector<float> b(100 * canais_);
      while (!fim_) {
        r_(b.data(), 100, canais_);
        buffers.fetch_add(1);
      }
    });
  }
  void parar() override {
    fim_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t underruns() const override { return 0; }
  void puxar(float* saida, std::size_t quadros) { r_(saida, quadros, canais_); }

  std::atomic<long> buffers{0};
  std::thread::id idAudio;

 private:
  int canais_;
  bool comThread_;
  Renderizador r_;
  std::thread thread_;
  std::atomic<bool> fim_{false};
};

std::shared_ptr<AudioBuffer> buffer(std::vector<std::vector<float>> canais) {
  auto b = std::make_shared<AudioBuffer>();
  b->canais = std::move(canais);
  return b;
}

// A processor like the deck transport: a level set by messages, samples handed over by
// messages, one report per quantum.
struct Mensagem {
  int seq = 0;
  float nivel = 0;
  std::vector<float> amostras;
  std::thread::id* destruidoEm = nullptr;
  Mensagem() = default;
  Mensagem(Mensagem&&) = default;
  ~Mensagem() {
    if (destruidoEm) *destruidoEm = std::this_thread::get_id();
  }
};
struct Relatorio {
  int seq;
  std::uint64_t quadro;
  double tempo;
  float primeira;
};

class Nivel : public Processador<Mensagem, Relatorio> {
 public:
  void onMessage(Mensagem& m) override {
    seq_ = m.seq;
    nivel_ = m.nivel;
    if (!m.amostras.empty()) std::swap(amostras_, m.amostras);
  }
  void process(std::span<const Saida> outputs, int frames) override {
    for (float* c : outputs[0])
      for (int i = 0; i < frames; ++i) c[i] = nivel_ + (amostras_.empty() ? 0 : amostras_[i % amostras_.size()]);
    postReport({seq_, currentFrame(), currentTime(), outputs[0][0][0]});
  }

 private:
  int seq_ = 0;
  float nivel_ = 0;
  std::vector<float> amostras_;
};

}  // namespace

TEST(Processador, MessagesApplyInOrderBetweenQuantaAndReportsComeBack) {
  Contexto ctx;
  auto& no = ctx.criar<ProcessorNode<Mensagem, Relatorio>>(std::make_unique<Nivel>(), std::vector<int>{2});
  no.connect(ctx.destination());
  Mensagem m1;
  m1.seq = 1, m1.nivel = 0.25f;
  no.postMessage(std::move(m1));
  Mensagem m2;
  m2.seq = 2, m2.nivel = 0.5f;
  no.postMessage(std::move(m2));
  auto a = ctx.renderizar(200);  // a quantum and a half: the rest is kept for the next call
  Mensagem m3;
  m3.seq = 3, m3.nivel = -1;
  no.postMessage(std::move(m3));
  auto b = ctx.renderizar(200);
  EXPECT_FLOAT_EQ(a[0][0], 0.5f);
  EXPECT_FLOAT_EQ(a[1][199], 0.5f);
  EXPECT_FLOAT_EQ(b[0][55], 0.5f);   // frame 255: still the quantum rendered before m3
  EXPECT_FLOAT_EQ(b[0][56], -1.0f);  // frame 256: the next quantum boundary
  std::vector<Relatorio> rs;
  Relatorio r;
  while (no.readReport(r)) rs.push_back(r);
  ASSERT_EQ(rs.size(), 4u);
  EXPECT_EQ(rs[0].seq, 2);
  EXPECT_EQ(rs[1].seq, 2);
  EXPECT_EQ(rs[2].seq, 3);
  EXPECT_EQ(rs[3].quadro, 384u);
  EXPECT_DOUBLE_EQ(rs[3].tempo, 384.0 / 44100);
  EXPECT_FLOAT_EQ(rs[2].primeira, -1.0f);
}

// A processor writing zeros (a stopped deck) lets the nodes after it sleep; when it sounds again
// the filter behind it starts from rest, as if it had filtered the zeros.
TEST(Processador, AfterZerosTheNextSoundIsHeardThroughASleepingFilter) {
  Contexto ctx;
  auto& no = ctx.criar<ProcessorNode<Mensagem, Relatorio>>(std::make_unique<Nivel>(), std::vector<int>{2});
  auto& filtro = ctx.createBiquadFilter();
  filtro.frequency.value(1000);
  no.connect(filtro);
  filtro.connect(ctx.destination());
  const auto silencio = ctx.renderizar(1280);
  for (float v : silencio[0]) ASSERT_EQ(v, 0.0f);
  Mensagem m;
  m.seq = 1, m.nivel = 0.5f;
  no.postMessage(std::move(m));
  const auto som = ctx.renderizar(44100);
  // A lowpass from rest: the first sample is b0 * 0.5, then it settles on the level.
  EXPECT_GT(som[0][0], 0.0f);
  EXPECT_LT(som[0][0], 0.05f);
  EXPECT_NEAR(som[0][44099], 0.5f, 1e-3);
  EXPECT_NEAR(som[1][44099], 0.5f, 1e-3);
}

TEST(Processador, MemoryGivenUpOnTheAudioThreadIsFreedOnTheUiThread) {
  Contexto ctx;
  auto& no = ctx.criar<ProcessorNode<Mensagem, Relatorio>>(std::make_unique<Nivel>(), std::vector<int>{2});
  no.connect(ctx.destination());
  DispositivoFalso d(2, true);
  ctx.iniciar(d);
  std::thread::id destruido;
  for (int i = 0; i < 2; ++i) {
    Mensagem m;
    m.seq = i + 1;
    m.amostras.assign(64, 0.125f * (i + 1));
    m.destruidoEm = &destruido;
    no.postMessage(std::move(m));
  }
  // Wait for both loads to be applied, as the reports show.
  Relatorio r{};
  for (int espera = 0; espera < 2000 && r.seq != 2; ++espera) {
    while (no.readReport(r) && r.seq != 2) {
    }
    if (r.seq != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(r.seq, 2);
  ctx.parar();
  EXPECT_GT(d.buffers.load(), 0);
  // The first load's samples came back inside the second message, destroyed here.
  EXPECT_EQ(destruido, std::this_thread::get_id());
  EXPECT_NE(d.idAudio, std::this_thread::get_id());
}

TEST(TempoReal, DeviceBuffersOfAnySizeMatchTheOfflineRenderInterleaved) {
  auto montar = [](Contexto& ctx) {
    auto& osc = ctx.createOscillator();
    osc.frequency.value(1000);
    osc.start(0);
    auto& f = ctx.createBufferSource();
    std::vector<float> ruido(777);
    for (std::size_t i = 0; i < ruido.size(); ++i) ruido[i] = std::sin(i * 0.37f);
    f.buffer(buffer({ruido}));
    f.loop(true);
    f.start(0);
    auto& m = ctx.createChannelMerger(4);
    osc.connect(m, 0, 0);
    f.connect(m, 0, 3);
    m.connect(ctx.destination());
    ctx.destination().channelCount(4);
    ctx.destination().channelInterpretation(ChannelInterpretation::discrete);
  };
  Contexto offline(4);
  montar(offline);
  auto ref = offline.renderizar(1000);
  Contexto ctx(4);
  montar(ctx);
  DispositivoFalso d(4);
  ctx.iniciar(d);
  std::vector<float> saida(1000 * 4);
  std::size_t feito = 0;
  for (std::size_t n : {1, 127, 300, 72, 500}) {
    d.puxar(saida.data() + feito * 4, n);
    feito += n;
  }
  EXPECT_THROW(ctx.renderizar(10), std::logic_error);
  ctx.parar();
  for (std::size_t i = 0; i < 1000; ++i)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(saida[i * 4 + c], ref[c][i]) << i << " " << c;
}

TEST(TempoReal, ChangesMadeWhileTheDeviceRunsArriveWholeAndInOrder) {
  Contexto ctx;
  auto& g = ctx.createGain();
  auto& f = ctx.createBufferSource();
  f.buffer(buffer({std::vector<float>(128, 1.0f)}));
  f.loop(true);
  f.start(0);
  f.connect(g).connect(ctx.destination());
  DispositivoFalso d(2, true);
  ctx.iniciar(d);
  for (int i = 0; i < 300; ++i) {
    g.gain.setTargetAtTime(float(i % 7) / 7, ctx.currentTime(), 0.005);
    auto& extra = ctx.createBiquadFilter();
    g.connect(extra).connect(ctx.destination());
    if (i % 3 == 0) ctx.remover(extra);
    ctx.coletar();
  }
  g.gain.cancelScheduledValues(0);
  g.gain.setValueAtTime(0.5f, ctx.currentTime());
  auto alvo = ctx.quadrosRenderizados() + 4 * QUANTUM;
  while (ctx.quadrosRenderizados() < alvo) std::this_thread::yield();
  ctx.parar();
  EXPECT_FLOAT_EQ(g.gain.value(), 0.5f);
}

#ifdef K7_CONTA_HEAP
TEST(TempoReal, RenderingNeverTouchesTheHeap) {
  Contexto ctx(4);
  // A small booth: two sources, strips with EQ and colour filters, an echo unit with feedback,
  // a reverb, a limiter, meters, a headphone split, a processor and an LFO on a delay time.
  auto& proc = ctx.criar<ProcessorNode<Mensagem, Relatorio>>(std::make_unique<Nivel>(), std::vector<int>{2});
  auto& fonte = ctx.createBufferSource();
  std::vector<float> ruido(5000);
  for (std::size_t i = 0; i < ruido.size(); ++i) ruido[i] = std::sin(i * 0.1f) * 0.5f;
  fonte.buffer(buffer({ruido, ruido}));
  fonte.loop(true);
  fonte.start(0);
  auto& soma = ctx.createGain();
  for (AudioNode* entrada : {static_cast<AudioNode*>(&proc), static_cast<AudioNode*>(&fonte)}) {
    auto& trim = ctx.createGain();
    entrada->connect(trim);
    AudioNode* ultimo = &trim;
    for (auto t : {BiquadFilterType::lowshelf, BiquadFilterType::peaking, BiquadFilterType::highshelf,
                   BiquadFilterType::lowpass, BiquadFilterType::highpass}) {
      auto& b = ctx.createBiquadFilter();
      b.type(t);
      ultimo->connect(b);
      ultimo = &b;
    }
    auto& an = ctx.createAnalyser();
    ultimo->connect(an);
    ultimo->connect(soma);
  }
  auto& delay = ctx.createDelay(4);
  auto& fb = ctx.createGain();
  fb.gain.value(0.5f);
  soma.connect(delay).connect(fb).connect(delay);
  auto& lfo = ctx.createOscillator();
  auto& lfoGain = ctx.createGain();
  lfoGain.gain.value(0.002f);
  lfo.connect(lfoGain).connect(delay.delayTime);
  lfo.start(0);
  auto& conv = ctx.createConvolver();
  std::vector<float> ir(44100);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = std::sin(i * 1.7f) * std::exp(-static_cast<float>(i) / 8000);
  conv.buffer(buffer({ir, ir}));
  soma.connect(conv);
  auto& lim = ctx.createDynamicsCompressor();
  soma.connect(lim);
  delay.connect(lim);
  conv.connect(lim);
  auto& shaper = ctx.createWaveShaper();
  shaper.curve({-1, 0, 1});
  lim.connect(shaper);
  auto& sp = ctx.createChannelSplitter(2);
  auto& m = ctx.createChannelMerger(4);
  shaper.connect(sp);
  sp.connect(m, 0, 0);
  sp.connect(m, 1, 1);
  sp.connect(m, 1, 2);
  sp.connect(m, 0, 3);
  m.connect(ctx.destination());
  ctx.destination().channelCount(4);

  DispositivoFalso d(4);
  ctx.iniciar(d);
  std::vector<float> saida(512 * 4);
  long chamadas = 0;
  double energia = 0;
  for (int i = 0; i < 400; ++i) {
    // UI-thread work between device callbacks: parameter events, messages, a graph change.
    soma.gain.setTargetAtTime(0.5f + 0.4f * std::sin(i * 0.3f), ctx.currentTime(), 0.01);
    if (i % 50 == 0) {
      Mensagem msg;
      msg.seq = i;
      msg.nivel = 0.1f;
      msg.amostras.assign(100, 0.2f);
      proc.postMessage(std::move(msg));
    }
    if (i == 200) conv.disconnect(lim);
    Relatorio r;
    while (proc.readReport(r)) {
    }
    ctx.coletar();
    chamadasAoHeap = 0;
    contando = true;
    d.puxar(saida.data(), 97 + (i % 5) * 40);
    contando = false;
    chamadas += chamadasAoHeap.load();
    for (float v : saida) energia += v * v;
  }
  ctx.parar();
  EXPECT_EQ(chamadas, 0);
  EXPECT_GT(energia, 1.0);  // the graph did render sound
}
#endif

TEST(TempoReal, TheNullDeviceDrivesTheGraphInRealTime) {
  auto d = abrirDispositivo({.dispositivo = "", .quadrosPorBuffer = 256, .mudo = true});
  ASSERT_TRUE(d->nulo());
  Contexto ctx(d->canais());
  auto& no = ctx.criar<ProcessorNode<Mensagem, Relatorio>>(std::make_unique<Nivel>(), std::vector<int>{2});
  no.connect(ctx.destination());
  ctx.iniciar(*d);
  Mensagem m;
  m.seq = 7;
  no.postMessage(std::move(m));
  Relatorio r{};
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (r.seq != 7 && std::chrono::steady_clock::now() < limite) {
    while (no.readReport(r) && r.seq != 7) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto antes = ctx.currentTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double passou = ctx.currentTime() - antes;
  ctx.parar();
  EXPECT_EQ(r.seq, 7);
  // The null device keeps the pace of a sound card: about 0.1 s of audio in 0.1 s.
  EXPECT_GT(passou, 0.05);
  EXPECT_LT(passou, 0.5);
}
