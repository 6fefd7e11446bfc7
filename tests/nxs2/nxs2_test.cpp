/*
 * Drives the NXS2 panel logic over two real decks rendered offline, checking what each pointer
 * gesture, click or knob does to deck A and what the panel's frame (quadro) shows. Time only moves
 * when the test calls laco.avancar, in milliseconds, so hold timers, blinks and fades are stepped
 * exactly. Audio only moves through tocar, which renders a block and then lets each deck poll its
 * processor reports. Pointer positions are written in grid units and turned into screen points by
 * px at the panel's current scale, so one coordinate table serves any width.
 */
#include "escola/nxs2/nxs2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>

#include "base/laco_manual.h"
#include "support/deck_teste.h"
#include "support/audio_sintetico.h"

using k7::Deck;
using k7::NXS2;
using k7::ToqueJog;

namespace {

// At this rate a 120 BPM beat is 22050 frames, the figure the loop and waveform expectations rest
// on.
constexpr double SR = 44100;
constexpr double PI = std::numbers::pi;

// Two decks on the real engine, offline, and the panel over deck A with B as its sync target.
struct Painel : ::testing::Test {
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck a{ctx, laco, 'A'};
  Deck b{ctx, laco, 'B'};
  // Deck B is the panel's sync target through outro, so BEAT SYNC copies B's tempo into A.
  NXS2 p{a, laco, {.nome = "CDJ 1 · sem faixa", .cor = "#2f6bff", .outro = &b}};

  // Builds a track of segundos × SR frames with two noise channels of different seeds; analisada
  // false gives a track whose BPM the sync refuses, and picos feeds the waveform.
  void carregar(Deck& d, double segundos, double bpm = 120, bool analisada = true, std::vector<float> picos = {}) {
    const auto n = static_cast<std::size_t>(segundos * SR);
    k7::Track t;
    t.name = "teste";
    t.bpm = bpm;
    t.analyzed = analisada;
    t.frames = static_cast<std::int64_t>(n);
    t.duration = static_cast<double>(n) / SR;
    t.peaks = std::move(picos);
    d.load(std::move(t), {k7::teste::ruido(n, 1), k7::teste::ruido(n, 2)});
  }
  // Renders and lets the decks read the processors' reports (one every 8 quanta).
  void tocar(std::size_t quadros = 1024) {
    ctx.renderizar(quadros);
    a.poll();
    b.poll();
  }
  // Screen point of a grid point at the panel's current scale.
  double px(double grade) const { return grade * p.escala(); }
  // A point on the jog wheel at grid radius r and angle ang (screen axes, y down).
  void jogAbaixo(double r, double ang) { p.ponteiroAbaixo(px(483 + r * std::cos(ang)), px(815 + r * std::sin(ang))); }
  // The jog centre is grid point (483, 815); r and ang are polar offsets from it, and positive
  // angles turn clockwise on screen because y grows downwards.
  void jogMove(double r, double ang) { p.ponteiroMove(px(483 + r * std::cos(ang)), px(815 + r * std::sin(ang))); }
};

}  // namespace

// --- tempo ---

TEST_F(Painel, RangeCyclesRoundingTheTempoToEachStepAndClamping) {
  p.setTempo(7.35);
  struct Caso {
    const char* range;
    double pct;
  };
  // Starting at ±10 with 7.35: ±16 keeps 7.35, WIDE rounds it to its 0.5 step giving 7.5, ±6
  // clamps to 6.0, and back at ±10 the clamped 6.0 stays, since each step works on the current
  // value, not the first one.
  for (const Caso& c : {Caso{"±16", 7.35}, Caso{"WIDE", 7.5}, Caso{"±6", 6.0}, Caso{"±10", 6.0}}) {
    p.clicar("range");
    EXPECT_EQ(p.range().nome, c.range);
    EXPECT_DOUBLE_EQ(p.tempoPct, c.pct) << c.range;
    EXPECT_DOUBLE_EQ(a.tempo, c.pct) << c.range;
    EXPECT_EQ(p.quadro().range, c.range);
  }
}

TEST_F(Painel, SliderTopIsMinusTheRangeAndTheMiddleIsZero) {
  p.definirLargura(486);
  const double x = px(900);
  // Width 486 is half the grid; y 850 is the slot's top, which reads minus the range, here −10.
  p.ponteiroAbaixo(x, px(850));
  EXPECT_DOUBLE_EQ(p.tempoPct, -10);
  EXPECT_EQ(p.quadro().tempoTexto, "\u221210.00");
  p.ponteiroMove(x, px(997));  // held: the drag follows even off the slot
  EXPECT_DOUBLE_EQ(p.tempoPct, 0);
  EXPECT_EQ(p.quadro().tempoTexto, "+0.00");
  // 1250 lies below the slot's bottom at 1144 (850 + 294): the value clamps at +10 and the cursor
  // stops there.
  p.ponteiroMove(x, px(1250));
  EXPECT_DOUBLE_EQ(p.tempoPct, 10);
  EXPECT_DOUBLE_EQ(a.tempo, 10);
  EXPECT_DOUBLE_EQ(p.quadro().cursorY, 1144);
  p.ponteiroAcima(x, px(1250));
  p.ponteiroMove(x, px(850));  // released: no longer follows
  EXPECT_DOUBLE_EQ(p.tempoPct, 10);
}

TEST_F(Painel, NegativeTempoReadsWithTheMinusSign) {
  p.setTempo(-3.2);
  EXPECT_EQ(p.quadro().tempoTexto, "\u22123.20");
  p.setTempo(-3.204);
  // -3.204 rounds to the 0.01 step, so the stored value is -3.2.
  EXPECT_DOUBLE_EQ(p.tempoPct, -3.2);
}

TEST_F(Painel, TempoResetPlaysAtZeroAndKeepsTheSliderWhereItWas) {
  p.setTempo(5);
  const double cursor = p.quadro().cursorY;
  // +5 on ±10 sits (5 + 10) / 20 = 0.75 of the way down the 294-unit slot from its top at 850.
  EXPECT_DOUBLE_EQ(cursor, 850 + 0.75 * 294);
  p.clicar("temporeset");
  EXPECT_DOUBLE_EQ(a.tempo, 0);
  EXPECT_EQ(p.quadro().tempoTexto, "+0.00");
  EXPECT_DOUBLE_EQ(p.quadro().cursorY, cursor);
  p.setTempo(6);  // moving the slider under reset still plays at 0
  EXPECT_DOUBLE_EQ(a.tempo, 0);
  p.clicar("temporeset");
  EXPECT_DOUBLE_EQ(a.tempo, 6);
  EXPECT_EQ(p.quadro().tempoTexto, "+6.00");
}

TEST_F(Painel, BeatSyncCopiesTheDecksTempoOnlyWhenTheDeckAcceptsIt) {
  carregar(a, 4, 120);
  // B is not analysed, so the sync is refused: A keeps +2 and stays unsynced.
  carregar(b, 4, 125, /*analisada=*/false);
  p.setTempo(2);
  p.clicar("beatsync");
  EXPECT_DOUBLE_EQ(a.tempo, 2);
  EXPECT_FALSE(a.synced);
  EXPECT_DOUBLE_EQ(p.tempoPct, 2);

  carregar(b, 4, 125);
  p.clicar("beatsync");
  EXPECT_TRUE(a.synced);
  // 125 / 120 − 1 = 4.1667 %, shown to two decimals as +4.17.
  EXPECT_NEAR(p.tempoPct, (125.0 / 120 - 1) * 100, 1e-9);
  EXPECT_EQ(p.quadro().tempoTexto, "+4.17");
}

// --- jog wheel ---

TEST_F(Painel, TopPressHoldsTheRecordInVinylModeAndBendsInCdjMode) {
  carregar(a, 10);
  a.play();
  tocar();
  ASSERT_DOUBLE_EQ(a.curRate, 1);

  // Radius 100 at angle 0 is on the platter's top in vinyl mode: the hand holds the record, so the
  // rate drops to 0 until release.
  jogAbaixo(100, 0);
  EXPECT_EQ(p.toqueJog(), ToqueJog::topo);
  tocar();
  EXPECT_DOUBLE_EQ(a.curRate, 0);
  p.ponteiroAcima(px(583), px(815));
  tocar();
  EXPECT_DOUBLE_EQ(a.curRate, 1);

  p.clicar("jogmode");
  EXPECT_FALSE(a.vinyl);
  // With vinyl off the same point counts as the edge: the record keeps playing and turning only
  // bends its rate.
  jogAbaixo(100, 0);
  EXPECT_EQ(p.toqueJog(), ToqueJog::borda);
  tocar();
  EXPECT_DOUBLE_EQ(a.curRate, 1);  // the record keeps playing
  laco.avancar(20);
  jogMove(100, 2 * PI / 180);  // 2° in 20 ms: rate 0.5, times the middle gain 0.12
  tocar();
  // 1 + 0.06 = 1.06: the bend adds to the playing rate rather than replacing it.
  EXPECT_NEAR(a.curRate, 1 + 0.5 * 0.12, 1e-9);
  laco.avancar(121);  // the idle timer takes the bend away
  tocar();
  EXPECT_DOUBLE_EQ(a.curRate, 1);
}

TEST_F(Painel, AStillHandOnTheTopStopsTheRecordAfter40Ms) {
  carregar(a, 10);
  a.play();
  jogAbaixo(150, 0);
  laco.avancar(20);
  jogMove(150, 2 * PI / 180);  // 2° in 20 ms, where one turn in 1.8 s is rate 1: 0.5
  tocar();
  EXPECT_NEAR(a.curRate, 0.5, 1e-9);
  // The move happened at 20 ms; 39 ms later is still inside the 40 ms still-hand window, so the
  // scratch rate 0.5 holds.
  laco.avancar(39);
  tocar();
  EXPECT_NEAR(a.curRate, 0.5, 1e-9);
  // At 41 ms since the last move the record stops under the still hand.
  laco.avancar(2);
  tocar();
  EXPECT_DOUBLE_EQ(a.curRate, 0);
  p.ponteiroCancelado();
  EXPECT_EQ(p.toqueJog(), ToqueJog::nenhum);
  tocar();
  EXPECT_DOUBLE_EQ(a.curRate, 1);  // let go, it plays on
  // Cancelling the pointer must leave no hold timer behind.
  EXPECT_EQ(laco.temporizadoresPendentes(), 0);
}

TEST_F(Painel, CrossingNineOClockGivesASmallRateNotATurn) {
  carregar(a, 10);
  const double umGrau = PI / 180;
  jogAbaixo(200, PI - umGrau);
  laco.avancar(20);
  jogMove(200, -PI + umGrau);  // 2° clockwise across ±π
  tocar();
  // Angles jump from π to −π at nine o'clock; taking the short way round, the step is +2° and
  // gives 0.5, not a rate near a whole turn. The deck is not playing, so the rate is the scratch
  // alone.
  EXPECT_NEAR(a.curRate, 0.5, 1e-9);
  laco.avancar(20);
  jogMove(200, PI - umGrau);  // and back
  tocar();
  EXPECT_NEAR(a.curRate, -0.5, 1e-9);
}

TEST_F(Painel, JogIgnoresPressesOffTheWheelAndHeavyJogBendsLess) {
  carregar(a, 10);
  a.play();
  p.definirKnob(NXS2::KNOB_JOG, 1);
  // Radius 330 lies outside the wheel, so the press touches nothing.
  jogAbaixo(330, 0.3);
  EXPECT_EQ(p.toqueJog(), ToqueJog::nenhum);
  p.ponteiroAcima(0, 0);
  jogAbaixo(300, 0);
  laco.avancar(20);
  jogMove(300, 2 * PI / 180);
  tocar();
  // Radius 300 still counts as the edge; with the jog knob set to 1 the bend gain halves from 0.12
  // to 0.06.
  EXPECT_NEAR(a.curRate, 1 + 0.5 * 0.06, 1e-9);
}

// --- buttons and knobs by pointer ---

TEST_F(Painel, TimeModeCountsClicksWithin22PixelsOfItsButton) {
  p.definirLargura(486);
  struct Caso {
    double dx, dy;
    bool alterna;
  };
  // Offsets are screen pixels added after scaling: 20 and about 19.8 pixels from (188, 302)
  // toggle, 30 does not.
  for (const Caso& c : {Caso{0, 0, true}, Caso{20, 0, true}, Caso{-14, 14, true}, Caso{30, 0, false}}) {
    const bool antes = p.restante();
    const double x = px(188) + c.dx, y = px(302) + c.dy;
    p.ponteiroAbaixo(x, y);
    p.ponteiroAcima(x, y);
    EXPECT_EQ(p.restante() != antes, c.alterna) << c.dx << "," << c.dy;
  }
  // QUANTIZE sits just below at y 357; it keeps its default on, so no press reached it.
  EXPECT_TRUE(a.quantize);  // nothing else was touched
}

TEST_F(Painel, CueHeldPlaysAndLettingGoOrSlidingOffReturns) {
  carregar(a, 10);
  const double x = 68, y = 1037;
  // Cue held with a loaded track previews: the deck plays while the press lasts.
  p.ponteiroAbaixo(x, y);
  EXPECT_TRUE(a.cueHeld);
  EXPECT_TRUE(a.playing);
  // pressionada is the index of the control under the press, -1 when none.
  EXPECT_EQ(p.quadro().pressionada, NXS2::pecaEm(x, y));
  p.ponteiroAcima(x, y);
  EXPECT_FALSE(a.playing);
  EXPECT_EQ(p.quadro().pressionada, -1);

  p.ponteiroAbaixo(x, y);
  EXPECT_TRUE(a.playing);
  // Sliding 200 units off the button releases the cue at once, before the pointer comes up.
  p.ponteiroMove(x, y - 200);
  EXPECT_FALSE(a.cueHeld);
  EXPECT_FALSE(a.playing);
  p.ponteiroAcima(x, y - 200);
}

TEST_F(Painel, HotCuePadsSetJumpAndClearWithShift) {
  carregar(a, 10);
  a.jump(44100, false);
  auto clique = [&](double x, double y, bool shift = false) {
    p.ponteiroAbaixo(x, y, shift);
    p.ponteiroAcima(x, y);
  };
  // The deck sits at 44100 frames, one second in; an empty pad stores the current position as its
  // hot cue.
  clique(70, 482);  // pad C
  EXPECT_FALSE(a.hotCues[0]);
  ASSERT_TRUE(a.hotCues[2]);
  EXPECT_DOUBLE_EQ(*a.hotCues[2], 44100);
  a.jump(0, false);
  // A set pad jumps to its cue and plays.
  clique(70, 482);
  EXPECT_TRUE(a.playing);
  EXPECT_DOUBLE_EQ(a.pos, 44100);
  // With Shift held the same pad clears its cue.
  clique(70, 482, true);
  EXPECT_FALSE(a.hotCues[2]);
  // A press that slides off before release is no click.
  p.ponteiroAbaixo(70, 334);
  p.ponteiroAcima(300, 300);
  EXPECT_FALSE(a.hotCues[0]);
}

TEST_F(Painel, LoopButtonsAndBeatLoopWithShift) {
  carregar(a, 10);
  // At 120 BPM one beat is 22050 frames; a plain BEAT LOOP is 4 beats, with Shift 8.
  p.clicar("beatloop");
  EXPECT_TRUE(a.loop.active);
  EXPECT_DOUBLE_EQ(a.loop.end - a.loop.start, 4 * 22050);
  p.clicar("beatloop", true);  // replaced, not exited
  EXPECT_TRUE(a.loop.active);
  EXPECT_DOUBLE_EQ(a.loop.end - a.loop.start, 8 * 22050);
  p.clicar("metade");
  EXPECT_DOUBLE_EQ(a.loop.end - a.loop.start, 4 * 22050);
  p.clicar("reloop");
  EXPECT_FALSE(a.loop.active);
  // RELOOP exits an active loop and the next press re-enters the last one.
  p.clicar("reloop");
  EXPECT_TRUE(a.loop.active);
}

TEST_F(Painel, ToggleButtonsReachTheDeck) {
  // Each click flips its control from its default; quantize starts on, the others off.
  for (const char* id : {"mastertempo", "quantize", "slip", "master"}) p.clicar(id);
  EXPECT_TRUE(a.keylock);
  EXPECT_FALSE(a.quantize);
  EXPECT_TRUE(a.slip);
  EXPECT_TRUE(a.isMaster);
  p.desenhar();
  EXPECT_TRUE(p.quadro().mt);
  // nada names no control at all; neither it nor the inert ones change the deck.
  for (const char* id : {"usb", "browse", "seletor", "deletar", "nada"}) p.clicar(id);  // inert
  EXPECT_TRUE(a.keylock);
}

TEST_F(Painel, TouchBrakeKnobDragSlowsThePause) {
  carregar(a, 10);
  p.definirLargura(486);
  p.ponteiroAbaixo(px(901), px(361));
  p.ponteiroMove(px(901), px(361) - 60);  // half of the 120-pixel travel
  p.ponteiroAcima(px(901), px(361) - 60);
  EXPECT_DOUBLE_EQ(p.knob(NXS2::KNOB_TOUCH), 0.5);
  a.play();
  tocar();
  a.pause();
  tocar();  // 1024 frames of a 0.75 s brake
  // A half-way TOUCH knob gives a 0.75 s brake: after 1024 frames the rate is 1 − 1024 / 33075 ≈
  // 0.969.
  EXPECT_NEAR(a.curRate, 1 - 1024 / (0.75 * SR), 0.01);
  p.desenhar();
  laco.avancar(60);
  p.desenhar();
  // After 60 ms the drawn knob reads 0° for the half-way value.
  EXPECT_FLOAT_EQ(p.quadro().knobGraus[NXS2::KNOB_TOUCH], 0);
}

TEST_F(Painel, EveryLiveControlAnswersAPointerAtItsPrintedPlace) {
  carregar(a, 10, 120);
  carregar(b, 10, 122);
  p.definirLargura(486);
  // One beat at 120 BPM and 44100 Hz; beats() turns the loop length into beats.
  const double batida = 22050;
  auto beats = [&] { return (a.loop.end - a.loop.start) / batida; };
  struct Caso {
    const char* id;
    double x, y;
    bool shift;
    std::function<bool()> feito;
  };
  // In this order: each row's effect is checked on the state the rows above left.
  const Caso casos[] = {
      {"beatsync", 870, 628, false, [&] { return a.synced && std::abs(p.tempoPct - a.tempo) < 1e-9; }},
      {"play", 68, 1175, false, [&] { return a.playing; }},
      {"timemode", 188, 302, false, [&] { return p.restante(); }},
      {"range", 900, 700, false, [&] { return p.range().nome == "±16"; }},
      {"mastertempo", 900, 773, false, [&] { return a.keylock; }},
      {"temporeset", 803, 1000, false, [&] { return p.tempoReset() && a.tempo == 0; }},
      {"jogmode", 926, 528, false, [&] { return !p.vinyl() && !a.vinyl; }},
      {"hotcue", 70, 558, false, [&] { return a.hotCues[3] && !a.hotCues[0]; }},  // pad D
      {"quantize", 188, 357, false, [&] { return !a.quantize; }},
      {"slip", 178, 603, false, [&] { return a.slip; }},
      {"master", 930, 628, false, [&] { return a.isMaster; }},
      {"beatloop", 178, 543, true, [&] { return a.loop.active && beats() == 8; }},
      {"metade", 628, 468, false, [&] { return beats() == 4; }},
      {"dobro", 686, 468, false, [&] { return beats() == 8; }},
      {"loopin", 180, 468, false, [&] { return a.adjust == k7::LoopEdge::in; }},  // a loop is on: IN ADJUST
      {"loopout", 256, 468, false, [&] { return a.adjust == k7::LoopEdge::out; }},
      {"reloop", 350, 468, false, [&] { return !a.loop.active; }},
  };
  // Each press must land on a control whose CONTROLES id matches the row, and the row's effect is
  // checked after release.
  for (const Caso& c : casos) {
    p.ponteiroAbaixo(px(c.x), px(c.y), c.shift);
    ASSERT_GE(p.quadro().pressionada, 0) << c.id;
    EXPECT_EQ(k7::nxs2::CONTROLES[static_cast<std::size_t>(p.quadro().pressionada)].id, c.id);
    p.ponteiroAcima(px(c.x), px(c.y));
    EXPECT_TRUE(c.feito()) << c.id;
  }
}

TEST_F(Painel, KnobsDragByPointerAndTheReleaseKnobSlowsTheStart) {
  carregar(a, 10);
  p.definirLargura(486);
  auto arrastar = [&](double gx, double gy, double subir) {
    p.ponteiroAbaixo(px(gx), px(gy));
    p.ponteiroMove(px(gx), px(gy) - subir);
    p.ponteiroAcima(px(gx), px(gy) - subir);
  };
  arrastar(762, 548, 30);  // JOG ADJUST from the middle, a quarter of the travel up
  // The travel is 120 pixels, so 30 up from the middle 0.5 adds 0.25.
  EXPECT_DOUBLE_EQ(p.jogAjuste(), 0.75);
  arrastar(762, 548, -500);  // far past the bottom: held at LIGHT
  EXPECT_DOUBLE_EQ(p.jogAjuste(), 0);
  arrastar(901, 443, 60);  // RELEASE/START half way: a 0.75 s start
  EXPECT_DOUBLE_EQ(p.knob(NXS2::KNOB_RELEASE), 0.5);
  EXPECT_DOUBLE_EQ(p.knob(NXS2::KNOB_TOUCH), 0);
  a.play();
  tocar();
  // A half-way RELEASE/START gives a 0.75 s start: after 1024 frames the rate is 1024 / 33075 ≈
  // 0.031.
  EXPECT_NEAR(a.curRate, 1024 / (0.75 * SR), 0.01);
}

TEST_F(Painel, InertControlsShowAPressAndChangeNothing) {
  carregar(a, 10);
  a.jump(22050, false);
  p.definirLargura(486);
  auto estado = [&] {
    return std::tuple(a.playing, a.pos, a.cuePoint, a.keylock, a.quantize, a.slip, a.isMaster, a.loop.active, a.tempo,
                      a.hotCues, p.restante(), p.vinyl(), p.indiceRange(), p.tempoReset(), p.tempoPct);
  };
  // Snapshot of every deck and panel value an inert press could touch, compared after each press.
  const auto antes = estado();
  struct Caso {
    const char* id;
    double x, y;
  };
  for (const Caso& c : {Caso{"usb", 101, 141},         Caso{"banco", 30, 634},     Caso{"banco", 70, 634},
                        Caso{"banco", 110, 634},       Caso{"direcao", 53, 726},   Caso{"tracksearch", 39, 835},
                        Caso{"tracksearch", 100, 835}, Caso{"search", 39, 916},    Caso{"search", 100, 916},
                        Caso{"source", 188, 64},       Caso{"source", 188, 110},   Caso{"source", 188, 155},
                        Caso{"source", 188, 200},      Caso{"source", 188, 245},   Caso{"browse", 324, 64},
                        Caso{"taglist", 432, 64},      Caso{"info", 540, 64},      Caso{"menu", 648, 64},
                        Caso{"back", 755, 120},        Caso{"tagtrack", 811, 120}, Caso{"filtro", 755, 276},
                        Caso{"filtro", 811, 276},      Caso{"seletor", 783, 198},  Caso{"disco", 900, 163},
                        Caso{"deletar", 748, 468},     Caso{"memoria", 803, 468}}) {
    p.ponteiroAbaixo(px(c.x), px(c.y));
    ASSERT_GE(p.quadro().pressionada, 0) << c.id;
    EXPECT_EQ(k7::nxs2::CONTROLES[static_cast<std::size_t>(p.quadro().pressionada)].id, c.id);
    p.ponteiroAcima(px(c.x), px(c.y));
    // The press is drawn while held, then cleared on release.
    EXPECT_EQ(p.quadro().pressionada, -1);
    EXPECT_TRUE(estado() == antes) << c.id;
  }
}

// --- lights and display ---

TEST_F(Painel, CueLightIsSteadyOnTheCueBlinksElsewhereAndDarkWhilePlaying) {
  // Control indices are looked up from their printed places, and the frame's light arrays are
  // indexed by them.
  const int cue = NXS2::pecaEm(68, 1037), play = NXS2::pecaEm(68, 1175), usb = NXS2::pecaEm(40, 80);
  carregar(a, 10);
  p.desenhar();
  EXPECT_TRUE(p.quadro().aceso[cue]);
  EXPECT_TRUE(p.quadro().aceso[usb]);
  a.jump(22050, false);
  // At 260 ms away from the cue the blinking light is dark, and 250 ms later it is lit again.
  laco.avancar(260);
  p.desenhar();
  EXPECT_FALSE(p.quadro().aceso[cue]);
  laco.avancar(250);
  p.desenhar();
  EXPECT_TRUE(p.quadro().aceso[cue]);
  a.play();
  p.desenhar();
  EXPECT_FALSE(p.quadro().aceso[cue]);
  EXPECT_TRUE(p.quadro().aceso[play]);
  // The PLAY light is on at once but its brightness fades up from 0, reaching 1 within 100 ms.
  EXPECT_FLOAT_EQ(p.quadro().luz[play], 0);  // fading in
  laco.avancar(100);
  p.desenhar();
  EXPECT_FLOAT_EQ(p.quadro().luz[play], 1);
}

TEST_F(Painel, DisplayShowsElapsedOrRemainingTimeAndBpm) {
  p.desenhar();
  EXPECT_EQ(p.quadro().tempo, "0:00.0");
  // With no track the BPM shows dashes.
  EXPECT_EQ(p.quadro().bpm, "---.-");
  EXPECT_EQ(p.quadro().nome, "CDJ 1 · sem faixa");
  carregar(a, 70);
  a.jump(65.04 * SR, false);
  p.setTempo(2.5);
  p.desenhar();
  EXPECT_EQ(p.quadro().tempo, "1:05.0");
  // 120 BPM at +2.5 % is 123.0.
  EXPECT_EQ(p.quadro().bpm, "123.0");
  EXPECT_EQ(p.quadro().tempoJog, "1:05");
  p.clicar("timemode");
  p.desenhar();
  // Remaining time is 70 − 65.04 = 4.96 s, shown to tenths as -0:05.0.
  EXPECT_EQ(p.quadro().tempo, "-0:05.0");
  a.jump(10.96 * SR, false);
  p.clicar("timemode");
  p.desenhar();
  // 10.96 s reads 0:11.0 after switching back to elapsed time.
  EXPECT_EQ(p.quadro().tempo, "0:11.0");
}

TEST_F(Painel, WaveformWindowWrapsThePeaksAndMarksEveryFourthBeat) {
  std::vector<float> picos(64);
  for (std::size_t i = 0; i < picos.size(); ++i) picos[i] = static_cast<float>(i) / 64;
  carregar(a, 10, 120, true, picos);
  a.jump(0.5 * 22050, false);  // half a beat in
  p.desenhar();
  const auto& q = p.quadro();
  ASSERT_TRUE(q.temOnda);
  // The window spans 8 beats over 700 pixels with one bar every 3 pixels: 234 bars, bar 117 at x
  // 351.
  ASSERT_EQ(q.nBarras, 234);
  // x = 0 is beat −3.5: index −56 wraps to 8.
  EXPECT_FLOAT_EQ(q.barras[0].y0, static_cast<float>(85 - 8.0 / 64 * 76.5));
  // At 16 peaks per beat the 64 peaks cover 4 beats and repeat; bar heights spread 76.5 × peak
  // either side of 85, and bars left of the playhead at x 350 are marked played.
  EXPECT_TRUE(q.barras[0].tocada);
  // x = 351 is beat 0.5 + 8/700: index 8.
  EXPECT_FLOAT_EQ(q.barras[117].x, 351);
  EXPECT_FLOAT_EQ(q.barras[117].y1, static_cast<float>(85 + 8.0 / 64 * 76.5));
  EXPECT_FALSE(q.barras[117].tocada);
  // Beats −3 … 4; 0 and 4 are bar lines.
  ASSERT_EQ(q.nLinhas, 8);
  EXPECT_FLOAT_EQ(q.linhas[0].x, static_cast<float>(350 + (-3.5 / 8) * 700));
  EXPECT_FLOAT_EQ(q.linhas[3].x, static_cast<float>(350 - 0.5 / 8 * 700));
  // Beat 0 is a bar line and runs 170 tall; ordinary beats are 10 tall, and beat 4, another bar
  // line, is drawn 2 wide.
  EXPECT_FLOAT_EQ(q.linhas[3].altura, 170);
  EXPECT_FLOAT_EQ(q.linhas[7].largura, 2);
  EXPECT_FLOAT_EQ(q.linhas[1].altura, 10);

  carregar(b, 4);  // a track without peaks draws nothing
  // A panel made with default options over B, whose track has no peaks.
  NXS2 pb{b, laco};
  pb.desenhar();
  EXPECT_FALSE(pb.quadro().temOnda);
  EXPECT_EQ(pb.quadro().nLinhas, 0);
}

TEST_F(Painel, JogWithoutTrackStandsStillAndShowsNoCue) {
  p.desenhar();
  EXPECT_FALSE(p.quadro().temFaixa);
  EXPECT_EQ(p.quadro().giro, 0);
  EXPECT_FALSE(p.quadro().cueAngulo);
  EXPECT_TRUE(p.quadro().tempoJog.empty());
  carregar(a, 10);
  a.jump(0.45 * SR, false);  // a quarter turn
  // estado gives write access to the deck's state, so the cue is placed at the playhead without
  // pressing CUE.
  k7::teste::estado(a).cuePoint = 0.45 * SR;
  p.desenhar();
  // 0.45 s of a 1.8 s turn is a quarter, π/2.
  EXPECT_NEAR(p.quadro().giro, PI / 2, 1e-9);
  EXPECT_EQ(p.quadro().segmentoAceso(), 15);  // three o'clock
  EXPECT_NEAR(*p.quadro().cueAngulo, 0, 1e-9);
  EXPECT_NEAR(p.quadro().atras(14), 1, 1e-9);
}
