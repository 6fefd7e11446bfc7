/*
 * Tests the named actions that montarAcoes puts in a TabelaDeAcoes over two decks, their CDJ
 * panels, a DJM and a collection. Time moves only when LacoManual is advanced, so jog timings can
 * be traced in whole milliseconds. Each test calls an action by name through agir and then reads
 * the deck, panel or mixer state, rendering a block on the offline context where playback matters.
 */
#include "app/acoes.h"

#include <gtest/gtest.h>

#include "audio/contexto.h"
#include "base/laco_manual.h"
#include "support/audio_sintetico.h"

namespace k7 {
namespace {

constexpr double SR = 44100;

// Two decks on the real engine offline, their CDJ panels, the DJM without sound, a collection,
// and the table over them.
struct Acoes : ::testing::Test {
  Contexto ctx;
  LacoManual laco;
  Deck a{ctx, laco, 'A'};
  Deck b{ctx, laco, 'B'};
  NXS2 cdj1{a, laco, {.nome = "CDJ 1", .cor = "#2f6bff", .outro = &b}};
  NXS2 cdj2{b, laco, {.nome = "CDJ 2", .cor = "#ff3b3b", .outro = &a}};
  // The lambda, called at once, fills OpcoesDJM so the mixer gets the manual loop when it is
  // constructed.
  DJM900 djm{[this] {
    OpcoesDJM o;
    o.laco = &laco;
    return o;
  }()};
  Biblioteca bib{laco, std::nullopt, 1};
  int selecionada = 0;
  int pinturas = 0;
  std::vector<std::pair<int, Biblioteca::Ref>> cargas;
  TabelaDeAcoes t;
  MensagemMidi m;

  Acoes() {
    AlvosDasAcoes alvos;
    alvos.decks = {&a, &b};
    alvos.cdjs = {&cdj1, &cdj2};
    alvos.djm = &djm;
    alvos.bib = &bib;
    alvos.laco = &laco;
    // selecionada hands out a reference, so the navigation action moves the test's own index;
    // pintarLista and carregar only record their calls for the checks.
    alvos.selecionada = [this]() -> int& { return selecionada; };
    alvos.pintarLista = [this] { ++pinturas; };
    alvos.carregar = [this](int n, Biblioteca::Ref f) { cargas.push_back({n, f}); };
    montarAcoes(t, alvos);
  }
  void agir(const std::string& acao, double v) {
    ASSERT_TRUE(t.contains(acao)) << acao;
    t.at(acao)(v, m);
  }
  void carregar(Deck& d, double segundos) {
    const auto n = static_cast<std::size_t>(segundos * SR);
    Track tr;
    tr.bpm = 120;
    tr.analyzed = true;
    tr.frames = static_cast<std::int64_t>(n);
    tr.duration = segundos;
    d.load(std::move(tr), {teste::ruido(n, 1), teste::ruido(n, 2)});
  }
  // Renders one block and then polls both decks; the tests read curRate only after this.
  void tocar(std::size_t quadros = 1024) {
    ctx.renderizar(quadros);
    a.poll();
    b.poll();
  }
};

TEST_F(Acoes, PitchDe14BitsNoMeioENasPontas) {
  ASSERT_EQ(cdj1.range().max, 10) << "the panel starts on ±10";
  // 8192 of 16383 is the centre of a 14-bit value and gives 0 %, while 0 and 1 give the two ends
  // of the ±10 range.
  agir("deck1.pitch", 8192.0 / 16383.0);
  EXPECT_NEAR(cdj1.tempoPct, 0, 1e-9);
  agir("deck1.pitch", 0);
  EXPECT_NEAR(cdj1.tempoPct, -10, 1e-9);
  agir("deck1.pitch", 1);
  EXPECT_NEAR(cdj1.tempoPct, 10, 1e-9);
  agir("deck2.tempo", -1);  // one step of the range down
  EXPECT_NEAR(cdj2.tempoPct, -cdj2.range().passo, 1e-9);
}

TEST_F(Acoes, JogComToqueArranhaComPisoDe4MsEParaComAMaoParada) {
  carregar(a, 10);
  a.play();
  tocar();
  agir("deck1.jogtoque", 1);
  // The jog speed is steps/720 × 1.8 s over the time since the last message. Here 4/720 × 1.8 /
  // 0.010 = 1, the normal rate.
  agir("deck1.jog", 4);  // the first message counts 16 ms
  laco.avancar(10);
  agir("deck1.jog", 4);  // 4 steps in 10 ms: one turn in 1.8 s, normal speed
  tocar();
  EXPECT_NEAR(a.curRate, 1, 1e-9);
  laco.avancar(10);
  // 100/720 × 1.8 / 0.010 = 25, yet the rate reads 14, so the scratch rate is capped at 14.
  agir("deck1.jog", 100);  // would be 25
  tocar();
  EXPECT_NEAR(a.curRate, 14, 1e-9);
  laco.avancar(1);
  agir("deck1.jog", 1);  // 1 ms apart counts 4 ms: 1/720 × 1.8 / 0.004
  tocar();
  EXPECT_NEAR(a.curRate, 0.625, 1e-9);
  // The rate holds 39 ms after the last message and drops to 0 at the 40th.
  laco.avancar(39);
  tocar();
  EXPECT_NEAR(a.curRate, 0.625, 1e-9) << "not yet";
  laco.avancar(1);
  tocar();
  EXPECT_NEAR(a.curRate, 0, 1e-9) << "a still hand stops the record after 40 ms";
}

TEST_F(Acoes, JogSemToqueDobraEVoltaEm120Ms) {
  carregar(a, 10);
  a.play();
  tocar();
  // Without touch, 10 steps nudge the rate to 1.12 for 120 ms. It still holds at 119 ms and is
  // back to 1 at 120 ms.
  agir("deck1.jog", 10);
  tocar();
  EXPECT_NEAR(a.curRate, 1.12, 1e-9);
  laco.avancar(119);
  tocar();
  EXPECT_NEAR(a.curRate, 1.12, 1e-9);
  laco.avancar(1);
  tocar();
  EXPECT_NEAR(a.curRate, 1, 1e-9);
  agir("deck1.jogborda", 100);  // held at +0.5
  tocar();
  EXPECT_NEAR(a.curRate, 1.5, 1e-9);
}

TEST_F(Acoes, PadDeBeatLoopComLoopAtivoSoSaiDoLoop) {
  carregar(a, 20);
  // beatloop5 sets a 4-beat loop. At 120 BPM a beat is SR/2 frames, so the loop is 4 × 22050 =
  // 88200 frames long.
  agir("deck1.beatloop5", 1);  // 4 beats
  ASSERT_TRUE(a.loop.active);
  EXPECT_NEAR(a.loop.end - a.loop.start, 4 * SR / 2, 1);
  // While a loop runs, this pad only exits it. The second press then sets a half-beat loop of 0.5
  // × 22050 = 11025 frames.
  agir("deck1.beatloopN0.5", 1);
  EXPECT_FALSE(a.loop.active) << "any pad while a loop runs only exits it";
  agir("deck1.beatloopN0.5", 1);
  ASSERT_TRUE(a.loop.active);
  EXPECT_NEAR(a.loop.end - a.loop.start, 0.5 * SR / 2, 1);
  agir("deck1.reloop", 1);
  EXPECT_FALSE(a.loop.active);
  agir("deck1.hotcue3", 1);
  EXPECT_TRUE(a.hotCues[2]);
  agir("deck1.apagarcue3", 1);
  EXPECT_FALSE(a.hotCues[2]);
}

TEST_F(Acoes, NavegarCarregarECfxPassandoParaFilter) {
  ArquivoDeAudio x;
  x.ler = [] { return std::vector<std::uint8_t>{}; };
  std::vector<ArquivoDeAudio> v;
  for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) {
    x.nome = n;
    v.push_back(x);
  }
  bib.adicionar(v);
  // Navigation moves one track per message whatever the value: -3 at track 0 stays at 0, and +3
  // moves to 1. pinturas reaches 4 because every one of the four messages repaints, even the one
  // that did not move.
  agir("lib.navegar", -3);
  EXPECT_EQ(selecionada, 0) << "at the first track it stays";
  agir("lib.navegar", 3);
  EXPECT_EQ(selecionada, 1) << "one track per message";
  agir("lib.navegar", 1);
  agir("lib.navegar", 1);
  EXPECT_EQ(selecionada, 2);
  EXPECT_EQ(pinturas, 4);
  agir("lib.carregar2", 1);
  ASSERT_EQ(cargas.size(), 1u);
  EXPECT_EQ(cargas[0].first, 2);
  EXPECT_EQ(cargas[0].second, bib.faixas()[2]);

  djm.definir("corfx", Valor(std::string("echo")));
  // Touching the channel fx knob while corfx is echo switches it to filter and writes 0.3 to
  // channel 1's cor.
  agir("mix.cfx1", 0.3);
  EXPECT_EQ(djm.valor("corfx").texto(), "filter");
  EXPECT_NEAR(djm.valor("cor", 1).numero(), 0.3, 1e-9);
  const bool antes = djm.valor("cue", 2).booleano();
  agir("mix.cue2", 1);
  EXPECT_NE(djm.valor("cue", 2).booleano(), antes);
  const double x0 = djm.valor("crossfader").numero();
  // Each crossfader step message adds 0.1 to the crossfader.
  agir("mix.crossfaderpasso", 1);
  EXPECT_NEAR(djm.valor("crossfader").numero(), x0 + 0.1, 1e-9);
}

}  // namespace
}  // namespace k7
