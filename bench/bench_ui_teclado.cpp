// A key press to the deck's action: the keyboard map, the action table, the deck's command
// (PLAY/PAUSE toggled on the real engine, offline).

#include <benchmark/benchmark.h>

#include "app/acoes.h"
#include "audio/contexto.h"
#include "base/laco_manual.h"
#include "dj/controladora/teclado.h"

namespace k7 {
namespace {

void BM_teclaAteODeck(benchmark::State& st) {
  Contexto ctx;
  LacoManual laco;
  Deck a{ctx, laco, 'A'};
  Deck b{ctx, laco, 'B'};
  NXS2 cdj1{a, laco, {.nome = "CDJ 1", .cor = "#2f6bff", .outro = &b}};
  NXS2 cdj2{b, laco, {.nome = "CDJ 2", .cor = "#ff3b3b", .outro = &a}};
  OpcoesDJM o;
  o.laco = &laco;
  DJM900 djm{o};
  Biblioteca bib{laco, std::nullopt, 1};
  TabelaDeAcoes t;
  AlvosDasAcoes alvos;
  alvos.decks = {&a, &b};
  alvos.cdjs = {&cdj1, &cdj2};
  alvos.djm = &djm;
  alvos.bib = &bib;
  alvos.laco = &laco;
  montarAcoes(t, alvos);
  const MensagemMidi m;
  Teclado teclado([&](const std::string& acao, double v) { t.at(acao)(v, m); });
  Track tr;
  tr.frames = 44100 * 10;
  tr.duration = 10;
  a.load(tr, {std::vector<float>(44100 * 10), std::vector<float>(44100 * 10)});
  for (auto _ : st) {
    teclado.apertar("D", false);
    teclado.soltar("D");
  }
  st.counters["tocando"] = a.playing;
}
BENCHMARK(BM_teclaAteODeck)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace k7
