// One display frame of the DJM panel at 600 px: the frame update (meters measured from the audio
// graph, lamps, screen) and the widget bringing its cached picture up to date. Two decks play a
// pulsing tone so the meters move from frame to frame; the audio between frames is rendered
// outside the timing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <memory>

#include "audio/nos.h"
#include "base/laco_manual.h"
#include "bench/aplicacao_qt.h"
#include "escola/djm900/djm900.h"
#include "escola/djm900/ui/painel_djm.h"

namespace {

using namespace k7;

// A 110 Hz tone whose level swells and falls four times a second, stereo, 4 s.
std::shared_ptr<AudioBuffer> pulsando(double fase) {
  const std::size_t n = 44100 * 4;
  auto b = std::make_shared<AudioBuffer>();
  std::vector<float> d(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 44100;
    const double env = 0.05 + 0.9 * std::pow(0.5 + 0.5 * std::sin(2 * M_PI * 4 * t + fase), 3);
    d[i] = static_cast<float>(env * std::sin(2 * M_PI * 110 * t));
  }
  b->canais = {d, d};
  return b;
}

struct Cabine {
  LacoManual laco;
  Contexto ctx;
  std::unique_ptr<DJM900> djm;
  std::unique_ptr<PainelDJM> painel;
  std::vector<float> l = std::vector<float>(768), r = std::vector<float>(768);

  Cabine() {
    k7::aplicacaoQt();
    OpcoesDJM o;
    o.ctx = &ctx;
    o.saida = &ctx.destination();
    o.laco = &laco;
    o.fase = 99;
    for (int k = 0; k < 2; ++k) {
      auto& s = ctx.createBufferSource();
      s.buffer(pulsando(k * 1.3));
      s.loop(true);
      s.start(0);
      o.entradas[static_cast<std::size_t>(k)] = &s;
    }
    djm = std::make_unique<DJM900>(std::move(o));
    djm->definir("fader", 0.85, 1);
    djm->definir("fader", 0.85, 2);
    painel = std::make_unique<PainelDJM>(*djm, laco);
    painel->resize(600, painel->heightForWidth(600));
    painel->imagem();  // the static picture, built once at this size
  }
  // About one 60 Hz frame of audio.
  void audio() {
    float* p[] = {l.data(), r.data()};
    ctx.renderizar(p, l.size());
    laco.avancar(768 * 1000.0 / 44100);
  }
};

// desenhar + the widget's composition of what changed.
void BM_QuadroDJM(benchmark::State& state) {
  Cabine c;
  std::array<int, 6> antes{};
  int64_t mudaram = 0, quadros = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c.audio();
    antes = c.djm->quadro().segmentos;
    state.ResumeTiming();
    c.djm->desenhar();
    c.painel->compor();
    state.PauseTiming();
    mudaram += c.djm->quadro().segmentos != antes;
    ++quadros;
    state.ResumeTiming();
  }
  state.counters["quadros_com_medidor_novo"] =
      benchmark::Counter(static_cast<double>(mudaram) / static_cast<double>(std::max<int64_t>(1, quadros)));
}
BENCHMARK(BM_QuadroDJM)->Unit(benchmark::kMicrosecond);

// The same with the widget shown on the offscreen platform: Qt paints the changed region into the
// window's backing store.
void BM_QuadroDJMJanela(benchmark::State& state) {
  Cabine c;
  c.painel->show();
  QApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    c.audio();
    state.ResumeTiming();
    c.djm->desenhar();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_QuadroDJMJanela)->Unit(benchmark::kMicrosecond);

// For comparison: the whole picture redrawn, as after a resize.
void BM_QuadroDJMInteiro(benchmark::State& state) {
  Cabine c;
  int w = 600;
  for (auto _ : state) {
    w = w == 600 ? 601 : 600;
    c.painel->resize(w, c.painel->heightForWidth(w));
    c.painel->compor();
  }
}
BENCHMARK(BM_QuadroDJMInteiro)->Unit(benchmark::kMillisecond);

}  // namespace
