// The whole analysis of a five-minute track, and each step alone for its share.
// x_tempo_real is seconds of audio analysed per CPU second.
#include <benchmark/benchmark.h>

#include "analysis/tempo.h"
#include "bench/corpus_analise.h"
#include "analysis/analise.h"

namespace {

// Five minutes of audio per iteration. contar multiplies this by the iteration count, so the
// counter reads as audio seconds per CPU second.
constexpr double SEGUNDOS = 300;

const std::vector<float>& faixa() {
  // Built on first call and shared by every benchmark, so the synthesis and quantizar16 stay out
  // of the timed loops.
  static const std::vector<float> x = [] {
    auto f = k7::corpus::faixas()[1];  // four on the floor with chords, about 125 BPM
    return k7::corpus::quantizar16(k7::corpus::sintetizar(f, SEGUNDOS));
  }();
  return x;
}

void contar(benchmark::State& st) {
  // kIsRate divides by the measured time: 10 iterations of 300 s taking 2 s give 1500.
  st.counters["x_tempo_real"] =
      benchmark::Counter(SEGUNDOS * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

void analisarFaixa(benchmark::State& st) {
  const auto& x = faixa();
  // DoNotOptimize keeps each result alive, so the compiler cannot drop the call as unused.
  for (auto _ : st) benchmark::DoNotOptimize(k7::analisarFaixa(x, k7::corpus::TAXA));
  contar(st);
}

void detectTempo(benchmark::State& st) {
  const auto& x = faixa();
  for (auto _ : st) benchmark::DoNotOptimize(k7::detectTempo(x, k7::corpus::TAXA));
  contar(st);
}

void detectarTomK7(benchmark::State& st) {
  const auto& x = faixa();
  for (auto _ : st) benchmark::DoNotOptimize(k7::detectarTomK7(x, k7::corpus::TAXA));
  contar(st);
}

void ondasCdj(benchmark::State& st) {
  const auto& x = faixa();
  for (auto _ : st) benchmark::DoNotOptimize(k7::ondasCdj(x, k7::corpus::TAXA));
  contar(st);
}

void energiaESecoes(benchmark::State& st) {
  const auto& x = faixa();
  for (auto _ : st) benchmark::DoNotOptimize(k7::energiaESecoes(x, k7::corpus::TAXA, 125.0, 120.0));
  contar(st);
}

}  // namespace

// All five run on the same samples, so each step's time compares directly with the whole analysis.
BENCHMARK(analisarFaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(detectTempo)->Unit(benchmark::kMillisecond);
BENCHMARK(detectarTomK7)->Unit(benchmark::kMillisecond);
BENCHMARK(ondasCdj)->Unit(benchmark::kMillisecond);
BENCHMARK(energiaESecoes)->Unit(benchmark::kMillisecond);
