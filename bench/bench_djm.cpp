// The whole DJM panel graph rendered offline: four channel strips with their colour units, the
// beat insert with every motor, the master with its meters and limiter, the headphone matrix,
// and two decks playing looped stereo buffers on channels 1 and 2. The output has four channels
// as on a controller's sound card: master on 1-2, headphones on 3-4. The same graph and state,
// for the browser, is in tools/webaudio/djm.js (tools/webaudio/gerar.py --bancada-djm times it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "audio/nos.h"
#include "escola/djm900/djm900.h"

namespace {

using namespace k7;

// 0.3 of noise and 0.3 of a 110 Hz sine, stereo, 4 s.
std::shared_ptr<AudioBuffer> faixa(std::uint32_t semente) {
  const std::size_t n = 44100 * 4;
  auto b = std::make_shared<AudioBuffer>();
  for (int c = 0; c < 2; ++c) {
    std::uint32_t x = semente + c;
    std::vector<float> d(n);
    for (std::size_t i = 0; i < n; ++i) {
      x = x * 1664525u + 1013904223u;
      d[i] = 0.3f * static_cast<float>(x / 4294967296.0 * 2 - 1) +
             0.3f * static_cast<float>(std::sin(2 * M_PI * 110 * static_cast<double>(i) / 44100));
    }
    b->canais.push_back(std::move(d));
  }
  return b;
}

struct Mesa {
  Contexto ctx{4};
  std::unique_ptr<DJM900> djm;

  explicit Mesa(bool efeitos) {
    auto& master = ctx.createGain();
    auto& fone = ctx.createGain();
    auto &splitM = ctx.createChannelSplitter(2), &splitF = ctx.createChannelSplitter(2);
    auto& saida = ctx.createChannelMerger(4);
    master.connect(splitM);
    fone.connect(splitF);
    splitM.connect(saida, 0, 0);
    splitM.connect(saida, 1, 1);
    splitF.connect(saida, 0, 2);
    splitF.connect(saida, 1, 3);
    ctx.destination().channelCount(4);
    ctx.destination().channelInterpretation(ChannelInterpretation::discrete);
    saida.connect(ctx.destination());

    OpcoesDJM o;
    o.ctx = &ctx;
    o.saida = &master;
    o.fone = &fone;
    o.fase = 99;
    for (int k = 0; k < 2; ++k) {
      auto& s = ctx.createBufferSource();
      s.buffer(faixa(100 + 100 * k));
      s.loop(true);
      s.start(0);
      o.entradas[k] = &s;
    }
    std::vector<Valor> faders(4, Valor(0.0));
    faders[0] = faders[1] = Valor(0.85);
    o.inicial.emplace_back("fader", std::move(faders));
    o.inicial.emplace_back("corfx", Valor("filter"));
    o.bpmDe = [](std::string_view) { return 124.0; };
    djm = std::make_unique<DJM900>(std::move(o));
    if (efeitos) {
      // FILTER turned on deck A (a lowpass), ECHO at 1 beat on the master.
      djm->definir("cor", 0.3, 1);
      djm->definir("fxon", true);
    }
  }
};

double cpuAgora() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One iteration renders one second of audio, after three seconds of warm-up; the panel's frame
// update runs every 5 quanta (about 60 frames a second), as in the program.
void djm(benchmark::State& st) {
  Mesa m(st.range(0) != 0);
  std::vector<std::vector<float>> b(4, std::vector<float>(5 * QUANTUM));
  std::vector<float*> p;
  for (auto& c : b) p.push_back(c.data());
  const int blocos = 44100 / (5 * QUANTUM) + 1;  // 69 frames: a little over a second
  auto segundo = [&] {
    for (int i = 0; i < blocos; ++i) {
      m.ctx.renderizar(p, 5 * QUANTUM);
      m.djm->desenhar();
    }
  };
  for (int i = 0; i < 3; ++i) segundo();
  double parede = 0, cpu = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuAgora();
    segundo();
    cpu += cpuAgora() - c0;
    parede += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(b[0][100]);
  }
  const double audio = static_cast<double>(st.iterations()) * blocos * 5 * QUANTUM / 44100.0;
  const double quanta = audio * 44100.0 / QUANTUM;
  // The real-time budget of one 128-frame quantum is 2902 us.
  st.counters["us_por_quantum"] = parede / quanta * 1e6;
  st.counters["us_cpu_por_quantum"] = cpu / quanta * 1e6;
  st.counters["audio_por_cpu_s"] = audio / cpu;
  st.counters["vezes_tempo_real"] = audio / parede;
}

BENCHMARK(djm)->Arg(1)->ArgName("efeitos")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(djm)->Arg(0)->ArgName("efeitos")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
