// The export panel writing 200 analysed tracks to a folder on the local disk, as a DJ starts it:
// files written a second, and the worst frame of the UI thread meanwhile (its event loop, then
// the panel and the browser painted, every 16 ms) while the writing runs on its own thread.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <thread>
#include <ctime>

#include "aplicacao_qt.h"
#include "app/laco_qt.h"
#include "app/janela/lista.h"
#include "app/janela/painel_exportar.h"
#include "corpus_analise.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

// 200 tracks of 20 s from the analysis corpus's patterns, written once to the temporary folder.
const std::vector<fs::path>& duzentas() {
  static const std::vector<fs::path> arquivos = [] {
    const fs::path pasta = fs::temp_directory_path() / "k7dj-bench-exportar";
    fs::create_directories(pasta);
    const auto modelos = corpus::faixas();
    std::vector<fs::path> r;
    for (std::size_t i = 0; i < 200; ++i) {
      const auto& m = modelos[i % modelos.size()];
      const fs::path p = pasta / ("Artista " + std::to_string(i % 37) + " - " + m.nome + " " + std::to_string(i) + ".wav");
      r.push_back(p);
      if (!fs::exists(p)) corpus::gravarWav(p, corpus::sintetizar(m, 20));
    }
    return r;
  }();
  return arquivos;
}

// The UI thread's own CPU: on a machine busy with other work a frame's wall time also holds
// the time the thread waited for a core.
double cpuDaThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void pintar(QWidget& w, QImage& img) {
  QPainter p(&img);
  w.render(&p);
}

void BM_exportar200PeloPainel(benchmark::State& st) {
  aplicacaoQt();
  const auto& arquivos = duzentas();
  QObject despachante;
  LacoQt laco(&despachante);
  Biblioteca bib(laco, std::nullopt);
  importar(bib, arquivos);
  while (!bib.ocioso()) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  PainelExportar painel(bib);
  painel.resize(420, 900);
  LigacaoDaLista ligacao;
  Navegador nav(bib, ligacao);
  nav.resize(1500, 500);
  QImage imPainel(painel.size(), QImage::Format_ARGB32_Premultiplied), imNav(nav.size(), QImage::Format_ARGB32_Premultiplied);
  const fs::path pendrive = fs::temp_directory_path() / "k7dj-bench-pendrive";
  painel.escolherPasta = [&] { return pendrive.string(); };
  painel.hoje = [] { return std::string("2026-12-14"); };
  // The first paint of a widget lays out its texts; a window open before the export has done it.
  pintar(painel, imPainel);
  pintar(nav, imNav);

  double piorQuadroMs = 0, piorQuadroCpuMs = 0, segundos = 0;
  std::size_t arquivosGravados = 0;
  for (auto _ : st) {
    st.PauseTiming();
    fs::remove_all(pendrive);
    fs::create_directories(pendrive);
    st.ResumeTiming();
    const auto t0 = Relogio::now();
    if (!painel.exportar()) {
      st.SkipWithError("o painel recusou exportar");
      return;
    }
    while (painel.exportando()) {
      const auto q0 = Relogio::now();
      const double c0 = cpuDaThreadMs();
      QApplication::processEvents();
      pintar(painel, imPainel);
      pintar(nav, imNav);
      piorQuadroMs = std::max(piorQuadroMs, std::chrono::duration<double, std::milli>(Relogio::now() - q0).count());
      piorQuadroCpuMs = std::max(piorQuadroCpuMs, cpuDaThreadMs() - c0);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    QApplication::processEvents();
    segundos += std::chrono::duration<double>(Relogio::now() - t0).count();
    arquivosGravados = 0;
    for (const auto& e : fs::recursive_directory_iterator(pendrive))
      if (e.is_regular_file()) ++arquivosGravados;
  }
  st.counters["arquivos"] = static_cast<double>(arquivosGravados);
  st.counters["arquivos_por_segundo"] = static_cast<double>(arquivosGravados) * static_cast<double>(st.iterations()) / segundos;
  st.counters["pior_quadro_ms"] = piorQuadroMs;
  st.counters["pior_quadro_cpu_ms"] = piorQuadroCpuMs;
  const auto& m = painel.mensagens();
  if (m.empty() || m.back().rfind("Pendrive pronto.", 0) != 0) st.SkipWithError("a exportação não terminou bem");
  fs::remove_all(pendrive);
}
BENCHMARK(BM_exportar200PeloPainel)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace k7
