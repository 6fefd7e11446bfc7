// Cost of the drive command per file of an export: the small analysis files dominate the
// call count, the audio files the bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/aleatorio.h"
#include "base/laco_manual.h"
#include "dj/exportacao/gravacao.h"
#include "native/pendrive.h"

namespace {

// A scratch stick folder with the drive commands bound on a bridge.
struct Alvo {
  std::filesystem::path raiz;
  k7::LacoManual laco;
  k7::Ponte ponte{laco};
  k7::Pendrive pendrive;
  Alvo() {
    raiz = std::filesystem::temp_directory_path() / ("k7dj-bench-" + k7::sufixoAleatorio());
    std::filesystem::create_directories(raiz);
    pendrive.registrar(ponte);
  }
  ~Alvo() { std::filesystem::remove_all(raiz); }
};

void gravar(benchmark::State& st) {
  Alvo alvo;
  auto& ponte = alvo.ponte;
  const k7::Bytes corpo(static_cast<std::size_t>(st.range(0)), 0x5a);
  long i = 0;
  for (auto _ : st) {
    // A new folder every 64 files, as the analysis folders of an export spread out.
    const std::string caminho =
        "/PIONEER/USBANLZ/P" + std::to_string(i / 64) + "/" + std::to_string(i) + "/ANLZ0000.DAT";
    auto r = ponte.invoke("pendrive_gravar", corpo, {{"raiz", alvo.raiz.string()}, {"caminho", caminho}});
    if (!r.ok()) st.SkipWithError(r.erro().c_str());
    ++i;
  }
  st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(gravar)->Arg(5 << 10)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);

void lerExportPdb(benchmark::State& st) {
  Alvo alvo;
  auto& ponte = alvo.ponte;
  ponte.invoke("pendrive_gravar", k7::Bytes(static_cast<std::size_t>(st.range(0)), 1),
               {{"raiz", alvo.raiz.string()}, {"caminho", "/PIONEER/rekordbox/export.pdb"}});
  for (auto _ : st) {
    auto r = ponte.invoke("pendrive_ler", {{"raiz", alvo.raiz.string()}, {"caminho", "/PIONEER/rekordbox/export.pdb"}});
    benchmark::DoNotOptimize(r.dados().data());
  }
  st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(lerExportPdb)->Arg(3 << 20)->Unit(benchmark::kMicrosecond);

// A whole staged export of 200 tracks over a previous one (601 files: two analysis files and
// 64 KiB of audio per track, and the database): written, the previous one backed up, renamed.
// `janela_ms` is the time from the first rename to the last, the only moment a kill would leave
// a mixed stick.
void exportEmEtapas(benchmark::State& st) {
  Alvo alvo;
  std::vector<k7::FaixaDoPendrive> faixas;
  for (int i = 0; i < st.range(0); ++i) {
    k7::FaixaDoPendrive f;
    f.arquivo = "Artist - Song " + std::to_string(i) + ".mp3";
    f.artista = "Artist";
    f.bpm = 120;
    f.duracao = 300;
    f.bytes = std::vector<std::uint8_t>(64 << 10, static_cast<std::uint8_t>(i));
    faixas.push_back(std::move(f));
  }
  const k7::MapaDoPendrive mapa = k7::montarPendrive(faixas);
  std::vector<double> janelas;
  k7::OpcoesDaGravacao o;
  o.copiasGuardadas = 1;
  for (auto _ : st) {
    const auto r = k7::gravarPendrive(alvo.raiz, mapa, o);
    if (!r.ok()) st.SkipWithError(r.erro.c_str());
    janelas.push_back(r.msRenomeando);
  }
  std::sort(janelas.begin(), janelas.end());
  st.counters["janela_ms"] = janelas[janelas.size() / 2];
  st.counters["janela_max_ms"] = janelas.back();
  st.counters["arquivos"] = static_cast<double>(mapa.size());
}
BENCHMARK(exportEmEtapas)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
