// Playlists in a large collection: 100 000 stored tracks with 500 playlists holding 50 000
// entries (the store made once from colecao_de_bench.h's collection and kept in the temporary
// folder): opening a playlist (its entries made into the records the list shows), adding 100
// tracks to one (the change and its transaction reaching the disk), and what reading the
// playlists adds to the restore at start; and the stick's database with 50 000 entries in 300
// playlists, whole and its playlist tables alone.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "colecao_de_bench.h"
#include "dj/colecao/armazenamento.h"
#include "dj/colecao/biblioteca.h"
#include "dj/exportacao/montagem_do_pendrive.h"
#include "dj/exportacao/pdb.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

constexpr int FAIXAS = 100000, PLAYLISTS = 500, ENTRADAS = 50000;

// A copy of the 100 000-track store with the playlists added, kept between runs.
fs::path colecaoComPlaylists() {
  const fs::path pasta = fs::temp_directory_path() / "k7dj-bench-colecao-100000-playlists";
  if (!fs::exists(pasta / "pronta")) {
    fs::remove_all(pasta);
    fs::copy(bench::colecaoGuardada(FAIXAS), pasta, fs::copy_options::recursive);
    fs::remove(pasta / "pronta");
    bench::fazerPlaylists(pasta, PLAYLISTS, ENTRADAS);
    std::ofstream(pasta / "pronta") << PLAYLISTS << '\n';
  }
  return pasta;
}

// The collection restored once for the benchmarks that work on it.
struct Aberta {
  LacoManual laco;
  Biblioteca b{laco, colecaoComPlaylists()};
  Aberta() { b.restaurar(); }
};
Aberta& aberta() {
  static Aberta a;
  return a;
}

std::int64_t umaPlaylist(const Biblioteca& b, int k) {
  int vistas = 0;
  for (const auto& n : b.arvoreDePlaylists())
    if (!n.pasta && vistas++ == k) return n.id;
  return 0;
}

void BM_abrirPlaylist(benchmark::State& state) {
  Biblioteca& b = aberta().b;
  int k = 0;
  std::size_t linhas = 0;
  for (auto _ : state) {
    const auto faixas = b.faixasDaPlaylist(umaPlaylist(b, k++ % PLAYLISTS));
    linhas += faixas.size();
    benchmark::DoNotOptimize(faixas.data());
  }
  state.counters["linhas"] = static_cast<double>(linhas) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_abrirPlaylist)->Unit(benchmark::kMicrosecond);

// The call on the UI thread and the wait for its transaction, flushed to the disk.
void BM_adicionar100(benchmark::State& state) {
  Biblioteca& b = aberta().b;
  const auto id = *b.criarPlaylist(0, "Bench");
  std::vector<std::string> chaves;
  for (int i = 0; i < 100; ++i) chaves.push_back(b.faixas()[static_cast<std::size_t>(i * 997 % FAIXAS)]->chave);
  b.esperarGravacoes();
  double ui = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b.adicionarAPlaylist(id, chaves);
    ui += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    b.esperarGravacoes();
    state.PauseTiming();
    b.tirarDaPlaylist(id, [] {
      std::vector<int> v(100);
      for (int i = 0; i < 100; ++i) v[static_cast<std::size_t>(i)] = i;
      return v;
    }());
    b.esperarGravacoes();
    state.ResumeTiming();
  }
  state.counters["ms_na_thread_da_ui"] = ui / static_cast<double>(state.iterations());
  b.apagarPlaylist(id);
  b.esperarGravacoes();
}
BENCHMARK(BM_adicionar100)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// What the playlists add to the restore: their two tables read and the tree built.
void BM_lerPlaylistsAoAbrir(benchmark::State& state) {
  colecao::Armazenamento cofre(colecaoComPlaylists());
  std::size_t entradas = 0;
  for (auto _ : state) {
    auto pl = cofre.lerPlaylists();
    Playlists p;
    entradas = 0;
    for (const auto& [_, v] : pl.entradas) entradas += v.size();
    p.carregar(std::move(pl.nos), std::move(pl.entradas));
    benchmark::DoNotOptimize(p.arvore().data());
  }
  state.counters["entradas"] = static_cast<double>(entradas);
}
BENCHMARK(BM_lerPlaylistsAoAbrir)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole restore of the store with the playlists, and (range 0) of the same tracks without.
void BM_restaurar(benchmark::State& state) {
  const fs::path pasta = state.range(0) ? colecaoComPlaylists() : bench::colecaoGuardada(FAIXAS);
  for (auto _ : state) {
    LacoManual laco;
    Biblioteca b(laco, pasta);
    if (b.restaurar() != FAIXAS) state.SkipWithError("a coleção não voltou inteira");
    benchmark::DoNotOptimize(b.arvoreDePlaylists().data());
  }
}
BENCHMARK(BM_restaurar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// export.pdb of 10 000 tracks with 50 000 entries in 300 playlists under 30 folders; range 0:
// the same tracks in one playlist of 10 000 entries, as before the tree.
DescricaoPdb exportComArvore(bool arvore) {
  constexpr std::uint32_t N = 10000;
  DescricaoPdb d;
  for (std::uint32_t i = 1; i <= N; ++i) {
    FaixaPdb f;
    f.id = i;
    f.title = "Faixa " + std::to_string(i);
    f.artistId = 1;
    f.filename = "f" + std::to_string(i) + ".mp3";
    f.filePath = "/Contents/A/" + f.filename;
    f.analyzePath = "/PIONEER/USBANLZ/P000/00000001/ANLZ0000.DAT";
    d.tracks.push_back(std::move(f));
  }
  d.artists = {{1, "Artista"}};
  if (!arvore) {
    d.playlists = {{1, "K7 DJ", 0, 0, false}};
    for (std::uint32_t i = 1; i <= N; ++i) d.entries.push_back({i, i, 1});
    return d;
  }
  std::vector<NoDoPendrive> nos;
  std::mt19937 rng(3);
  for (int p = 0; p < 30; ++p) {
    NoDoPendrive pasta{"Pasta " + std::to_string(p), true, {}, {}};
    for (int k = 0; k < 10; ++k) {
      NoDoPendrive pl{"Playlist " + std::to_string(p * 10 + k), false, {}, {}};
      const int n = 50000 / 300 + (p * 10 + k < 50000 % 300 ? 1 : 0);
      for (int e = 0; e < n; ++e) pl.faixas.push_back(rng() % N);
      pasta.filhos.push_back(std::move(pl));
    }
    nos.push_back(std::move(pasta));
  }
  linhasDaArvore(nos, N, d.playlists, d.entries);
  return d;
}

void BM_montarPdb(benchmark::State& state) {
  const DescricaoPdb d = exportComArvore(state.range(0) != 0);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = montarPdb(d).size();
  state.counters["entradas"] = static_cast<double>(d.entries.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_montarPdb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The playlist part alone: the tree made into rows and those two tables written.
void BM_montarPdbSoPlaylists(benchmark::State& state) {
  DescricaoPdb d = exportComArvore(true);
  DescricaoPdb so;
  so.playlists = d.playlists;
  so.entries = d.entries;
  for (auto _ : state) benchmark::DoNotOptimize(montarPdb(so).data());
  state.counters["entradas"] = static_cast<double>(so.entries.size());
}
BENCHMARK(BM_montarPdbSoPlaylists)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace k7
