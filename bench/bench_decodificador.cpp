// Decoding a whole track held in memory, as the collection does before every analysis and a deck
// before every load: a five-minute 320 kb/s stereo MP3 of noise (a tone would make the decoder's
// work unrealistically light), at the context rate and at 48 kHz, which adds the resampler.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "audio/decodificador.h"
#include "base/aleatorio.h"

namespace {

constexpr double SEGUNDOS = 300;

// Made once per run with the system's ffmpeg.
const std::vector<std::uint8_t>& mp3(int taxa) {
  static std::map<int, std::vector<std::uint8_t>> feitos;
  auto it = feitos.find(taxa);
  if (it != feitos.end()) return it->second;
  const auto caminho = std::filesystem::temp_directory_path() /
                       ("k7dj-bench-" + k7::sufixoAleatorio() + "-" + std::to_string(taxa) + ".mp3");
  const std::string r = std::to_string(taxa), d = std::to_string(static_cast<int>(SEGUNDOS));
  const std::string comando = "ffmpeg -hide_banner -loglevel error -nostdin -y -filter_complex 'anoisesrc=d=" + d +
                              ":c=pink:r=" + r + ":a=0.2:s=1[a];anoisesrc=d=" + d + ":c=pink:r=" + r +
                              ":a=0.2:s=2[b];[a][b]amerge=inputs=2[s]' -map '[s]' -c:a libmp3lame -b:a 320k '" +
                              caminho.string() + "'";
  std::vector<std::uint8_t> bytes;
  if (std::system(comando.c_str()) == 0) {
    std::ifstream in(caminho, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(caminho);
  return feitos[taxa] = std::move(bytes);
}

void decodificarMp3(benchmark::State& st) {
  const auto& bytes = mp3(static_cast<int>(st.range(0)));
  if (bytes.empty()) {
    st.SkipWithError("ffmpeg não gerou o mp3");
    return;
  }
  for (auto _ : st) {
    auto audio = k7::decodificarAudio(bytes);
    benchmark::DoNotOptimize(audio.canais.data());
  }
  st.counters["audio_por_segundo"] =
      benchmark::Counter(SEGUNDOS * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(decodificarMp3)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// The analysis's input: the same file decoded straight to the mono mix.
void decodificarMp3EmMono(benchmark::State& st) {
  const auto& bytes = mp3(static_cast<int>(st.range(0)));
  if (bytes.empty()) {
    st.SkipWithError("ffmpeg não gerou o mp3");
    return;
  }
  for (auto _ : st) {
    auto mono = k7::decodificarMono(bytes);
    benchmark::DoNotOptimize(mono.amostras.data());
  }
  st.counters["audio_por_segundo"] =
      benchmark::Counter(SEGUNDOS * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(decodificarMp3EmMono)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// A deck's load: the same file decoded in as many pieces as the machine has cores (wall time,
// which is what a DJ waits; `partes` says how many pieces it took).
void decodificarMp3EmPartes(benchmark::State& st) {
  const auto& bytes = mp3(44100);
  if (bytes.empty()) {
    st.SkipWithError("ffmpeg não gerou o mp3");
    return;
  }
  const auto partes = static_cast<unsigned>(st.range(0));
  unsigned usadas = 0;
  for (auto _ : st) {
    auto audio = k7::decodificarAudioEmPartes(bytes, partes, k7::MAXIMO_DE_AMOSTRAS, &usadas);
    benchmark::DoNotOptimize(audio.canais.data());
  }
  st.counters["partes"] = usadas;
}
BENCHMARK(decodificarMp3EmPartes)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
