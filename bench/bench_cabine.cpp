// The booth's audio and loading: the audio callback with the whole graph as the program builds it
// (two decks playing, keylock on one, a beat effect and a colour effect on), timed buffer by
// buffer for its percentiles against the 5 805 µs of a 256-frame buffer; and the time from asking
// for a load to the deck holding the track, for a 6-minute 320 kb/s MP3.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/resource.h>
#include <time.h>

#include "base/armazem.h"
#include "base/laco_manual.h"
#include "bench/cabine_comum.h"

namespace {

using Relogio = std::chrono::steady_clock;

// CPU time of the calling thread, µs: on a machine shared with other work, wall time also counts
// the moments the thread was not running at all.
double cpuDaThreadUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// CPU time of the whole process (every thread), ms.
double cpuDoProcessoMs() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(r.ru_utime) + ms(r.ru_stime);
}

double percentil(std::vector<double>& v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Base {
  Base() : pasta(std::filesystem::temp_directory_path() / "k7dj-bench-cabine"), armazem(pasta) {}
  ~Base() {
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
  }
  // Runs the UI thread's work until `pronto` holds.
  template <class F>
  void esperar(F pronto) {
    while (!pronto()) {
      if (laco.executarPendentes() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::filesystem::path pasta;
  k7::LacoManual laco;
  k7::Armazem armazem;
};

void BM_CallbackDeAudio(benchmark::State& st) {
  Base b;
  auto dev = std::make_unique<k7::bancada::DispositivoManual>();
  auto* d = dev.get();
  k7::OpcoesSessao o;
  o.dispositivo = std::move(dev);
  k7::Sessao s(b.laco, b.armazem, std::move(o));
  int feitos = 0;
  auto i = s.on<int>("carregou", [&](const int&) { ++feitos; });
  s.carregar(1, k7::bancada::faixaDeTeste("A", 220, 124, 240));
  s.carregar(2, k7::bancada::faixaDeTeste("B", 330, 126, 240));
  b.esperar([&] { return feitos == 2; });
  s.deckA().setTempo(3);
  s.deckA().setKeylock(true);
  s.deckA().play();
  s.deckB().play();
  s.djm().definir("cor", 0.25, 1);  // the "filter" colour effect on channel 1
  s.djm().definir("fxon", true);    // the beat effect (ECHO) on the master
  std::vector<float> buf(256 * 2);
  std::vector<double> us, cpu;
  us.reserve(40000);
  cpu.reserve(40000);
  for (auto _ : st) {
    const double c0 = cpuDaThreadUs();
    const auto t0 = Relogio::now();
    d->buffer(buf.data(), 256);
    const auto t1 = Relogio::now();
    cpu.push_back(cpuDaThreadUs() - c0);
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    // The UI thread's share: reports read and freed memory collected, as the frame loop does.
    if (us.size() % 8 == 0) {
      s.deckA().poll();
      s.deckB().poll();
      s.ctx().coletar();
      b.laco.executarPendentes();
    }
  }
  st.counters["p50_us"] = percentil(us, 0.5);
  st.counters["p99_us"] = percentil(us, 0.99);
  st.counters["p999_us"] = percentil(us, 0.999);
  st.counters["max_us"] = us.back();
  st.counters["cpu_p50_us"] = percentil(cpu, 0.5);
  st.counters["cpu_p999_us"] = percentil(cpu, 0.999);
  st.counters["cpu_max_us"] = cpu.back();
  st.counters["orcamento_us"] = 256.0 / 44100 * 1e6;
}
// 30 000 buffers: 174 s of audio, so the 99.9th percentile rests on 30 buffers.
BENCHMARK(BM_CallbackDeAudio)->Unit(benchmark::kMicrosecond)->Iterations(30000);

std::vector<std::uint8_t> mp3De6Minutos(const std::filesystem::path& pasta) {
  std::filesystem::create_directories(pasta);
  const auto arquivo = pasta / "seis.mp3";
  if (!std::filesystem::exists(arquivo)) {
    const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i \"sine=frequency=220:duration=360\" -f lavfi -i "
                            "\"anoisesrc=d=360:c=pink:a=0.2\" -filter_complex amix=inputs=2,aformat=channel_layouts=stereo "
                            "-ar 44100 -c:a libmp3lame -b:a 320k \"" +
                            arquivo.string() + "\"";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  std::ifstream in(arquivo, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_CarregarMp3De6Minutos(benchmark::State& st) {
  Base b;
  const auto bytes = mp3De6Minutos(std::filesystem::temp_directory_path() / "k7dj-bench-mp3");
  if (bytes.empty()) {
    st.SkipWithError("ffmpeg não gerou o MP3");
    return;
  }
  k7::OpcoesSessao o;
  o.mudo = true;
  k7::Sessao s(b.laco, b.armazem, std::move(o));
  auto f = std::make_shared<k7::Faixa>();
  f->titulo = "Seis minutos";
  f->bpm = 124;
  f->primeiroMs = 100;
  f->audio.ler = [&bytes] { return bytes; };
  int feitos = 0;
  auto i = s.on<int>("carregou", [&](const int&) { ++feitos; });
  double cpuMs = 0;
  for (auto _ : st) {
    const int antes = feitos;
    const double c0 = cpuDoProcessoMs();
    const auto t0 = Relogio::now();
    s.carregar(1, f);
    b.esperar([&] { return feitos > antes; });
    st.SetIterationTime(std::chrono::duration<double>(Relogio::now() - t0).count());
    cpuMs += cpuDoProcessoMs() - c0;
  }
  st.counters["bytes"] = static_cast<double>(bytes.size());
  // Every thread's CPU per load: the decode, the peaks, the hand-over (and the null device's
  // rendering, a few milliseconds a second).
  st.counters["cpu_processo_ms"] = cpuMs / static_cast<double>(st.iterations());
}
BENCHMARK(BM_CarregarMp3De6Minutos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

}  // namespace
