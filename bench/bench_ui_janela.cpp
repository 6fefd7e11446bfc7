// One display frame of the whole window with both decks playing on the null device, at 1500 × 960
// and at the sizes of the common screens (1366 × 768, 1920 × 1080; a 4K screen is 1920 × 1080 at
// twice the pixels: run with QT_SCALE_FACTOR=2): the frame loop's work (both decks polled, both
// CDJ panels, the DJM panel, both strips) and then the repaint of what changed, as the event loop
// does it; the same with the whole window painted, the worst case (after an expose); and a
// resize: the panels' cached pictures made again at the new size and the window painted.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/janela/cabine.h"
#include "app/janela/janela.h"
#include "app/laco_qt.h"
#include "app/janela/tema.h"
#include "base/armazem.h"
#include "bench/aplicacao_qt.h"
#include "bench/cabine_comum.h"

namespace {

struct Cena {
  Cena(int largura = 1500, int altura = 960)
      : pasta(std::filesystem::temp_directory_path() / "k7dj-bench-janela"),
        laco(&despachante),
        armazem(pasta) {
    k7::tema::aplicar(k7::aplicacaoQt());
    k7::OpcoesSessao o;
    o.mudo = true;
    s = std::make_unique<k7::Sessao>(laco, armazem, std::move(o));
    j = std::make_unique<k7::JanelaPrincipal>();
    c = new k7::Cabine(*s, *j, pasta);
    j->resize(largura, altura);
    j->show();
    int feitos = 0;
    auto i = s->carregou.on([&](const int&) { ++feitos; });
    s->carregar(1, k7::bancada::faixaDeTeste("Noite Quente", 220, 124, 120));
    s->carregar(2, k7::bancada::faixaDeTeste("Maré Alta", 330, 126, 120));
    while (feitos < 2) QApplication::processEvents(QEventLoop::AllEvents, 10);
    s->deckA().setKeylock(true);
    s->deckA().play();
    s->deckB().play();
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < fim) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ~Cena() {
    j.reset();
    s.reset();
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
  }
  std::filesystem::path pasta;
  QObject despachante;
  k7::LacoQt laco;
  k7::Armazem armazem;
  std::unique_ptr<k7::Sessao> s;
  std::unique_ptr<k7::JanelaPrincipal> j;
  k7::Cabine* c = nullptr;
};

// Frames come 16.7 ms apart, so every frame sees the decks moved on.
void esperarQuadro(benchmark::State& st) {
  st.PauseTiming();
  std::this_thread::sleep_for(std::chrono::microseconds(16667));
  st.ResumeTiming();
}

void BM_JanelaUmQuadro(benchmark::State& st) {
  Cena cena(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  st.counters["escala"] = cena.j->areaDaCabine()->escala();
  st.counters["dpr"] = cena.j->devicePixelRatioF();
  for (auto _ : st) {
    esperarQuadro(st);
    cena.c->quadro();
    // What the event loop does next: paint the regions the frame marked.
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
}
BENCHMARK(BM_JanelaUmQuadro)
    ->Args({1500, 960})
    ->Args({1366, 768})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

void BM_JanelaInteiraPintada(benchmark::State& st) {
  Cena cena;
  QImage alvo(1500, 960, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    esperarQuadro(st);
    cena.c->quadro();
    cena.j->render(&alvo);
  }
}
BENCHMARK(BM_JanelaInteiraPintada)->Unit(benchmark::kMillisecond)->Iterations(200);

// The window resized by a few pixels each time, so every panel makes its pictures again, then
// painted as the event loop does it after the resize.
void BM_JanelaRedimensionada(benchmark::State& st) {
  Cena cena(1920, 1080);
  int n = 0;
  for (auto _ : st) {
    const int d = (++n % 2) * 8;
    cena.j->resize(1920 - d, 1080 - d);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    cena.c->quadro();
    cena.j->repaint();
  }
  st.counters["escala"] = cena.j->areaDaCabine()->escala();
  st.counters["dpr"] = cena.j->devicePixelRatioF();
}
BENCHMARK(BM_JanelaRedimensionada)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
