// Cost of checking an update package before it is installed: a 16 MiB package, in memory and
// from disk, in the plain (Ed) and prehashed (ED) minisign forms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "native/minisign.h"
#include "tests/support/assinador_minisign.h"

namespace {

// 16 << 20 = 16777216 bytes.
constexpr std::size_t TAMANHO = 16u << 20;

// Holds the signer, its public key, the payload, one signature of each form, and a copy of the
// payload on disk, so every benchmark verifies the same bytes.
struct Pacote {
  k7::teste::AssinadorMinisign assinador;
  k7::ChaveMinisign chave;
  std::vector<std::uint8_t> dados;
  std::string ed, edPrehash;
  std::filesystem::path arquivo;

  // Seed 7 makes the payload the same on every run, using the low byte of each 64-bit draw. The
  // file is written from the same buffer, so the in-memory and on-disk checks cover identical
  // content.
  Pacote() : dados(TAMANHO) {
    std::mt19937_64 g(7);
    for (auto& b : dados) b = static_cast<std::uint8_t>(g());
    chave = k7::lerChavePublica(assinador.chavePublica());
    ed = assinador.assinar(dados, false);
    edPrehash = assinador.assinar(dados, true);
    arquivo =
        std::filesystem::temp_directory_path() / ("k7dj-bench-minisign-" + std::to_string(std::random_device{}()));
    std::ofstream(arquivo, std::ios::binary)
        .write(reinterpret_cast<const char*>(dados.data()), static_cast<std::streamsize>(dados.size()));
  }
  // The error_code overload of remove keeps the destructor from throwing if the file is already
  // gone.
  ~Pacote() {
    std::error_code ec;
    std::filesystem::remove(arquivo, ec);
  }
};

// The function-local static is built on the first call, which comes before any timed loop, and is
// shared by all four benchmarks. It is destroyed at exit, which removes the file.
Pacote& pacote() {
  static Pacote p;
  return p;
}

void BM_VerificarEdNaMemoria(benchmark::State& estado) {
  auto& p = pacote();
  // The verification result is discarded; only the time of the call counts.
  for (auto _ : estado) k7::verificar(p.chave, std::span<const std::uint8_t>(p.dados), p.ed);
  // Bytes processed is iterations times the package size, so the report shows throughput in bytes
  // per second.
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * static_cast<std::int64_t>(TAMANHO));
}

void BM_VerificarEDNaMemoria(benchmark::State& estado) {
  auto& p = pacote();
  for (auto _ : estado) k7::verificar(p.chave, std::span<const std::uint8_t>(p.dados), p.edPrehash);
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * static_cast<std::int64_t>(TAMANHO));
}

void BM_VerificarEdNoArquivo(benchmark::State& estado) {
  auto& p = pacote();
  for (auto _ : estado) k7::verificar(p.chave, p.arquivo, p.ed);
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * static_cast<std::int64_t>(TAMANHO));
}

void BM_VerificarEDNoArquivo(benchmark::State& estado) {
  auto& p = pacote();
  for (auto _ : estado) k7::verificar(p.chave, p.arquivo, p.edPrehash);
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * static_cast<std::int64_t>(TAMANHO));
}

}  // namespace

BENCHMARK(BM_VerificarEdNaMemoria)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerificarEDNaMemoria)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerificarEdNoArquivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerificarEDNoArquivo)->Unit(benchmark::kMillisecond);
