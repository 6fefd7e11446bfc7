// The collection's bookkeeping: opening and restoring a large stored collection, reading one
// track's whole waveforms back, and importing files (hashing and copying their bytes into the
// store; the analysis is not part of it).

#include <benchmark/benchmark.h>
#ifdef __linux__
#include <malloc.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

class Pasta {
 public:
  Pasta() {
    std::random_device rd;
    caminho_ = fs::temp_directory_path() / ("k7dj-bench-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(caminho_);
  }
  ~Pasta() {
    std::error_code ec;
    fs::remove_all(caminho_, ec);
  }
  const fs::path& operator()() const { return caminho_; }

 private:
  fs::path caminho_;
};

// Bytes the allocator holds for the program now (glibc).
double alocado() {
#ifdef __linux__
  return static_cast<double>(mallinfo2().uordblks);
#else
  return 0;
#endif
}

// Waveforms of a track of this length, as the analysis makes them (150 detail points a second).
Ondas ondasDe(double segundos, int semente) {
  const auto n = static_cast<std::size_t>(segundos * 150);
  std::mt19937 rng(static_cast<unsigned>(semente));
  Ondas o;
  o.detalhe.h.resize(n);
  o.detalhe.w.resize(n);
  o.cor.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    o.detalhe.h[i] = static_cast<std::uint8_t>(rng() % 32);
    o.detalhe.w[i] = static_cast<std::uint8_t>(rng() % 8);
    o.cor[i] = {static_cast<std::uint8_t>(rng() % 8), static_cast<std::uint8_t>(rng() % 8),
                static_cast<std::uint8_t>(rng() % 8), o.detalhe.h[i]};
  }
  o.prev400.h.assign(400, 12);
  o.prev400.w.assign(400, 4);
  o.prev100.h.assign(100, 9);
  o.prev1200 = std::vector<std::array<std::uint8_t, 6>>(1200, {3, 10, 11, 12, 13, 20});
  return o;
}

ArquivoDeAudio naMemoria(int i, std::size_t tamanho) {
  ArquivoDeAudio a;
  a.nome = "Artista " + std::to_string(i % 500) + " - Faixa " + std::to_string(i) + ".mp3";
  a.tamanho = tamanho;
  a.ultimaModificacao = 1700000000000 + i;
  a.ler = [i, tamanho] {
    std::vector<std::uint8_t> b(tamanho, static_cast<std::uint8_t>(i));
    for (int k = 0; k < 4; ++k) b[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(i >> (8 * k));
    return b;
  };
  return a;
}

// A stored collection of n analysed 5-minute tracks, every one with its whole waveforms, made once
// per size.
const fs::path& colecao(int n) {
  static std::map<int, std::unique_ptr<Pasta>> feitas;
  auto& p = feitas[n];
  if (!p) {
    p = std::make_unique<Pasta>();
    LacoManual laco;
    Biblioteca b(laco, (*p)());
    std::vector<ArquivoDeAudio> arquivos;
    for (int i = 0; i < n; ++i) arquivos.push_back(naMemoria(i, 1024));
    const auto novas = b.adicionar(std::move(arquivos));
    for (std::size_t i = 0; i < novas.size(); ++i) {
      Faixa& f = *novas[i];
      f.estado = EstadoFaixa::pronta;
      f.bpm = 126.5;
      f.primeiroMs = 120;
      f.tom = Tom{"Am", 9, true, "8A", 0.4};
      f.duracao = 300;
      f.energia = 7;
      f.ondas = ondasDe(300, static_cast<int>(i));
      f.hotCues = {{1, 120, "Intro"}, {2, 30000, "Subida"}, {3, 61000, "Drop"}, {4, 120000, "Break"}};
      f.memoria = {{120}};
      f.cuesAuto = true;
      b.guardar(f);
      if (i % 200 == 199) b.esperarGravacoes();  // a few hundred details waiting at most
    }
    b.esperarGravacoes();
  }
  return (*p)();
}

// Opening the store (with its sweep of the copies' folder) and restoring every record.
void BM_restaurar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path& pasta = colecao(n);
  double emMemoria = 0;
  for (auto _ : state) {
    const double antes = alocado();
    LacoManual laco;
    Biblioteca b(laco, pasta);
    if (b.restaurar() != n || !b.ocioso()) state.SkipWithError("a coleção não voltou inteira");
    benchmark::DoNotOptimize(b.faixas().data());
    emMemoria = alocado() - antes;
  }
  state.counters["registros"] = n;
  state.counters["por_registro_us"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_por_registro"] = emMemoria / n;
  state.counters["MiB_em_memoria"] = emMemoria / (1024.0 * 1024.0);
}
BENCHMARK(BM_restaurar)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One track's whole waveforms read back from the store, as a deck loads it or an export writes it.
void BM_ondasCompletas(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  LacoManual laco;
  Biblioteca b(laco, colecao(n));
  b.restaurar();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& f = *b.faixas()[(i * 7919) % b.faixas().size()];  // spread over the file
    ++i;
    const auto o = b.ondasCompletas(f);
    if (!o || o->detalhe.h.size() != 45000) {
      state.SkipWithError("faltou a onda");
      break;
    }
    benchmark::DoNotOptimize(o->cor.data());
  }
}
BENCHMARK(BM_ondasCompletas)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Importing files of the DJ's disk: the key, the record, SHA-256 and the durable copy.
void BM_adicionar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto tamanho = static_cast<std::size_t>(state.range(1));
  Pasta musicas;
  {
    std::vector<char> bytes(tamanho);
    for (int i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((i * 131 + k * 7) & 0xff);
      std::memcpy(bytes.data(), &i, sizeof i);  // every file different, so none is stored only once
      std::ofstream(musicas() / ("Artista - Faixa " + std::to_string(i) + ".mp3"), std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  std::vector<fs::path> caminhos;
  for (const auto& e : fs::directory_iterator(musicas())) caminhos.push_back(e.path());
  for (auto _ : state) {
    state.PauseTiming();
    auto dados = std::make_unique<Pasta>();
    {
      LacoManual laco;
      auto b = std::make_unique<Biblioteca>(laco, (*dados)());
      state.ResumeTiming();
      std::vector<ArquivoDeAudio> arquivos;
      for (const auto& c : caminhos) arquivos.push_back(arquivoDoDisco(c));
      if (b->adicionar(std::move(arquivos)).size() != static_cast<std::size_t>(n))
        state.SkipWithError("faltou arquivo");
      b->esperarGravacoes();
      state.PauseTiming();
      b.reset();
    }
    dados.reset();
    state.ResumeTiming();
  }
  state.counters["por_arquivo_us"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_por_arquivo"] = static_cast<double>(tamanho);
  state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(tamanho));
}
BENCHMARK(BM_adicionar)->Args({1000, 64 * 1024})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace k7
