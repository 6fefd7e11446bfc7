// The collection's bookkeeping: opening and restoring a large stored collection, and importing
// files (hashing and copying their bytes into the store; the analysis is not part of it).

#include <benchmark/benchmark.h>
#ifdef __linux__
#include <malloc.h>
#include <sys/resource.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/laco_manual.h"
#include "dj/biblioteca.h"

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

// Resident memory now, from /proc (Linux).
// Bytes the allocator holds for the program now (glibc).
double alocado() {
#ifdef __linux__
  return static_cast<double>(mallinfo2().uordblks);
#else
  return 0;
#endif
}

double picoDeMemoriaMiB() {
#ifdef __linux__
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // Linux reports KiB
#else
  return 0;
#endif
}

// Waveforms of a track of this length, as the analysis makes them (150 detail points a second).
Ondas ondasDe(double segundos) {
  const auto n = static_cast<std::size_t>(segundos * 150);
  Ondas o;
  o.detalhe.h.assign(n, 17);
  o.detalhe.w.assign(n, 3);
  o.cor.assign(n, {3, 4, 5, 20});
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

// A stored collection of n analysed records, made once per size.
const fs::path& colecao(int n, double segundosDeOnda) {
  static std::map<std::pair<int, double>, std::unique_ptr<Pasta>> feitas;
  auto& p = feitas[{n, segundosDeOnda}];
  if (!p) {
    p = std::make_unique<Pasta>();
    LacoManual laco;
    Biblioteca b(laco, (*p)());
    std::vector<ArquivoDeAudio> arquivos;
    for (int i = 0; i < n; ++i) arquivos.push_back(naMemoria(i, 1024));
    const auto novas = b.adicionar(std::move(arquivos));
    const Ondas ondas = ondasDe(segundosDeOnda);
    for (const auto& f : novas) {
      f->estado = "pronta";
      f->bpm = 126.5;
      f->primeiroMs = 120;
      f->tom = Tom{"Am", 9, true, "8A", 0.4};
      f->duracao = 300;
      f->energia = 7;
      f->ondas = ondas;
      f->hotCues = {{1, 120, "Intro"}, {2, 30000, "Subida"}, {3, 61000, "Drop"}, {4, 120000, "Break"}};
      f->memoria = {{120}};
      f->cuesAuto = true;
      b.guardar(*f);
    }
    b.esperarGravacoes();
  }
  return (*p)();
}

// Opening the store (with its sweep of the copies' folder) and restoring every record.
void BM_restaurar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double onda = static_cast<double>(state.range(1));
  const fs::path& pasta = colecao(n, onda);
  double porRegistro = 0;
  for (auto _ : state) {
    const double antes = alocado();
    LacoManual laco;
    Biblioteca b(laco, pasta);
    if (b.restaurar() != n || !b.ocioso()) state.SkipWithError("a coleção não voltou inteira");
    benchmark::DoNotOptimize(b.faixas().data());
    porRegistro = (alocado() - antes) / n;
  }
  state.counters["registros"] = n;
  state.counters["bytes_por_registro"] = porRegistro;
  state.counters["pico_MiB"] = picoDeMemoriaMiB();
}
BENCHMARK(BM_restaurar)->Args({10000, 0})->Args({1000, 300})->Unit(benchmark::kMillisecond)->Iterations(3);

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
