// The collection browser with 10 000 and 100 000 records: a keystroke in the search field (the
// rows worked out again and the table repainted), the mix order switched on, a page scrolled;
// opening a stored collection as the program does (the window's first paint, then the list
// shown); a playlist shown in the list; the analysis of 200 generated 60 s tracks on the pool
// against one worker, with the browser's frame time measured on the UI thread while the pool
// works; and eight 8-minute files imported from the disk and analysed by the window's collection
// (store, list repainted) against one `k7dj analisar` process, in alternating pairs, time and CPU
// of each.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "aplicacao_qt.h"
#include "colecao_de_bench.h"
#include "app/janela/lista.h"
#include "base/laco_manual.h"
#include "dj/colecao/trabalhador_analise.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

ArquivoDeAudio naMemoria(std::string nome) {
  ArquivoDeAudio a;
  a.nome = std::move(nome);
  a.tamanho = 4;
  a.ultimaModificacao = 1700000000000;
  a.ler = [] { return std::vector<std::uint8_t>{0, 0, 0, 0}; };
  return a;
}

struct Colecao {
  LacoManual laco;
  Biblioteca bib{laco, std::nullopt, 1};
  Biblioteca::Ref deckA;
  LigacaoDaLista ligacao() {
    LigacaoDaLista l;
    l.faixaNoDeck = [this](int d) { return d == 1 ? deckA : nullptr; };
    l.tocando = [](int d) { return d == 1; };
    l.ultimoCarregado = [] { return 1; };
    return l;
  }
  explicit Colecao(int n) {
    std::mt19937 rng(42);
    static const char* PALAVRAS[] = {"Night", "Love", "Deep", "House", "Sun", "Drive", "Echo", "Fire", "Blue", "Gold"};
    std::vector<ArquivoDeAudio> v;
    for (int i = 0; i < n; ++i)
      v.push_back(naMemoria(std::string("Artista ") + std::to_string(i % 700) + " - " + PALAVRAS[rng() % 10] + " " +
                            PALAVRAS[rng() % 10] + " " + std::to_string(i) + ".mp3"));
    bib.adicionar(std::move(v));
    for (const auto& f : bib.faixas()) {
      f->estado = EstadoFaixa::pronta;
      f->bpm = 118 + static_cast<double>(rng() % 1200) / 100;
      Tom t;
      t.camelot = std::to_string(1 + rng() % 12) + (rng() % 2 ? "A" : "B");
      t.nome = "Am";
      f->tom = t;
      f->energia = static_cast<int>(1 + rng() % 10);
      f->duracao = 180 + rng() % 240;
    }
    deckA = bib.faixas()[17];
  }
};

void pintar(Navegador& nav, QImage& img) {
  QPainter p(&img);
  nav.tabela().viewport()->render(&p);
}

void BM_buscaDigitada(benchmark::State& st) {
  aplicacaoQt();
  Colecao c(static_cast<int>(st.range(0)));
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1500, 600);
  QImage img(nav.tabela().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  int i = 0;
  for (auto _ : st) {
    nav.busca().setText(++i % 2 ? "nig" : "night");  // one keystroke more or less
    pintar(nav, img);
  }
  st.counters["linhas"] = nav.modelo().rowCount();
}
BENCHMARK(BM_buscaDigitada)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first keystroke after the collection came in, when every search key is still to be made.
void BM_primeiraBusca(benchmark::State& st) {
  aplicacaoQt();
  Colecao c(static_cast<int>(st.range(0)));
  QImage img(QSize(1500, 600), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    st.PauseTiming();
    auto nav = std::make_unique<Navegador>(c.bib, c.ligacao());
    nav->resize(1500, 600);
    st.ResumeTiming();
    nav->busca().setText(QString::fromUtf8("ação"));
    pintar(*nav, img);
    st.PauseTiming();
    nav.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_primeiraBusca)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ordemDeMix(benchmark::State& st) {
  aplicacaoQt();
  Colecao c(static_cast<int>(st.range(0)));
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1500, 600);
  QImage img(nav.tabela().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    nav.botaoMix().click();  // on
    pintar(nav, img);
    st.PauseTiming();
    nav.botaoMix().click();  // off again, not timed
    st.ResumeTiming();
  }
}
BENCHMARK(BM_ordemDeMix)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_rolarUmaPagina(benchmark::State& st) {
  aplicacaoQt();
  Colecao c(static_cast<int>(st.range(0)));
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1500, 600);
  nav.show();
  QImage img(nav.tabela().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* barra = nav.tabela().verticalScrollBar();
  for (auto _ : st) {
    int v = barra->value() + barra->pageStep();
    if (v > barra->maximum()) v = 0;
    barra->setValue(v);
    pintar(nav, img);
  }
}
BENCHMARK(BM_rolarUmaPagina)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A playlist clicked in the tree of a 100 000-track collection with 500 playlists of 100 entries
// (50 000 in all): its rows worked out (each entry found in the collection) and the table
// repainted; then the same with a sort by title inside it.
void BM_abrirPlaylistNaLista(benchmark::State& st) {
  aplicacaoQt();
  Colecao c(100000);
  std::mt19937 rng(7);
  std::vector<std::int64_t> ids;
  for (int p = 0; p < 500; ++p) {
    const auto id = *c.bib.criarPlaylist(0, "Playlist " + std::to_string(p));
    std::vector<std::string> chaves;
    for (int e = 0; e < 100; ++e) chaves.push_back(c.bib.faixas()[rng() % c.bib.faixas().size()]->chave);
    c.bib.adicionarAPlaylist(id, chaves);
    ids.push_back(id);
  }
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1500, 600);
  if (st.range(0)) nav.modelo().ordenar(ModeloDaLista::TITULO);
  QImage img(nav.tabela().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  std::size_t k = 0;
  for (auto _ : st) {
    nav.modelo().mostrarPlaylist(ids[k++ % ids.size()]);
    pintar(nav, img);
  }
  st.counters["linhas"] = nav.modelo().rowCount();
}
BENCHMARK(BM_abrirPlaylistNaLista)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stored collection opened as the program opens it: the collection and the browser made, the
// first frame painted, then the loop run until every record is in the list. One iteration, in a
// process of its own per size for the memory figure (--benchmark_filter=BM_abrirColecao/100000).
void BM_abrirColecao(benchmark::State& st) {
  aplicacaoQt();
  const int n = static_cast<int>(st.range(0));
  const fs::path pasta = bench::colecaoGuardada(n);
  double primeiroQuadroMs = 0, listaMs = 0, buscaMs = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); };
    LacoManual laco;
    Biblioteca bib(laco, pasta);
    Navegador nav(bib, LigacaoDaLista{});
    nav.resize(1500, 600);
    QImage img(nav.tabela().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    bib.restaurarAoFundo();
    pintar(nav, img);
    primeiroQuadroMs = ms();
    while (nav.modelo().rowCount() < n || bib.abertura().abrindo) {
      laco.executarPendentes();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pintar(nav, img);
    listaMs = ms();
    nav.busca().setText(QString::fromUtf8("ação"));
    pintar(nav, img);
    buscaMs = ms() - listaMs;
    if (nav.modelo().vazia()) st.SkipWithError("a busca não achou nada");
    st.counters["MiB_residentes"] = bench::residente();
  }
  st.counters["primeiro_quadro_ms"] = primeiroQuadroMs;
  st.counters["lista_ms"] = listaMs;
  st.counters["primeira_busca_ms"] = buscaMs;
}
BENCHMARK(BM_abrirColecao)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// ---- the pool -------------------------------------------------------------------------------

std::string wav(const std::vector<float>& x) {
  std::string s;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  };
  const auto u16 = [&](std::uint16_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
  };
  const auto dados = static_cast<std::uint32_t>(x.size() * 2);
  s += "RIFF";
  u32(36 + dados);
  s += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  s += "data";
  u32(dados);
  for (float v : x) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 30000))));
  return s;
}

// n mono WAV files in a folder of the temporary one, written once: a kick on every beat at
// bpm(i) over a tone of `hz(i)`, `segundos` long each.
std::vector<fs::path> faixasComBumbo(const std::string& pasta, const std::string& nome, int n, int segundos,
                                     const std::function<double(int)>& bpm, const std::function<float(int)>& hz) {
  const fs::path dir = fs::temp_directory_path() / pasta;
  fs::create_directories(dir);
  std::vector<fs::path> r;
  for (int i = 0; i < n; ++i) {
    const fs::path p = dir / (nome + " " + std::to_string(i) + ".wav");
    r.push_back(p);
    if (fs::exists(p)) continue;
    std::vector<float> x(static_cast<std::size_t>(segundos) * 44100);
    const double batida = 60.0 / bpm(i) * 44100;
    for (double b = 0; b < static_cast<double>(x.size()); b += batida)
      for (std::size_t k = 0; k < 4000 && static_cast<std::size_t>(b) + k < x.size(); ++k)
        x[static_cast<std::size_t>(b) + k] += 0.7f * std::exp(-static_cast<float>(k) / 600.0f) *
                                              std::sin(2 * 3.14159265f * 60 * static_cast<float>(k) / 44100);
    const float tom = hz(i);
    for (std::size_t k = 0; k < x.size(); ++k)
      x[k] += 0.1f * std::sin(2 * 3.14159265f * tom * static_cast<float>(k) / 44100);
    std::ofstream(p, std::ios::binary) << wav(x);
  }
  return r;
}

// 200 tracks of 60 s at tempos from 100 to 140.
const std::vector<fs::path>& corpus() {
  static const std::vector<fs::path> arquivos = faixasComBumbo(
      "k7dj-bench-piscina", "Faixa", 200, 60, [](int i) { return 100 + (i * 7) % 40 + 0.25; },
      [](int i) { return 220.0f + 20 * static_cast<float>(i % 12); });
  return arquivos;
}

void BM_importarEAnalisar200(benchmark::State& st) {
  aplicacaoQt();
  const auto& arquivos = corpus();
  const int threads = static_cast<int>(st.range(0));
  double piorQuadroMs = 0;
  for (auto _ : st) {
    LacoManual laco;
    Biblioteca bib(laco, std::nullopt, threads);
    LigacaoDaLista l;
    Navegador nav(bib, l);
    nav.resize(1500, 600);
    QImage img(nav.tabela().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    bib.importar(arquivos);
    // The UI thread's work while the pool runs: its loop and a frame of the browser every 16 ms.
    while (!bib.ocioso()) {
      const auto t0 = std::chrono::steady_clock::now();
      laco.executarPendentes();
      pintar(nav, img);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      piorQuadroMs = std::max(piorQuadroMs, ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }
  st.counters["threads"] = threads;
  st.counters["pior_quadro_ms"] = piorQuadroMs;
}
BENCHMARK(BM_importarEAnalisar200)
    ->Arg(1)
    ->Arg(TrabalhadorDeAnalise::threadsPadrao())
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

#ifndef _WIN32
// Eight tracks of 8 minutes.
const std::vector<fs::path>& oitoLongas() {
  static const std::vector<fs::path> arquivos = faixasComBumbo(
      "k7dj-bench-longas", "Longa", 8, 8 * 60, [](int i) { return 118 + 3 * i + 0.5; },
      [](int i) { return 220.0f + 20 * static_cast<float>(i); });
  return arquivos;
}

double segundos(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

struct Medida {
  double parede = 0;
  double cpu = 0;
};

// One `k7dj analisar` process over the files: its wall time and its CPU (user + system).
Medida linhaDeComando(const std::vector<fs::path>& arquivos) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<std::string> args{K7DJ_BIN, "analisar"};
    for (const auto& a : arquivos) args.push_back(a.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(K7DJ_BIN, argv.data());
    _exit(127);
  }
  int st = 0;
  rusage uso{};
  wait4(pid, &st, 0, &uso);
  Medida m;
  m.parede = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.cpu = segundos(uso.ru_utime) + segundos(uso.ru_stime);
  return m;
}

// The window's way: the files imported from the disk into a collection with a store, on a pool
// of one worker per core, the browser repainted as the UI loop would while it works.
Medida janela(const std::vector<fs::path>& arquivos) {
  const fs::path dados = fs::temp_directory_path() / "k7dj-bench-janela";
  fs::remove_all(dados);
  rusage antes{}, depois{};
  getrusage(RUSAGE_SELF, &antes);
  const auto t0 = std::chrono::steady_clock::now();
  {
    LacoManual laco;
    Biblioteca bib(laco, dados);
    LigacaoDaLista l;
    Navegador nav(bib, l);
    nav.resize(1500, 600);
    QImage img(nav.tabela().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    bib.importar(arquivos);
    while (!bib.ocioso()) {
      laco.executarPendentes();
      pintar(nav, img);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    bib.esperarGravacoes();
  }
  getrusage(RUSAGE_SELF, &depois);
  Medida m;
  m.parede = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.cpu = segundos(depois.ru_utime) + segundos(depois.ru_stime) - segundos(antes.ru_utime) - segundos(antes.ru_stime);
  fs::remove_all(dados);
  return m;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_janelaContraAnalisarOitoLongas(benchmark::State& st) {
  aplicacaoQt();
  const auto& arquivos = oitoLongas();
  std::vector<double> rapidez, cpu;
  for (auto _ : st) {
    // Alternating, so a change of load on the machine falls on both sides.
    for (int par = 0; par < 3; ++par) {
      const Medida c = linhaDeComando(arquivos);
      const Medida j = janela(arquivos);
      rapidez.push_back(c.parede / j.parede);
      cpu.push_back(j.cpu / c.cpu);
      st.counters["cli_s_" + std::to_string(par)] = c.parede;
      st.counters["cli_cpu_s_" + std::to_string(par)] = c.cpu;
      st.counters["janela_s_" + std::to_string(par)] = j.parede;
      st.counters["janela_cpu_s_" + std::to_string(par)] = j.cpu;
    }
  }
  st.counters["mais_rapida_mediana"] = mediana(rapidez);
  st.counters["mais_rapida_min"] = *std::min_element(rapidez.begin(), rapidez.end());
  st.counters["mais_rapida_max"] = *std::max_element(rapidez.begin(), rapidez.end());
  st.counters["cpu_razao_mediana"] = mediana(cpu);
  st.counters["cpu_razao_min"] = *std::min_element(cpu.begin(), cpu.end());
  st.counters["cpu_razao_max"] = *std::max_element(cpu.begin(), cpu.end());
}
BENCHMARK(BM_janelaContraAnalisarOitoLongas)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#endif

}  // namespace
}  // namespace k7
