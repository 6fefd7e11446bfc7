/*
 * Checks how Deck turns user commands into processor messages and how it reads the processor's
 * reports back, driving a render context by hand and a manual event loop. Fixture tests load
 * noise, send commands, render frames with ctx.renderizar and then poll so the deck reads the
 * queued reports. Table tests write fields straight through estado(d) without sending messages,
 * then check the pure computations: livePos, loopScale, adjustLoop, alignPhase. The sync watch is
 * observed only through the loop's timers, advanced with laco.avancar and counted with
 * temporizadoresPendentes.
 */
#include "engine/deck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/laco_manual.h"
#include "support/deck_teste.h"
#include "support/audio_sintetico.h"

using k7::Deck;
using k7::LoopEdge;
using k7::Track;
using k7::teste::estado;

namespace {

// Frames per second used both to size test audio and to turn durations into frames.
constexpr double SR = 44100;
// 44100 * 60 / 120 = 22050, so four beats are 88200 frames, which is exactly two seconds.
constexpr double BEAT_120 = 22050;  // frames per beat at 120 BPM

// Builds a bare Track whose duration follows from frames and SR; for example 100000 frames gives
// about 2.27 s.
Track faixa(double bpm, double firstBeat, bool analyzed, std::int64_t frames) {
  Track t;
  t.name = "teste";
  t.bpm = bpm;
  t.firstBeat = firstBeat;
  t.analyzed = analyzed;
  t.frames = frames;
  t.duration = static_cast<double>(frames) / SR;
  return t;
}

// Counts every event a deck raises.
struct Eventos {
  // Counts per event name; a name appears only once its event has been raised at least once.
  std::map<std::string, int> n;
  // Keeps the handles that d.on returns for the five subscriptions.
  std::vector<k7::Inscricao> inscricoes;
  explicit Eventos(Deck& d) {
    // The typed form and the named form reach the same listeners.
    const std::pair<k7::DeckEvent, const char*> eventos[] = {{k7::DeckEvent::transport, "transport"},
                                                             {k7::DeckEvent::cue, "cue"},
                                                             {k7::DeckEvent::loop, "loop"},
                                                             {k7::DeckEvent::tempo, "tempo"},
                                                             {k7::DeckEvent::ended, "ended"}};
    // The listener captures this, so each raised event increments the map of this counter object.
    for (const auto& [tipo, nome] : eventos) inscricoes.push_back(d.on(tipo, [this, nome] { ++n[nome]; }));
  }
  // Uses find rather than n[e], so reading a count never inserts a key; this keeps n empty when
  // nothing was raised, which WithoutATrackNothingHappens relies on.
  int operator[](const std::string& e) const {
    auto it = n.find(e);
    return it == n.end() ? 0 : it->second;
  }
};

// Both decks share one context and one loop, so a single render advances both and the sync tests
// can compare their positions.
struct Deck_ : ::testing::Test {
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck a{ctx, laco, 'A'};
  Deck b{ctx, laco, 'B'};

  // Loads seconds of noise with the given grid, as a track load does.
  void carregar(Deck& d, double seconds, double bpm = 120, double firstBeat = 0, bool analyzed = true) {
    // Seconds are truncated to whole frames; for example 0.5 s gives 22050 frames and 0.2 s gives
    // 8820.
    auto n = static_cast<std::size_t>(seconds * SR);
    // The two channels use different noise seeds, so they are not identical.
    d.load(faixa(bpm, firstBeat, analyzed, static_cast<std::int64_t>(n)),
           {k7::teste::ruido(n, 1), k7::teste::ruido(n, 2)});
  }
  // Renders and lets both decks read what the processors reported.
  void tocar(std::size_t frames) {
    // Polling comes after the render so that each deck reads the reports that this render
    // produced.
    ctx.renderizar(frames);
    a.poll();
    b.poll();
  }
};

}  // namespace

// --- following the processor ---

TEST_F(Deck_, PlayIsNotUndoneByAReportFromBeforeIt) {
  // The grid starts at frame 1000, which is also where the loaded playhead sits.
  carregar(a, 5, 120, 1000);
  ctx.renderizar(2048);  // reports saying "paused at 1000" wait in the queue
  a.play();
  // 2048 rendered frames are read here, yet the playhead stays at 1000 and playing stays true,
  // because those reports are older than the play message.
  EXPECT_EQ(a.poll(), 2);
  EXPECT_TRUE(a.playing);
  EXPECT_EQ(a.pos, 1000);

  tocar(4096);
  EXPECT_TRUE(a.playing);
  // At rate 1, 4096 rendered frames move the playhead from 1000 to 5096, give or take one frame.
  EXPECT_NEAR(a.pos, 1000 + 4096, 1);
  EXPECT_NEAR(a.curRate, 1, 1e-9);
}

TEST_F(Deck_, ReportFromBeforeAnySeqDoesNotMoveTheLoadedPlayhead) {
  ctx.renderizar(1024);  // reported before the deck sent anything: no seq, position 0
  carregar(a, 5, 120, 5000);
  a.poll();
  // The position 0 in the report made before the load does not overwrite the 5000 that load set.
  EXPECT_EQ(a.pos, 5000);
  tocar(1024);
  EXPECT_EQ(a.pos, 5000);
  EXPECT_FALSE(a.playing);
}

TEST_F(Deck_, AStreamOfJogMessagesDoesNotHideThePlayhead) {
  carregar(a, 10, 120, 0);
  a.play();
  tocar(1024);
  // The hand sends a message between every render and the next frame, as a moving jog does.
  for (int i = 0; i < 10; ++i) {
    ctx.renderizar(1024);
    a.bend(0.1);
    a.poll();
  }
  // The rate ends at 1.1, not 2, so repeated bends of 0.1 do not add up.
  EXPECT_NEAR(a.curRate, 1.1, 1e-9);
  // First 1024 frames at rate 1 from tocar, then 1024 more at rate 1 because the first render
  // precedes the first bend, then nine renders at 1.1: 2048 + 9216 * 1.1 = 12185.6.
  EXPECT_NEAR(a.pos, 2 * 1024 + 9 * 1024 * 1.1, 1);
  a.bend(0);
  a.jogTouch(true);
  for (int i = 0; i < 5; ++i) {
    ctx.renderizar(1024);
    a.jogMove(-1);
    a.poll();
  }
  // With the jog touched, each move of -1 sets the rate to -1, and playing stays true.
  EXPECT_NEAR(a.curRate, -1, 1e-9);
  EXPECT_TRUE(a.playing);

  // A jump is different: the reports from before it stay discarded.
  ctx.renderizar(1024);
  a.jump(50000);
  a.poll();
  // The report rendered just before the jump does not pull the position away from 50000.
  EXPECT_EQ(a.pos, 50000);
}

TEST_F(Deck_, EndedInAStaleReportIsStillRaisedOnce) {
  Eventos ev(a);
  carregar(a, 0.5);
  a.play();
  // 0.5 s is 22050 frames; 40960 rendered frames run well past the end.
  ctx.renderizar(40 * 1024);  // runs out after about 22 reports
  a.jump(1000, false);        // newer than every waiting report
  a.poll();
  // The ended event is raised from the stale reports even though their position is ignored.
  EXPECT_EQ(ev["ended"], 1);
  EXPECT_EQ(a.pos, 1000);  // the stale reports did not move it to the end
  EXPECT_FALSE(a.playing);

  tocar(2048);
  EXPECT_EQ(ev["ended"], 1);
  EXPECT_EQ(a.pos, 1000);
}

TEST_F(Deck_, EndedFromACurrentReportStopsAtTheLastFrame) {
  Eventos ev(a);
  carregar(a, 0.2);
  a.play();
  tocar(20 * 1024);
  EXPECT_EQ(ev["ended"], 1);
  EXPECT_FALSE(a.playing);
  // 0.2 s is 8820 frames, so the deck stops on frame 8819 both in pos and in livePos.
  EXPECT_EQ(a.pos, a.track->frames - 1);
  EXPECT_EQ(a.livePos(), a.track->frames - 1);
}

TEST(DeckLivePos, ExtrapolatesWrapsAndClamps) {
  struct Caso {
    const char* nome;
    double pos, rate, dt;  // dt: seconds since the position held
    bool loop;
    double start, end;
    double esperado;
  };
  // Worked rows: playing gives 1000 + 0.1 * 44100 = 5410; loop wrap gives 4000 + 2205 = 6205, past
  // 5000, so 2000 + 1205 = 3205; many turns gives fmod(443000, 3000) = 2000, so 4000; 1500 before
  // the loop maps to 5000 - 500 = 4500; the 32-frame loop is left unwrapped at 1054.1; past the
  // track, or a loop end past it, clamps to 99999.
  const Caso casos[] = {
      {"parado", 1000, 0, 0.5, false, 0, 0, 1000},
      {"tocando", 1000, 1, 0.1, false, 0, 0, 1000 + 4410},
      {"tempo +50%", 1000, 1.5, 0.1, false, 0, 0, 1000 + 6615},
      {"para tras", 10000, -2, 0.1, false, 0, 0, 10000 - 8820},
      {"passa do fim", 99000, 1, 1, false, 0, 0, 99999},
      {"antes do inicio", 1000, -1, 1, false, 0, 0, 0},
      {"volta ao inicio do loop", 4000, 1, 0.05, true, 2000, 5000, 2000 + (4000 + 2205 - 5000)},
      {"muitas voltas", 4000, 1, 10, true, 2000, 5000, 2000 + std::fmod(4000 + 441000 - 2000, 3000)},
      {"antes do loop", 1500, 0, 0, true, 2000, 5000, 4500},
      {"no fim exato do loop", 5000, 0, 0, true, 2000, 5000, 2000},
      {"loop curto nao volta", 1010, 1, 0.001, true, 1000, 1032, 1010 + 44.1},
      {"loop inativo", 4000, 1, 0.05, false, 2000, 5000, 4000 + 2205},
      {"loop alem do fim", 99990, 1, 0.001, true, 98000, 120000, 99999},
  };
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck d(ctx, laco, 'A');
  // With no track loaded, livePos is 0.
  EXPECT_EQ(d.livePos(), 0) << "sem faixa";
  // 100000 frames, so the last valid frame is 99999.
  estado(d).track = faixa(120, 0, true, 100000);
  for (const auto& c : casos) {
    estado(d).pos = c.pos;
    estado(d).curRate = c.rate;
    // Dating posAt c.dt seconds in the past makes the elapsed time used for extrapolation exactly
    // c.dt.
    estado(d).posAt = ctx.currentTime() - c.dt;
    // The loop fields are, in order: active, start, end and beats.
    estado(d).loop = {c.loop, c.start, c.end, 4};
    EXPECT_NEAR(d.livePos(), c.esperado, 1e-6) << c.nome;
  }
  // Without a timestamp the stored pos is returned as it is, even at rate 1.
  estado(d).posAt.reset();
  estado(d).pos = 1234;
  estado(d).curRate = 1;
  estado(d).loop.active = false;
  EXPECT_EQ(d.livePos(), 1234) << "sem instante";
}

TEST_F(Deck_, LivePosFollowsTheProcessorInsideALoop) {
  carregar(a, 10, 120, 0);
  // A 20000-frame loop, so 12 passes of 4096 frames wrap it more than twice.
  a.setLoop(10000, 30000, 1);
  a.jump(10000, true);
  for (int i = 0; i < 12; ++i) {
    tocar(3 * 1024);
    // These 512 frames are not polled, so livePos has to extrapolate from the last report and wrap
    // inside the loop.
    ctx.renderizar(512);  // between reports: extrapolated
    const double live = a.livePos();
    EXPECT_GE(live, 10000);
    EXPECT_LT(live, 30000);
    // The processor's own next report agrees with the extrapolation.
    ctx.renderizar(512);
    const double esperado = a.livePos();
    a.poll();
    // After the second 512 frames, 4096 frames have been rendered in this pass; the report that
    // poll reads matches the extrapolated value within 1e-6.
    EXPECT_NEAR(a.livePos(), esperado, 1e-6) << i;
  }
}

// --- CUE ---

TEST_F(Deck_, CueWhilePausedAwayFromTheCueSetsIt) {
  struct Caso {
    bool analyzed, quantize;
    double onde, esperado;
  };
  // Grid origin; the nearby beats are at 1000, 23050, 45100 and so on.
  const double b0 = 1000;
  const Caso casos[] = {
      {true, true, b0 + 2 * BEAT_120 + 300, b0 + 2 * BEAT_120},  // snapped to the nearest beat
      {true, true, b0 + 2 * BEAT_120 - 300, b0 + 2 * BEAT_120},
      {true, true, b0 + 100, b0},  // 100 frames away: moves, and snaps back onto the beat
      {true, false, b0 + 100, b0 + 100},
      {false, true, b0 + 100, b0 + 100},  // a provisional grid never snaps
  };
  for (const auto& c : casos) {
    Eventos ev(a);
    carregar(a, 5, 120, b0, c.analyzed);
    // Quantize is set directly, so no message is sent for it.
    estado(a).quantize = c.quantize;
    a.jump(c.onde, false);
    tocar(1024);
    a.cueDown();
    // 45100 + 300 and 45100 - 300 both snap to 45100; the unanalysed grid keeps 1100 even with
    // quantize on.
    EXPECT_EQ(a.cuePoint, c.esperado) << c.onde;
    EXPECT_EQ(ev["cue"], 1);
    EXPECT_FALSE(a.cueHeld);
    a.cueUp();  // a plain press: the release does nothing
    tocar(1024);
    // After the render, the processor's playhead sits on the new cue and the deck stays paused.
    EXPECT_EQ(a.pos, c.esperado);
    EXPECT_FALSE(a.playing);
  }
}

TEST_F(Deck_, CueAtTheCuePreviewsWhileHeldAndReturnsOnRelease) {
  Eventos ev(a);
  carregar(a, 5, 120, 1000);
  // At 10 frames from the cue the deck counts as being at the cue, so CUE previews instead of
  // setting a new cue.
  a.jump(1010, false);  // 10 frames from the cue
  tocar(1024);
  a.cueDown();
  EXPECT_TRUE(a.cueHeld);
  EXPECT_TRUE(a.playing);
  EXPECT_EQ(a.cuePoint, 1000);
  // A preview does not move the cue, so no cue event is raised.
  EXPECT_EQ(ev["cue"], 0);
  tocar(4096);
  EXPECT_TRUE(a.playing);
  EXPECT_NEAR(a.pos, 1010 + 4096, 1);

  a.cueUp();
  EXPECT_FALSE(a.cueHeld);
  EXPECT_FALSE(a.playing);
  // livePos drops back to 1000 at the release itself, with no render in between.
  EXPECT_EQ(a.livePos(), 1000);
  tocar(2048);
  EXPECT_EQ(a.pos, 1000);
  EXPECT_EQ(a.curRate, 0);
  EXPECT_FALSE(a.playing);
}

TEST_F(Deck_, CueWhilePlayingStopsExactlyOnTheCue) {
  carregar(a, 5, 120, 1000);
  a.send([] {
    k7::DeckMessage m;
    m.type = k7::DeckMessage::Type::cfg;
    m.brakeT = 1.5;  // a long brake must not make CUE slide
    return m;
  }());
  a.play();
  tocar(8192);
  // 8192 frames from 1000 puts the playhead past 9000, well away from the cue.
  ASSERT_GT(a.pos, 8000);
  a.cueDown();
  EXPECT_FALSE(a.playing);
  ctx.renderizar(512);  // before the next report the extrapolation must not slide either
  EXPECT_EQ(a.livePos(), 1000);
  a.poll();
  tocar(2048);
  EXPECT_EQ(a.pos, 1000);
  EXPECT_EQ(a.curRate, 0);
  EXPECT_FALSE(a.playing);
  EXPECT_EQ(a.cuePoint, 1000);
}

// --- hot cues ---

TEST_F(Deck_, HotCueStoresJumpsAndClears) {
  Eventos ev(a);
  carregar(a, 10, 120, 1000);
  a.play();
  // 67584 frames from 1000 puts the playhead near 68584, that is beat about 3.07, so the nearest
  // beat is 1000 + 3 * 22050 = 67150.
  tocar(66 * 1024);
  const double live = a.livePos();
  a.hotCue(2, false);
  ASSERT_TRUE(a.hotCues[2]);
  EXPECT_EQ(*a.hotCues[2], a.nearestBeat(live));
  EXPECT_EQ(std::fmod(a.beatIndex(*a.hotCues[2]), 1.0), 0);
  EXPECT_EQ(ev["cue"], 1);
  EXPECT_TRUE(a.playing);
  tocar(4096);
  EXPECT_TRUE(a.playing) << "storing a hot cue does not stop the deck";

  a.pause();
  tocar(1024);
  const double slot = *a.hotCues[2];
  // Pressing a filled slot jumps there and starts playing, even while paused.
  a.hotCue(2, false);
  EXPECT_TRUE(a.playing);
  EXPECT_EQ(a.pos, slot);
  tocar(2048);
  EXPECT_TRUE(a.playing);
  EXPECT_NEAR(a.pos, slot + 2048, 1);
  EXPECT_EQ(ev["cue"], 1) << "a jump is not a cue change";

  // Shift on a filled slot empties it and counts as a cue change.
  a.hotCue(2, true);
  EXPECT_FALSE(a.hotCues[2]);
  EXPECT_EQ(ev["cue"], 2);
  a.hotCue(8, false);
  a.hotCue(-1, true);
  // Slots 8 and -1 store nothing, so no further cue event is raised.
  EXPECT_EQ(ev["cue"], 2);
}

TEST_F(Deck_, LoadTakesTheGivenHotCuesAndClearsTheOld) {
  carregar(a, 5);
  a.hotCue(0, false);
  std::array<std::optional<double>, Deck::HOT_CUES> cues{};
  cues[2] = 44100;
  // The Track claims 100000 frames, but the channels have 100000 and 90000 samples.
  a.load(faixa(120, 0, true, 100000), {std::vector<float>(100000), std::vector<float>(90000)}, cues);
  EXPECT_FALSE(a.hotCues[0]);
  EXPECT_EQ(a.hotCues[2], 44100);
  EXPECT_EQ(a.track->frames, 90000) << "the processor plays no further than the shorter channel";
  a.jump(1e9, false);
  tocar(1024);
  // A jump far past the end clamps to the last frame, 89999.
  EXPECT_EQ(a.pos, 89999);

  const auto seq = a.seq;
  // A NaN target sends no message: the seq, the position and the paused state all stay as they
  // were.
  a.jump(std::nan(""), true);
  EXPECT_EQ(a.seq, seq);
  EXPECT_EQ(a.pos, 89999);
  EXPECT_FALSE(a.playing);
}

// --- operations that need a track or a grid ---

TEST_F(Deck_, WithoutATrackNothingHappens) {
  const std::pair<const char*, std::function<void()>> ops[] = {
      {"play", [&] { a.play(); }},
      {"cueDown", [&] { a.cueDown(); }},
      {"cueUp", [&] { a.cueUp(); }},
      {"hotCue", [&] { a.hotCue(0, false); }},
      {"hotCue shift", [&] { a.hotCue(0, true); }},
      {"beatLoop", [&] { a.beatLoop(4); }},
      {"beatJump", [&] { a.beatJump(4); }},
      {"syncTo", [&] { a.syncTo(b); }},
      {"adjustLoop", [&] { a.adjustLoop(100); }},
  };
  // Only B gets a track, so syncTo has a valid target and the one thing missing is A's track.
  carregar(b, 5, 124);
  for (const auto& [nome, op] : ops) {
    // A new counter for each operation, so the empty check covers only that operation.
    Eventos ev(a);
    const auto seq = a.seq;
    op();
    EXPECT_EQ(a.seq, seq) << nome;
    EXPECT_TRUE(ev.n.empty()) << nome;
    EXPECT_FALSE(a.playing) << nome;
    EXPECT_FALSE(a.hotCues[0]) << nome;
    EXPECT_FALSE(a.loop.active) << nome;
  }
}

// --- loops ---

TEST_F(Deck_, BeatLoopOfFourAt120IsTwoSecondsWhateverThePitch) {
  carregar(a, 10, 120, 1000);
  // The +6% pitch does not change a loop length measured in frames.
  a.setTempo(6);
  // 1000 + 88200 + 100 = 89300; the loop start snaps back to 89200.
  a.jump(1000 + 4 * BEAT_120 + 100, true);
  a.beatLoop(4);
  EXPECT_TRUE(a.loop.active);
  EXPECT_EQ(a.loop.start, 1000 + 4 * BEAT_120);
  EXPECT_EQ(a.loop.end - a.loop.start, 88200);
  EXPECT_EQ(a.loop.beats, 4);
  // The processor keeps the playhead inside for longer than the loop.
  for (int i = 0; i < 10; ++i) {
    // 10 * 16384 = 163840 frames, nearly two full loop lengths.
    tocar(16 * 1024);
    EXPECT_GE(a.pos, a.loop.start);
    EXPECT_LT(a.pos, a.loop.end);
  }
}

TEST(DeckLoopScale, HalvesAndDoubles) {
  struct Caso {
    const char* nome;
    bool active;
    double start, end, beats, f;
    double endEsperado, beatsEsperado;
    bool mensagem;
  };
  // Halving 88200 gives 44100, so end 45100; doubling gives end 177400; 64 beats doubles to 128
  // with no cap while active. Halving stops below 882 frames, 20 ms at 44100: 1764 halves, 1763
  // and 1000 do not. Inactive rows change only beats, kept within 0.125 to 32, and send nothing.
  const Caso casos[] = {
      {"metade", true, 1000, 89200, 4, 0.5, 45100, 2, true},
      {"dobro", true, 1000, 89200, 4, 2, 177400, 8, true},
      {"dobro sem limite", true, 0, 44100 * 60, 64, 2, 44100 * 120, 128, true},
      {"1000 quadros nao divide", true, 1000, 2000, 0.05, 0.5, 2000, 0.05, false},
      {"882 quadros ainda cabe", true, 0, 1764, 0.08, 0.5, 882, 0.04, true},
      {"881,5 nao cabe", true, 0, 1763, 0.08, 0.5, 1763, 0.08, false},
      {"inativo: so o tamanho", false, 1000, 2000, 4, 0.5, 2000, 2, false},
      {"inativo: piso 0,125", false, 0, 0, 0.125, 0.5, 0, 0.125, false},
      {"inativo: teto 32", false, 0, 0, 32, 2, 0, 32, false},
  };
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck d(ctx, laco, 'A');
  for (const auto& c : casos) {
    estado(d).loop = {c.active, c.start, c.end, c.beats};
    // Captured so the check can see that exactly one message went out, or none.
    const auto seq = d.seq;
    d.loopScale(c.f);
    EXPECT_EQ(d.loop.start, c.start) << c.nome;
    EXPECT_EQ(d.loop.end, c.endEsperado) << c.nome;
    EXPECT_DOUBLE_EQ(d.loop.beats, c.beatsEsperado) << c.nome;
    EXPECT_EQ(d.loop.active, c.active) << c.nome;
    EXPECT_EQ(d.seq, seq + (c.mensagem ? 1 : 0)) << c.nome;
  }
}

TEST(DeckLoopAdjust, EdgesStayInsideTheTrackAndTwentyMsApart) {
  struct Caso {
    const char* nome;
    LoopEdge borda;
    double delta;
    double start, end;
  };
  // 10882 and 19118 are the other edge plus or minus 882 frames (20 ms); 49999 and 0 are the
  // track's limits.
  const Caso casos[] = {
      {"out para tras", LoopEdge::out, -500, 10000, 19500},
      {"out encosta no in", LoopEdge::out, -20000, 10000, 10882},
      {"out passa do fim", LoopEdge::out, 100000, 10000, 49999},
      {"in para frente", LoopEdge::in, 500, 10500, 20000},
      {"in encosta no out", LoopEdge::in, 100000, 19118, 20000},
      {"in antes do inicio", LoopEdge::in, -100000, 0, 20000},
  };
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck d(ctx, laco, 'A');
  // A 50000-frame track, so the last frame is 49999.
  estado(d).track = faixa(120, 0, true, 50000);
  for (const auto& c : casos) {
    Eventos ev(d);
    d.setLoop(10000, 20000, 4);
    estado(d).adjust = c.borda;
    EXPECT_TRUE(d.adjustLoop(c.delta)) << c.nome;
    EXPECT_DOUBLE_EQ(d.loop.start, c.start) << c.nome;
    EXPECT_DOUBLE_EQ(d.loop.end, c.end) << c.nome;
    // Beats follow the new span; for example 9500 / 22050 is about 0.43.
    EXPECT_DOUBLE_EQ(d.loop.beats, (c.end - c.start) / BEAT_120) << c.nome;
    // Two loop events are counted across setLoop plus adjustLoop.
    EXPECT_EQ(ev["loop"], 2) << c.nome;
  }
  estado(d).adjust.reset();
  // Without a chosen edge or an active loop, adjustLoop refuses and returns false.
  EXPECT_FALSE(d.adjustLoop(100)) << "sem borda escolhida";
  estado(d).adjust = LoopEdge::in;
  estado(d).loop.active = false;
  EXPECT_FALSE(d.adjustLoop(100)) << "sem loop";
}

TEST_F(Deck_, LoopButtonsSetInOutAndChooseTheEdge) {
  Eventos ev(a);
  carregar(a, 10, 120, 1000);
  // 1000 + 22050 + 50 quantizes to a loop in point of 23050.
  a.jump(1000 + BEAT_120 + 50, false);
  a.loopInOrAdjust();  // no loop: LOOP IN, quantized
  EXPECT_EQ(a.loop.start, 1000 + BEAT_120);
  EXPECT_FALSE(a.loop.active);
  a.jump(1000 + 10, false);
  const auto seq = a.seq;
  // 1010 lies before the 23050 in point, so no loop is made and no message is sent.
  a.loopOutOrAdjust();  // before the in point: refused
  EXPECT_FALSE(a.loop.active);
  EXPECT_EQ(a.seq, seq);
  a.jump(1000 + 3 * BEAT_120 - 40, false);
  a.loopOutOrAdjust();
  EXPECT_TRUE(a.loop.active);
  // 67150 - 40 snaps to 67150, which makes a span of 44100 frames, two beats.
  EXPECT_EQ(a.loop.end, 1000 + 3 * BEAT_120);
  EXPECT_EQ(a.loop.beats, 4) << "LOOP OUT keeps the size it had";

  a.loopInOrAdjust();  // loop active: choose the in edge, twice toggles it off
  EXPECT_EQ(a.adjust, LoopEdge::in);
  a.loopOutOrAdjust();
  EXPECT_EQ(a.adjust, LoopEdge::out);
  a.loopOutOrAdjust();
  EXPECT_FALSE(a.adjust);
  a.setAdjust(LoopEdge::in);
  // Leaving the loop also clears the chosen edge.
  a.exitLoop();
  EXPECT_FALSE(a.loop.active);
  EXPECT_FALSE(a.adjust);
  const int loops = ev["loop"];
  a.setAdjust(LoopEdge::out);  // no loop: nothing, no event
  EXPECT_FALSE(a.adjust);
  EXPECT_EQ(ev["loop"], loops);

  a.reloop();  // re-engages the loop and plays from its start
  EXPECT_TRUE(a.loop.active);
  EXPECT_TRUE(a.playing);
  // Reloop starts from the stored in point, 23050.
  EXPECT_EQ(a.pos, 1000 + BEAT_120);
  tocar(2048);
  EXPECT_NEAR(a.pos, 1000 + BEAT_120 + 2048, 1);
}

TEST(DeckAutoLoop, CyclesTheSizes) {
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck d(ctx, laco, 'A');
  std::vector<double> vistos;
  for (int i = 0; i < 7; ++i) {
    d.cycleAutoLoop();
    vistos.push_back(d.autoBeats);
  }
  // The sizes cycle 0.5, 1, 2, 4, 8, 16 and wrap from 16 back to 0.5.
  EXPECT_EQ(vistos, (std::vector<double>{8, 16, 0.5, 1, 2, 4, 8}));
  estado(d).autoBeats = 3;
  // A size outside the cycle, such as 3, restarts it at 0.5.
  d.cycleAutoLoop();
  EXPECT_EQ(d.autoBeats, 0.5);
}

TEST_F(Deck_, BeatJumpMovesByWholeBeatsKeepingTheState) {
  carregar(a, 10, 120, 1000);
  a.beatJump(2);
  tocar(1024);
  // Two beats from 1000 is 45100; the deck stays paused.
  EXPECT_EQ(a.pos, 1000 + 2 * BEAT_120);
  EXPECT_FALSE(a.playing);
  a.beatJump(-8);  // before the start: clamped
  tocar(1024);
  // 45100 - 8 * 22050 = -131300, clamped to 0.
  EXPECT_EQ(a.pos, 0);
}

// --- tempo and SYNC ---

TEST_F(Deck_, SyncNeedsTheChangeInsideTheRange) {
  struct Caso {
    double range;
    bool aceito;
  };
  // Each pass reloads both decks, so neither pass sees state left by the other.
  for (const auto& c : {Caso{16, true}, Caso{8, false}}) {
    carregar(a, 10, 124, 0);
    carregar(b, 10, 128, 0);
    b.setTempo(5);
    // 128 * 1.05 = 134.4.
    ASSERT_DOUBLE_EQ(b.bpm(), 134.4);
    a.setTempo(0);
    estado(a).range = c.range;
    Eventos ev(a);
    a.syncTo(b);
    EXPECT_EQ(a.synced, c.aceito) << c.range;
    EXPECT_EQ(ev["tempo"], c.aceito ? 1 : 0) << c.range;
    if (c.aceito) {
      // 134.4 / 124 = 1.083871, that is +8.3871%, inside a 16% range and outside an 8% one.
      EXPECT_NEAR(a.tempo, 8.3871, 1e-4);
      EXPECT_DOUBLE_EQ(a.bpm(), 134.4);
    } else {
      EXPECT_EQ(a.tempo, 0);
    }
  }
  // The processor plays at the new speed.
  estado(a).range = 16;
  a.syncTo(b);
  a.play();
  tocar(2048);
  tocar(4096);
  // The processor applies the synced rate of 1.083871.
  EXPECT_NEAR(a.curRate, 1.083871, 1e-6);
}

TEST_F(Deck_, SyncNeedsBothGridsAnalysed) {
  carregar(a, 5, 124, 0, true);
  carregar(b, 5, 128, 0, false);
  estado(a).range = 16;
  a.syncTo(b);
  // Sync is refused when either grid is unanalysed, in both directions.
  EXPECT_FALSE(a.synced);
  EXPECT_EQ(a.tempo, 0);
  b.syncTo(a);
  EXPECT_FALSE(b.synced);
}

TEST_F(Deck_, PhaseTakesTheOtherDecksFraction) {
  carregar(a, 30, 120, 500);
  carregar(b, 30, 120, 700);
  a.jump(a.beatPos(33.9), false);
  b.jump(b.beatPos(10.25), false);
  tocar(1024);
  Eventos ev(a);
  a.alignPhase(b);
  // A keeps its whole beat, 34, and takes B's fraction 0.25; it moves forward 0.35 rather than
  // back 0.65 to 33.25.
  EXPECT_NEAR(a.pos, a.beatPos(34.25), 1e-6);
  // The phase move counts as one transport event.
  EXPECT_EQ(ev["transport"], 1);
  tocar(1024);  // the processor moved by the same delta
  EXPECT_NEAR(a.pos, a.beatPos(34.25), 1e-6);
  EXPECT_NEAR(a.beatIndex(), 34.25, 1e-9);
}

TEST(DeckPhase, ToleranceAndLimits) {
  struct Caso {
    const char* nome;
    double mine, other, tolMs;
    double esperado;  // beat index afterwards
  };
  // 44100 / 1000 / 22050 = 0.002 beats per millisecond.
  const double ms = SR / 1000 / BEAT_120;  // one millisecond in beats at 120 BPM
  // Four ms off (0.008 beats) stays inside a 5 ms tolerance; six ms is corrected. Index -0.75 has
  // fraction 0.25; a tie of half a beat goes forward to 34.5.
  const Caso casos[] = {
      {"exemplo", 33.9, 10.25, 0, 34.25},
      {"4 ms com 5 de tolerancia", 34.25 - 4 * ms, 10.25, 5, 34.25 - 4 * ms},
      {"6 ms com 5 de tolerancia", 34.25 - 6 * ms, 10.25, 5, 34.25},
      {"ja alinhado", 34.25, 10.25, 0, 34.25},
      {"outro antes do primeiro beat", 33.9, -0.75, 0, 34.25},
      {"meio beat arredonda para cima", 34.0, 10.5, 0, 34.5},
  };
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck a(ctx, laco, 'A'), b(ctx, laco, 'B');
  estado(a).track = faixa(120, 0, true, 44100 * 60);
  // Beat -0.75 is at 44100 - 16537.5 = 27562.5.
  estado(b).track = faixa(120, 44100, true, 44100 * 60);  // beat -0.75 still inside the track
  for (const auto& c : casos) {
    estado(a).pos = a.beatPos(c.mine);
    estado(b).pos = b.beatPos(c.other);
    // Both decks hold the same instant, so extrapolation adds no difference.
    estado(a).posAt = estado(b).posAt = ctx.currentTime();
    a.alignPhase(b, c.tolMs);
    EXPECT_NEAR(a.beatIndex(), c.esperado, 1e-9) << c.nome;
  }
  // No track on this deck: nothing, no crash.
  estado(a).track.reset();
  const auto seq = a.seq;
  a.alignPhase(b);
  // With no track the phase call sends no message.
  EXPECT_EQ(a.seq, seq);
}

TEST_F(Deck_, PhaseWatchKeepsTheDecksTogetherWhileSynced) {
  carregar(a, 30, 124, 300);
  carregar(b, 30, 128, 900);
  estado(a).range = 16;
  a.play();
  b.play();
  tocar(8192);
  a.syncTo(b);
  ASSERT_TRUE(a.synced);
  tocar(4096);
  // Folds the beat difference into half a beat either way and converts it to milliseconds with A's
  // beat length.
  auto erroMs = [&] { return std::abs(std::remainder(a.beatIndex() - b.beatIndex(), 1.0)) * a.beatLen() / SR * 1000; };
  EXPECT_LT(erroMs(), 1);

  // Knock deck A off the beat; the next tick of the watch puts it back.
  a.jump(a.livePos() + 0.2 * a.beatLen());
  tocar(4096);
  ASSERT_GT(erroMs(), 50);
  // The watch tick falls at 300 on the loop's clock; 299 leaves the error and the next 1 corrects
  // it.
  laco.avancar(299);
  EXPECT_GT(erroMs(), 50);
  laco.avancar(1);
  EXPECT_LT(erroMs(), 1);
  tocar(8192);
  EXPECT_LT(erroMs(), 1) << "the processor followed the relative jump";

  // With one deck paused the watch keeps running but leaves the phase alone.
  b.pause();
  tocar(2048);
  a.jump(a.livePos() + 0.2 * a.beatLen());
  tocar(2048);
  const auto seq = a.seq;
  laco.avancar(300);
  // With B paused the tick sends no correction, yet its timer stays pending.
  EXPECT_EQ(a.seq, seq);
  EXPECT_EQ(laco.temporizadoresPendentes(), 1);

  // Moving the pitch releases SYNC; the watch stops at its next tick.
  a.setTempo(1);
  EXPECT_FALSE(a.synced);
  b.play();
  tocar(2048);
  laco.avancar(300);
  EXPECT_EQ(laco.temporizadoresPendentes(), 0);
  EXPECT_GT(erroMs(), 50);
}

TEST(DeckWatch, StopsWhenTheOtherDeckIsGone) {
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck a(ctx, laco, 'A');
  auto b = std::make_unique<Deck>(ctx, laco, 'B');
  estado(a).track = faixa(120, 0, true, 44100 * 60);
  estado(*b).track = faixa(120, 0, true, 44100 * 60);
  a.syncTo(*b);
  ASSERT_TRUE(a.synced);
  estado(a).playing = estado(*b).playing = true;
  b.reset();
  ctx.renderizar(1024);  // the graph renders on without the removed deck
  laco.avancar(300);
  // Once B is destroyed, A's next tick removes its timer.
  EXPECT_EQ(laco.temporizadoresPendentes(), 0);
}

TEST(DeckWatch, SyncAgainReplacesTheWatch) {
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck a(ctx, laco, 'A'), b(ctx, laco, 'B');
  estado(a).track = faixa(120, 0, true, 44100 * 60);
  estado(b).track = faixa(120, 0, true, 44100 * 60);
  a.syncTo(b);
  // A second sync on the same deck leaves a single timer pending.
  a.syncTo(b);
  EXPECT_EQ(laco.temporizadoresPendentes(), 1);
  {
    Deck c(ctx, laco, 'C');
    estado(c).track = faixa(120, 0, true, 44100 * 60);
    c.syncTo(b);
    EXPECT_EQ(laco.temporizadoresPendentes(), 2);
  }
  // Destroying C removes its timer, which brings the count back to 1.
  EXPECT_EQ(laco.temporizadoresPendentes(), 1) << "a deck that goes away takes its watch with it";
}

// --- messages ---

TEST_F(Deck_, EveryMessageCarriesTheNextSeqAndSettingsReachTheProcessor) {
  carregar(a, 5, 120, 0);
  const auto seq = a.seq;
  a.setKeylock(true);
  a.setVinyl(false);
  a.setSlip(true);
  a.bend(0.1);
  a.jogTouch(true);
  a.jogMove(-1);
  a.applyTempo();
  // Seven setter calls, one message each.
  EXPECT_EQ(a.seq, seq + 7);
  EXPECT_TRUE(a.keylock);
  EXPECT_FALSE(a.vinyl);
  EXPECT_TRUE(a.slip);
  // A local write only; no message is sent, so the next report overwrites it.
  estado(a).pos = 12345;
  tocar(1024);
  EXPECT_EQ(a.pos, 0) << "the reports with the last seq are taken";

  // A bend while playing changes the platter speed.
  a.setVinyl(true);
  a.setSlip(false);
  a.jogTouch(false);
  a.play();
  a.bend(0.25);
  tocar(2048);
  // A bend of 0.25 while playing gives a platter rate of 1.25.
  EXPECT_NEAR(a.curRate, 1.25, 1e-9);
  a.bend(0);
  // Scratching moves the platter under the hand even when paused.
  a.pause();
  a.jogTouch(true);
  a.jogMove(-2);
  tocar(2048);
  // jogMove sets the rate to -2 even with the deck paused.
  EXPECT_NEAR(a.curRate, -2, 1e-9);
}

TEST(DeckLifetime, ADeckThatGoesAwayLeavesTheGraphSilent) {
  k7::Contexto ctx;
  k7::LacoManual laco;
  auto d = std::make_unique<Deck>(ctx, laco, 'A');
  d->out.connect(ctx.destination());
  d->load(faixa(120, 0, true, 0), {k7::teste::ruido(441000, 1), k7::teste::ruido(441000, 2)});
  d->play();
  // Peak absolute sample over every channel of a 4096-frame render.
  auto pico = [&] {
    float p = 0;
    for (const auto& c : ctx.renderizar(4096))
      for (float v : c) p = std::max(p, std::abs(v));
    return p;
  };
  // The noise played through the destination peaks above 0.5.
  EXPECT_GT(pico(), 0.5f);
  d.reset();
  // With the deck destroyed, the render produces only silence.
  EXPECT_EQ(pico(), 0.0f);
}
