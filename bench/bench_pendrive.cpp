// Cost of the drive command per file of an export: the small analysis files dominate the
// call count, the audio files the bytes.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/aleatorio.h"
#include "base/laco_manual.h"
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

}  // namespace
