// Cost of the drive command per file of an export: the small analysis files dominate the
// call count, the audio files the bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/aleatorio.h"
#include "base/laco_manual.h"
#include "base/duravel.h"
#include "dj/exportacao/gravacao_no_pendrive.h"
#include "native/pendrive.h"

namespace {

// A scratch stick folder.
struct Alvo {
  std::filesystem::path raiz;
  explicit Alvo(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    raiz = base / ("k7dj-bench-" + k7::sufixoAleatorio());
    std::filesystem::create_directories(raiz);
  }
  ~Alvo() { std::filesystem::remove_all(raiz); }
};

// Drops the clean pages of every file under `pasta` from the cache (they must be written back
// first), so the next read of them waits for the device.
void foraDoCache([[maybe_unused]] const std::filesystem::path& pasta) {
#ifdef __linux__
  for (const auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
#endif
}

// One file written on the stick as a single write does it: the path checked, its folders made,
// written durably (temporary name, flushed to the device, renamed, the folder flushed).
void gravar(benchmark::State& st) {
  Alvo alvo;
  const std::vector<std::uint8_t> corpo(static_cast<std::size_t>(st.range(0)), 0x5a);
  long i = 0;
  for (auto _ : st) {
    // A new folder every 64 files, as the analysis folders of an export spread out.
    const std::string caminho =
        "/PIONEER/USBANLZ/P" + std::to_string(i / 64) + "/" + std::to_string(i) + "/ANLZ0000.DAT";
    const k7::AlvoOuErro a = k7::caminhoAlvo(alvo.raiz.string(), caminho);
    std::error_code ec;
    std::filesystem::create_directories(a.alvo.parent_path(), ec);
    if (!ec) ec = k7::gravarAtomico(a.alvo, corpo);
    if (ec) st.SkipWithError(k7::mensagemDoSistema(ec).c_str());
    ++i;
  }
  st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(gravar)->Arg(5 << 10)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);

void lerExportPdb(benchmark::State& st) {
  Alvo alvo;
  std::filesystem::create_directories(alvo.raiz / "PIONEER/rekordbox");
  if (k7::gravarAtomico(alvo.raiz / "PIONEER/rekordbox/export.pdb",
                        std::vector<std::uint8_t>(static_cast<std::size_t>(st.range(0)), 1)))
    st.SkipWithError("não gravou");
  for (auto _ : st) {
    auto b = k7::lerDoPendrive(alvo.raiz, "/PIONEER/rekordbox/export.pdb");
    benchmark::DoNotOptimize(b.data());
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


// A re-export as a sync: 200 tracks on the stick, 2 added, the 202 exported again; against a
// full export of the same 202 into an empty folder. Pairs on one run, their order alternating,
// so a busy disk weighs on both alike. Tracks of 4 minutes: `range(0)` MiB of audio copied from
// a file (hard links of one, so the sources stay in the cache as a collection's recent copies
// do), waveforms of 150 points a second as the analysis makes them. The sources live under
// TMPDIR; the stick and the empty folder under K7_PENDRIVE when it names a folder (a stick, or a
// file system of its own on a device as slow as one: bench/pendrive_lento), else beside them.
// The flush of the whole file system also waits for whatever else is being written there. Before
// each measured run the stick's pages leave the cache, as on a stick just plugged in, so what
// the re-export reads back comes from the device.
void reexportarComDuasNovas(benchmark::State& st) {
  namespace fs = std::filesystem;
  Alvo alvo;
  const fs::path fontes = alvo.raiz / "fontes";
  fs::create_directories(fontes);
  std::optional<Alvo> lento;
  if (const char* pasta = std::getenv("K7_PENDRIVE"); pasta && *pasta) lento.emplace(fs::path(pasta));
  const fs::path dispositivo = lento ? lento->raiz : alvo.raiz;
  const std::uint64_t tamanho = static_cast<std::uint64_t>(st.range(0)) << 20;
  {
    std::vector<std::uint8_t> bytes(tamanho);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 >> 3);
    std::FILE* f = std::fopen((fontes / "modelo.mp3").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const auto faixa = [&](int i) {
    k7::FaixaDoPendrive f;
    f.arquivo = "Artist " + std::to_string(i % 40) + " - Song " + std::to_string(i) + ".mp3";
    f.artista = "Artist " + std::to_string(i % 40);
    f.titulo = "Song " + std::to_string(i);
    f.bpm = 120 + i % 20;
    f.duracao = 240;
    f.hotCues = {{1, 500, "Intro"}, {2, 60000, "Drop"}};
    f.memoria = {{500}};
    k7::Ondas o;
    const std::size_t n = 150 * 240;
    o.detalhe.h.assign(n, 17);
    o.detalhe.w.assign(n, 3);
    o.cor.assign(n, {3, 4, 5, 20});
    o.prev400.h.assign(400, 20);
    o.prev400.w.assign(400, 4);
    o.prev100.h.assign(100, 9);
    o.prev1200 = std::vector<std::array<std::uint8_t, 6>>(1200, {4, 10, 10, 10, 10, 20});
    f.ondas = std::move(o);
    const fs::path p = fontes / (f.arquivo);
    if (!fs::exists(p)) fs::create_hard_link(fontes / "modelo.mp3", p);
    f.origem = k7::OrigemDoAudio{p, tamanho, {}};
    return f;
  };
  // `range(1)` 1: the new tracks come last, as the collection's own order (imports append)
  // puts them, and every track keeps its analysis folder. 0: they land among the others, as a
  // list sorted by artist would put them, and every track after the first new one moves.
  const bool noFim = st.range(1) != 0;
  st.SetLabel(noFim ? "no fim" : "no meio");
  const std::array<int, 2> novas = noFim ? std::array<int, 2>{200, 201} : std::array<int, 2>{57, 140};
  std::vector<k7::FaixaDoPendrive> duzentas, duzentasEDuas;
  for (int i = 0; i < 202; ++i) {
    if (i != novas[0] && i != novas[1]) duzentas.push_back(faixa(i));
    duzentasEDuas.push_back(faixa(i));
  }
  const k7::MapaDoPendrive antes = k7::montarPendrive(duzentas);
  const k7::MapaDoPendrive depois = k7::montarPendrive(duzentasEDuas);
  const fs::path stick = dispositivo / "stick";
  const fs::path vazio = dispositivo / "vazio";
  fs::create_directories(stick);
  k7::OpcoesDaGravacao o;
  o.copiasGuardadas = 1;
  if (auto r = k7::gravarPendrive(stick, antes, o); !r.ok()) {
    st.SkipWithError(r.erro.c_str());
    return;
  }

  std::vector<double> inteiro, incremental, razao;
  double bytesInteiro = 0, bytesIncremental = 0, bytesDaCopia = 0;
  const auto medir = [](auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : st) {
    // The stick as the last export of the 200 left it; an empty folder for the full export.
    st.PauseTiming();
    fs::remove_all(vazio);
    fs::create_directories(vazio);
    k7::gravarPendrive(stick, antes, o);
    for (int i : novas) fs::remove(stick / ("Contents/" + faixa(i).artista + "/" + faixa(i).arquivo));
    (void)k7::descarregarSistemaDeArquivos(stick);
    foraDoCache(stick);
    st.ResumeTiming();
    k7::ResultadoDaGravacao a, b;
    double ta = 0, tb = 0;
    if (inteiro.size() % 2 == 0) {
      ta = medir([&] { a = k7::gravarPendrive(vazio, depois, o); });
      tb = medir([&] { b = k7::gravarPendrive(stick, depois, o); });
    } else {
      tb = medir([&] { b = k7::gravarPendrive(stick, depois, o); });
      ta = medir([&] { a = k7::gravarPendrive(vazio, depois, o); });
    }
    if (!a.ok() || !b.ok() || b.musicasQueJaEstavam != 200) {
      st.SkipWithError((a.erro + " " + b.erro).c_str());
      return;
    }
    inteiro.push_back(ta);
    incremental.push_back(tb);
    razao.push_back(tb / ta);
    bytesInteiro = static_cast<double>(a.bytesGravados);
    bytesIncremental = static_cast<double>(b.bytesGravados);
    // The backup of the previous database and analysis files, written beside the map's files.
    bytesDaCopia = static_cast<double>(fs::file_size(stick / b.copia));
  }
  const auto mediana = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  st.counters["inteiro_s"] = mediana(inteiro);
  st.counters["incremental_s"] = mediana(incremental);
  st.counters["tempo_pct"] = 100 * mediana(razao);
  st.counters["tempo_pct_min"] = 100 * *std::min_element(razao.begin(), razao.end());
  st.counters["tempo_pct_max"] = 100 * *std::max_element(razao.begin(), razao.end());
  st.counters["inteiro_MB"] = bytesInteiro / 1e6;
  st.counters["incremental_MB"] = bytesIncremental / 1e6;
  st.counters["bytes_pct"] = 100 * bytesIncremental / bytesInteiro;
  st.counters["copia_MB"] = bytesDaCopia / 1e6;
  st.counters["bytes_com_copia_pct"] = 100 * (bytesIncremental + bytesDaCopia) / bytesInteiro;
}
BENCHMARK(reexportarComDuasNovas)->Args({10, 0})->Args({10, 1})->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
