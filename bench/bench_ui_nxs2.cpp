// One display frame of the two CDJ panels at 486 × 626 on the raster engine: each panel's
// per-frame state and its painting (cached body, lights, display, waveform, jog wheel) into
// a QImage, with both decks playing loaded tracks.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "base/laco_manual.h"
#include "bench/aplicacao_qt.h"
#include "engine/deck.h"
#include "escola/nxs2/nxs2.h"
#include "escola/nxs2/ui/painel_nxs2.h"

namespace {

void carregar(k7::Deck& d, double bpm, std::uint32_t semente) {
  constexpr double SR = 44100, SEG = 30;
  const auto n = static_cast<std::size_t>(SR * SEG);
  std::vector<float> x(n);
  for (auto& v : x) {
    semente = semente * 1664525u + 1013904223u;
    v = static_cast<float>(semente >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }
  k7::Track t;
  t.name = "Uma faixa de nome comprido o bastante para ser cortada";
  t.bpm = bpm;
  t.analyzed = true;
  t.frames = static_cast<std::int64_t>(n);
  t.duration = SEG;
  for (int i = 0; i < static_cast<int>(SEG * bpm / 60 * 16); ++i)
    t.peaks.push_back(static_cast<float>(0.5 + 0.5 * std::sin(i * 0.37)));
  d.load(std::move(t), {x, x});
}

void BM_DoisCdjsUmQuadro(benchmark::State& st) {
  k7::aplicacaoQt();
  k7::Contexto ctx;
  k7::LacoManual laco;
  k7::Deck a(ctx, laco, 'A'), b(ctx, laco, 'B');
  carregar(a, 124, 1);
  carregar(b, 128, 2);
  a.play();
  b.play();
  ctx.renderizar(44100 * 3 / 2);
  a.poll();
  b.poll();
  k7::NXS2 na(a, laco, {.nome = "CDJ 1 · sem faixa", .cor = "#2f6bff", .outro = &b});
  k7::NXS2 nb(b, laco, {.nome = "CDJ 2 · sem faixa", .cor = "#ff3b3b", .outro = &a});
  na.definirNome(a.track->name + " · 8A");
  nb.definirNome(b.track->name);
  na.clicar("mastertempo");
  k7::PainelNXS2 pa(na), pb(nb);
  pa.resize(486, 626);
  pb.resize(486, 626);
  QImage alvo(486 * 2 + 14, 626, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&alvo);  // the first frame builds the cached bodies
    pa.pintar(p);
    pb.pintar(p);
  }
  for (auto _ : st) {
    laco.avancar(1000.0 / 60);
    na.desenhar();
    nb.desenhar();
    QPainter p(&alvo);
    pa.pintar(p);
    p.translate(486 + 14, 0);
    pb.pintar(p);
  }
}
BENCHMARK(BM_DoisCdjsUmQuadro)->Unit(benchmark::kMillisecond);

}  // namespace
