// The deck transport alone on one core: a stereo track played at +6 % with master tempo (WSOLA)
// and, for comparison, by plain cubic resampling at the same speed. The figure is seconds of
// output per CPU second. The track is 60 s of synthetic music (chords, kicks, noise), or the WAV
// named by K7_KEYLOCK_WAV, which is how tools/comparar_keylock.py runs the same file through
// rubberband and soundstretch.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "audio/decodificador.h"
#include "engine/deck_processor.h"

namespace {

constexpr double TAXA = 44100;
constexpr double RATE = 1.06;
constexpr int QUANTUM = 128;

std::vector<std::vector<float>> sintetico(double segundos) {
  const auto n = static_cast<std::size_t>(segundos * TAXA);
  std::vector<std::vector<float>> c(2, std::vector<float>(n));
  std::uint32_t semente = 12345;
  const double acorde[] = {220, 277.18, 329.63, 440};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = i / TAXA;
    double v = 0;
    for (double f : acorde) v += 0.08 * std::sin(2 * std::numbers::pi * f * t);
    const double batida = std::fmod(t, 0.5);  // 120 BPM
    v += 0.5 * std::sin(2 * std::numbers::pi * 55 * batida) * std::exp(-batida * 14);
    semente = semente * 1664525u + 1013904223u;
    const double ruido = (static_cast<double>(semente >> 8) / (1u << 23) - 1) * 0.05;
    c[0][i] = static_cast<float>(v + ruido);
    c[1][i] = static_cast<float>(v - ruido);
  }
  return c;
}

const std::vector<std::vector<float>>& faixa() {
  static const std::vector<std::vector<float>> canais = [] {
    if (const char* arquivo = std::getenv("K7_KEYLOCK_WAV")) {
      std::ifstream in(arquivo, std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return k7::decodificarAudio(bytes).canais;
    }
    return sintetico(60);
  }();
  return canais;
}

// Plays the whole track once per iteration, at RATE, as the audio thread would: one quantum at a
// time into the node's two output channels.
void tocar(benchmark::State& st, bool keylock) {
  const auto& canais = faixa();
  k7::DeckProcessorOptions o;
  o.chans = canais;
  o.keylock = keylock;
  o.rate = RATE;
  o.play = true;
  k7::DeckProcessor deck(std::move(o));
  const auto quanta = static_cast<std::size_t>(canais.front().size() / RATE / QUANTUM) - 1;
  std::vector<float> l(QUANTUM), r(QUANTUM);
  float* ponteiros[2] = {l.data(), r.data()};
  const k7::ProcessadorBase::Saida saida(ponteiros, 2);
  const std::span<const k7::ProcessadorBase::Saida> saidas(&saida, 1);
  for (auto _ : st) {
    k7::DeckMessage volta;
    volta.type = k7::DeckMessage::Type::jump;
    volta.pos = 0;
    volta.play = true;
    deck.onMessage(volta);
    for (std::size_t q = 0; q < quanta; ++q) deck.process(saidas, QUANTUM);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  const double segundos = static_cast<double>(quanta * QUANTUM) / TAXA;
  st.counters["x_tempo_real"] = benchmark::Counter(segundos * st.iterations(), benchmark::Counter::kIsRate);
}

void keylock(benchmark::State& st) {
  tocar(st, true);
}
void resample(benchmark::State& st) {
  tocar(st, false);
}
BENCHMARK(keylock)->Unit(benchmark::kMillisecond);
BENCHMARK(resample)->Unit(benchmark::kMillisecond);

}  // namespace
