// Cost of one controller message through the engine with the 93-entry factory map: lookup,
// log record, received-message event and the action call. Every operator new is counted, so the figure
// comes with the number of allocations a message costs once the engine is warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/armazem.h"
#include "base/laco_manual.h"
#include "dj/controladora/controladora.h"

namespace {
std::atomic<long> alocacoes{0};
}  // namespace

// Not inlined, so the compiler pairs new with delete and not malloc with free.
[[gnu::noinline]] void* operator new(std::size_t n) {
  alocacoes.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// No ports: the messages go straight to receber.
struct SemPortas final : k7::ServicoMidi {
  std::vector<std::optional<std::string>> entradas() override { return {}; }
  std::vector<std::optional<std::string>> saidas() override { return {}; }
  std::unique_ptr<k7::ConexaoMidi> abrirEntrada(unsigned, AoReceber) override { return nullptr; }
  std::unique_ptr<k7::SaidaMidi> abrirSaida(unsigned) override { return nullptr; }
};

struct Motor {
  k7::Armazem armazem{"/dev/null/k7-bench"};  // kept in memory
  k7::LacoManual laco;
  k7::PortasMidi midi{laco, std::make_unique<SemPortas>()};
  k7::TabelaDeAcoes acoes;
  double soma = 0;
  std::unique_ptr<k7::Controladora> c;

  explicit Motor(bool monitor) {
    for (const auto& e : k7::MAPAS_DE_FABRICA[0].controles)
      acoes[e.acao] = [this](double v, const k7::MensagemMidi&) { soma += v; };
    c = std::make_unique<k7::Controladora>(acoes, k7::MAPAS_DE_FABRICA, midi, armazem);
    c->usar(k7::MAPAS_DE_FABRICA[0], "DDJ-FLX4:DDJ-FLX4 MIDI 1 24:0");
    // The controller panel listens to every message for its monitor.
    if (monitor) c->recebeu.on([this](const k7::MensagemMidi& m) { soma += m.d2; });
  }
};

void despachar(benchmark::State& st, std::vector<std::vector<std::uint8_t>> mensagens) {
  Motor m(st.range(0) != 0);
  const std::string porta = "DDJ-FLX4:DDJ-FLX4 MIDI 1 24:0";
  // Warm: every log slot has held a message of this size.
  for (int i = 0; i < 64; ++i)
    for (const auto& b : mensagens) m.c->receber(porta, b);
  const long antes = alocacoes.load();
  std::size_t n = 0;
  for (auto _ : st) {
    for (const auto& b : mensagens) m.c->receber(porta, b);
    n += mensagens.size();
  }
  benchmark::DoNotOptimize(m.soma);
  st.SetItemsProcessed(static_cast<std::int64_t>(n));
  st.counters["alocacoes_por_msg"] = static_cast<double>(alocacoes.load() - antes) / static_cast<double>(n);
}

void botao(benchmark::State& st) {
  despachar(st, {{0x90, 0x0B, 0x7F}, {0x80, 0x0B, 0x00}});  // PLAY pressed and released
}
void fader14(benchmark::State& st) {
  despachar(st, {{0xB0, 0x13, 0x40}, {0xB0, 0x33, 0x11}});  // channel fader, both halves
}
void jog(benchmark::State& st) {
  despachar(st, {{0xB1, 0x21, 0x41}});
}
void semVinculo(benchmark::State& st) {
  despachar(st, {{0xB5, 0x50, 0x01}});
}

}  // namespace

// Argument: 0 without a listener, 1 with the panel's monitor listening to every message.
BENCHMARK(botao)->Arg(0)->Arg(1);
BENCHMARK(fader14)->Arg(0)->Arg(1);
BENCHMARK(jog)->Arg(1);
BENCHMARK(semVinculo)->Arg(1);
