// A CDJ stick of 2 000 tracks, written by this program's own export (5-minute waveforms, four
// hot cues and a memory cue each, 20 playlists), read back into an empty stored collection:
// the stick read whole, then the records and the tree in one transaction, up to the moment the
// store has them all. The analysis that follows is not counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/aleatorio.h"
#include "base/laco_manual.h"
#include "bench/colecao_de_bench.h"
#include "dj/exportacao/importacao_do_pendrive.h"
#include "dj/exportacao/montagem_do_pendrive.h"

namespace {

namespace fs = std::filesystem;

constexpr int FAIXAS = 2000;

// The stick, made once per run under the temporary folder.
const fs::path& pendrive() {
  static const fs::path raiz = [] {
    const fs::path r = fs::temp_directory_path() / ("k7dj-bench-importar-" + k7::sufixoAleatorio());
    std::vector<k7::FaixaDoPendrive> faixas;
    for (int i = 0; i < FAIXAS; ++i) {
      k7::FaixaDoPendrive f;
      f.arquivo = k7::bench::nomeDeFaixa(i);
      const auto traco = f.arquivo.find(" - ");
      f.artista = f.arquivo.substr(0, traco);
      f.titulo = f.arquivo.substr(traco + 3, f.arquivo.size() - traco - 7);
      f.album = "Álbum " + std::to_string(i % 300);
      f.genero = "House";
      f.estado = k7::EstadoFaixa::pronta;
      f.bpm = 118 + (i % 1200) / 100.0;
      f.primeiroMs = 120;
      f.duracao = 300;
      f.hotCues = {{1, 120, "Intro"}, {2, 30000, "Subida"}, {3, 61000, "Drop"}, {4, 120000, "Break"}};
      f.memoria = {{120}};
      f.ondas = k7::bench::ondasDe(300, i);
      f.bytes = std::vector<std::uint8_t>(1024, static_cast<std::uint8_t>(i));
      faixas.push_back(std::move(f));
    }
    k7::OpcoesDoPendrive o;
    std::vector<k7::NoDoPendrive> arvore;
    for (int p = 0; p < 20; ++p) {
      k7::NoDoPendrive n{"Playlist " + std::to_string(p + 1), false, {}, {}};
      for (int k = 0; k < 100; ++k) n.faixas.push_back(static_cast<std::size_t>((p * 97 + k * 13) % FAIXAS));
      arvore.push_back(std::move(n));
    }
    o.arvore = std::move(arvore);
    for (const auto& a : k7::montarPendrive(std::move(faixas), o)) {
      const fs::path p = r / a.caminho.substr(1);
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary)
          .write(reinterpret_cast<const char*>(a.bytes.data()), static_cast<std::streamsize>(a.bytes.size()));
    }
    return r;
  }();
  return raiz;
}

// The stick read whole: export.pdb and the 4 000 analysis files.
void lerPendrive(benchmark::State& st) {
  const fs::path& raiz = pendrive();
  for (auto _ : st) {
    const auto l = k7::lerPendrive(raiz);
    if (l.faixas.size() != FAIXAS || !l.problemas.empty()) st.SkipWithError("leitura incompleta");
    benchmark::DoNotOptimize(l.faixas.data());
  }
}
BENCHMARK(lerPendrive)->Unit(benchmark::kMillisecond)->Iterations(5);

// Into an empty stored collection, to the store's commit.
void importarNaColecao(benchmark::State& st) {
  const fs::path& raiz = pendrive();
  for (auto _ : st) {
    const fs::path dados = fs::temp_directory_path() / ("k7dj-bench-dados-" + k7::sufixoAleatorio());
    {
      k7::LacoManual laco;
      k7::Biblioteca b(laco, dados, 1);
      b.restaurar();
      const auto t0 = std::chrono::steady_clock::now();
      const auto r = k7::importarPendrive(b, {raiz, false, "2026-12-14"});
      b.esperarGravacoes();
      const auto t1 = std::chrono::steady_clock::now();
      st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
      if (r.relatorio.faixas != FAIXAS || r.relatorio.hotCues != 4 * FAIXAS) st.SkipWithError("importação incompleta");
    }
    fs::remove_all(dados);
  }
}
BENCHMARK(importarNaColecao)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
