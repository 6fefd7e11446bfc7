// export.pdb of large collections: 10 000 to 100 000 tracks in one playlist, built and read back as
// the export does it once per stick.
#include <benchmark/benchmark.h>

#include <string>

#include "dj/exportacao/pdb.h"

namespace {

// Artists number faixas / 4 + 1, so 10000 tracks give 2501.
k7::DescricaoPdb colecao(std::uint32_t faixas) {
  k7::DescricaoPdb d;
  const std::uint32_t artistas = faixas / 4 + 1;
  for (std::uint32_t a = 1; a <= artistas; ++a) d.artists.push_back({a, "Artista " + std::to_string(a)});
  // Keys 1 to 24 become 1A, 1B, ..., 12B: k = 3 gives (3 + 1) / 2 = 2 and, being odd, "A".
  for (std::uint32_t k = 1; k <= 24; ++k) d.keys.push_back({k, std::to_string((k + 1) / 2) + (k % 2 ? "A" : "B")});
  for (std::uint32_t i = 1; i <= faixas; ++i) {
    k7::FaixaPdb f;
    f.id = i;
    // i % artistas + 1 stays in 1..artistas, so every track points to an existing artist.
    f.artistId = i % artistas + 1;
    f.keyId = i % 24 + 1;
    f.title = "Faixa número " + std::to_string(i) + " (Extended Mix)";
    // bpm cycles through 120.00 to 129.99.
    f.bpm = 120 + (i % 1000) / 100.0;
    f.duration = 300 + i % 120;
    f.fileSize = 8000000 + i;
    f.filename = "Artista " + std::to_string(f.artistId) + " - Faixa " + std::to_string(i) + ".mp3";
    f.filePath = "/Contents/Artista " + std::to_string(f.artistId) + "/" + f.filename;
    f.analyzePath = "/PIONEER/USBANLZ/P000/" + std::to_string(10000000 + i) + "/ANLZ0000.DAT";
    f.dateAdded = f.analyzeDate = "2026-01-01";
    f.comment = "8A - Energia 7";
    d.tracks.push_back(std::move(f));
    // One entry per track, so the single playlist holds the whole collection.
    d.entries.push_back({i, i, 1});
  }
  d.playlists = {{1, "K7 DJ", 0, 0, false}};
  return d;
}

void montar(benchmark::State& st) {
  // The description is built outside the timed loop, so only montarPdb is measured.
  const auto d = colecao(static_cast<std::uint32_t>(st.range(0)));
  std::size_t tamanho = 0;
  for (auto _ : st) {
    auto b = k7::montarPdb(d);
    tamanho = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  st.counters["bytes_do_arquivo"] = static_cast<double>(tamanho);
  // The page count is the file size divided by k7::PAGINA, rounded down.
  st.counters["paginas"] = static_cast<double>(tamanho / k7::PAGINA);
}
BENCHMARK(montar)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void ler(benchmark::State& st) {
  // The file is built once before the loop, so only lerPdb is timed.
  const auto b = k7::montarPdb(colecao(static_cast<std::uint32_t>(st.range(0))));
  for (auto _ : st) {
    auto l = k7::lerPdb(b);
    // A read that returns a different track count marks the run as failed.
    if (l.faixas.size() != static_cast<std::size_t>(st.range(0))) st.SkipWithError("faixas perdidas");
    benchmark::DoNotOptimize(l.faixas.data());
  }
  st.counters["bytes_do_arquivo"] = static_cast<double>(b.size());
}
BENCHMARK(ler)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
