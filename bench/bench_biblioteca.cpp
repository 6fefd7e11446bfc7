// The collection's bookkeeping: opening and restoring stored collections of 10 000 to 100 000
// analysed tracks (made once by colecao_de_bench.h and kept in the temporary folder), reading one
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
#include "colecao_de_bench.h"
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

// Opening the store (with its sweep of the copies' folder) and restoring every record.
void BM_restaurar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path pasta = bench::colecaoGuardada(n);
  double emMemoria = 0, rss = 0;
  for (auto _ : state) {
    const double antes = alocado();
    LacoManual laco;
    Biblioteca b(laco, pasta);
    if (b.restaurar() != n || !b.ocioso()) state.SkipWithError("a coleção não voltou inteira");
    benchmark::DoNotOptimize(b.faixas().data());
    emMemoria = alocado() - antes;
    rss = bench::residente();
  }
  state.counters["registros"] = n;
  state.counters["por_registro_us"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_por_registro"] = emMemoria / n;
  state.counters["MiB_em_memoria"] = emMemoria / (1024.0 * 1024.0);
  state.counters["MiB_residentes"] = rss;  // of the whole process: run one size per process
}
BENCHMARK(BM_restaurar)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// One track's whole waveforms read back from the store, as a deck loads it or an export writes it.
void BM_ondasCompletas(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Pasta pasta;
  bench::fazerColecao(pasta(), n, 300);
  LacoManual laco;
  Biblioteca b(laco, pasta());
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
BENCHMARK(BM_ondasCompletas)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
