#include "engine/deck_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "audio/contexto.h"
#include "audio/nos.h"
#include "support/audio_sintetico.h"

namespace k7 {
namespace {

constexpr double SR = 44100;
constexpr int Q = 128;
constexpr int REPORT = 8 * Q;  // frames between two reports

using Canais = std::vector<std::vector<float>>;
using T = DeckMessage::Type;

// The real processor node on an offline context, wired to the destination.
struct Bancada {
  Contexto ctx;
  DeckNode* no;

  explicit Bancada(DeckProcessorOptions o = {}) {
    no = &createDeckNode(ctx, std::move(o));
    no->connect(ctx.destination());
  }
  Canais render(std::size_t n) { return ctx.renderizar(n); }
  std::vector<DeckReport> reports() {
    std::vector<DeckReport> v;
    DeckReport r;
    while (no->readReport(r)) v.push_back(r);
    return v;
  }
  // Renders whole report intervals and answers the last report.
  DeckReport renderUntilReport(std::size_t intervals = 1) {
    render(intervals * REPORT);
    auto v = reports();
    EXPECT_FALSE(v.empty());
    return v.empty() ? DeckReport{} : v.back();
  }
  void send(DeckMessage m) { no->postMessage(std::move(m)); }
};

DeckMessage msg(T t) {
  DeckMessage m;
  m.type = t;
  return m;
}
DeckMessage jump(double pos, std::optional<bool> play = std::nullopt) {
  auto m = msg(T::jump);
  m.pos = pos;
  m.play = play;
  return m;
}
DeckMessage loop(double start, double end) {
  auto m = msg(T::loop);
  m.active = true;
  m.start = start;
  m.end = end;
  return m;
}
DeckMessage jog(bool touch, double rate) {
  auto m = msg(T::jog);
  m.touch = touch;
  m.rate = rate;
  return m;
}
DeckMessage rate(double r) {
  auto m = msg(T::rate);
  m.rate = r;
  return m;
}

// A stereo track whose sample value tells its position: left rises from 0 to 1, right is its
// negative. Cubic reading reproduces a straight line, so any read position shows in the output.
constexpr int RAMP = 100000;
double rampValue(double p) {
  return p / RAMP;
}
Canais ramp(int n = RAMP) {
  Canais c(2, std::vector<float>(n));
  for (int i = 0; i < n; ++i) {
    c[0][i] = static_cast<float>(rampValue(i));
    c[1][i] = -c[0][i];
  }
  return c;
}

Canais sine(double hz, double seconds, float amp = 0.5f) {
  const auto n = static_cast<std::size_t>(seconds * SR);
  Canais c(2, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i)
    c[0][i] = c[1][i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / SR));
  return c;
}

DeckProcessorOptions track(Canais c, bool play = false, std::optional<double> r = std::nullopt, bool keylock = false) {
  DeckProcessorOptions o;
  o.chans = std::move(c);
  o.play = play;
  o.rate = r;
  o.keylock = keylock;
  return o;
}

// Frequency from the rising zero crossings (linearly interpolated) by a least-squares line through
// their times: phase jitter averages out over many periods.
double frequency(const std::vector<float>& x, std::size_t from) {
  std::vector<double> t;
  for (std::size_t i = from + 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) t.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  const double n = static_cast<double>(t.size());
  double sk = 0, st = 0, skk = 0, skt = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    sk += k;
    st += t[k];
    skk += static_cast<double>(k) * k;
    skt += k * t[k];
  }
  const double period = (n * skt - sk * st) / (n * skk - sk * sk);
  return SR / period;
}

double cents(double hz, double ref) {
  return 1200 * std::log2(hz / ref);
}

TEST(DeckProcessor, WithoutTrackOutputsSilenceAndStillReportsEveryEighthQuantum) {
  Bancada b;
  auto out = b.render(3 * REPORT + 100);
  for (const auto& c : out)
    for (float v : c) ASSERT_EQ(v, 0.0f);
  auto rs = b.reports();
  ASSERT_EQ(rs.size(), 3u);
  for (std::size_t k = 0; k < rs.size(); ++k) {
    EXPECT_DOUBLE_EQ(rs[k].t, (k + 1) * REPORT / SR);  // the end of the reporting quantum
    EXPECT_EQ(rs[k].pos, 0);
    EXPECT_FALSE(rs[k].playing);
    EXPECT_EQ(rs[k].slipPos, -1);
    EXPECT_FALSE(rs[k].hasSeq);
  }
  auto play = msg(T::play);
  play.seq = 7;
  b.send(std::move(play));
  auto r = b.renderUntilReport();
  EXPECT_FALSE(r.playing);  // nothing to play
  EXPECT_TRUE(r.hasSeq);
  EXPECT_EQ(r.seq, 7);
}

TEST(DeckProcessor, JumpStopsExactlyKeepsOrStartsTheTransport) {
  Bancada b(track(ramp(), true));
  auto cfg = msg(T::cfg);
  cfg.brakeT = 1.5;
  b.send(std::move(cfg));
  auto r = b.renderUntilReport();
  EXPECT_TRUE(r.playing);
  EXPECT_DOUBLE_EQ(r.pos, REPORT);

  // Absent play flag: still playing from the target.
  b.send(jump(30000));
  r = b.renderUntilReport();
  EXPECT_TRUE(r.playing);
  EXPECT_DOUBLE_EQ(r.pos, 30000 + REPORT);

  // False: stopped on the point at once, despite the long brake.
  b.send(jump(5000, false));
  auto out = b.render(REPORT);
  r = b.reports().back();
  EXPECT_FALSE(r.playing);
  EXPECT_EQ(r.rate, 0);
  EXPECT_DOUBLE_EQ(r.pos, 5000);
  for (int f = DECLICK; f < REPORT; ++f) ASSERT_NEAR(out[0][f], rampValue(5000), 1e-6) << f;

  // True: starts from the target; a relative jump moves from the processor's own position.
  b.send(jump(1000, true));
  r = b.renderUntilReport();
  EXPECT_TRUE(r.playing);
  EXPECT_DOUBLE_EQ(r.pos, 1000 + REPORT);
  auto rel = msg(T::jumpRel);
  rel.delta = -500;
  b.send(std::move(rel));
  r = b.renderUntilReport();
  EXPECT_DOUBLE_EQ(r.pos, 1000 + 2 * REPORT - 500);

  // Targets outside the track are clamped.
  b.send(jump(-50, false));
  EXPECT_EQ(b.renderUntilReport().pos, 0);
  b.send(jump(1e9));
  EXPECT_EQ(b.renderUntilReport().pos, RAMP - 1);
}

TEST(DeckProcessor, StartAndBrakeTimesSlewThePlatterLinearly) {
  Bancada b(track(ramp(400000)));
  auto cfg = msg(T::cfg);
  cfg.startT = 1.5;
  cfg.brakeT = 1.5;
  b.send(std::move(cfg));
  b.send(msg(T::play));
  const double perQuantum = Q / (1.5 * SR);  // 517 quanta, about 1.5 s, from 0 to 1
  for (int k = 1; k <= 70; ++k) {
    auto r = b.renderUntilReport();
    EXPECT_TRUE(r.playing);
    EXPECT_NEAR(r.rate, std::min(1.0, 8 * k * perQuantum), 1e-9) << k;
  }
  b.send(msg(T::pause));
  double last = -1;
  for (int k = 1; k <= 70; ++k) {
    auto r = b.renderUntilReport();
    EXPECT_FALSE(r.playing) << k;  // from the first report, while the platter still turns
    EXPECT_NEAR(r.rate, std::max(0.0, 1 - 8 * k * perQuantum), 1e-9) << k;
    if (k > 66) {
      EXPECT_EQ(r.pos, last);
    }
    last = r.pos;
  }
}

TEST(DeckProcessor, KeylockKeepsThePitchWhileThePlayheadFollowsTheSpeed) {
  struct Caso {
    double hz, r;
  };
  for (Caso c : {Caso{440, 1.06}, Caso{1000, 0.94}}) {
    SCOPED_TRACE(c.r);
    Bancada b(track(sine(c.hz, 12), true, c.r, true));
    const std::size_t n = 10 * 4 * REPORT * 10;  // about 9.3 s
    auto out = b.render(n);
    const auto rs = b.reports();
    ASSERT_FALSE(rs.empty());
    EXPECT_NEAR(rs.back().pos, c.r * n, 1e-6);
    EXPECT_EQ(rs.back().rate, c.r);
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(cents(frequency(out[ch], 2 * GRAIN), c.hz), 0, 2);
    // On a steady tone the grain splices leave no step: a step of d shows as 2d in the third
    // difference, against 2.9e-3 of the amplitude that a 1 kHz tone has there on its own.
    double peak = 0, worst = 0;
    for (std::size_t f = 2 * GRAIN; f < n; ++f) peak = std::max(peak, std::abs(double(out[0][f])));
    for (std::size_t f = 2 * GRAIN + 3; f < n; ++f) {
      const double d3 = double(out[0][f]) - 3.0 * out[0][f - 1] + 3.0 * out[0][f - 2] - out[0][f - 3];
      worst = std::max(worst, std::abs(d3));
    }
    EXPECT_LT(worst / 2, 0.01 * peak);  // -40 dB
    // Grains spliced out of phase would partly cancel halfway through their overlap.
    double low = 1, high = 0;
    for (std::size_t w = 2 * GRAIN; w + 256 <= n; w += 128) {
      double m = 0;
      for (std::size_t f = w; f < w + 256; ++f) m = std::max(m, std::abs(double(out[0][f])));
      low = std::min(low, m);
      high = std::max(high, m);
    }
    EXPECT_GT(low, 0.5 * 0.98);
    EXPECT_LT(high, 0.5 * 1.01);
    std::printf("%g Hz at %g: %.3f cents, third difference %.2e of the peak, envelope %.4f..%.4f\n", c.hz, c.r,
                cents(frequency(out[0], 2 * GRAIN), c.hz), worst / peak, low / 0.5, high / 0.5);
  }
}

// Master tempo written out frame by frame, one candidate at a time, straight from its
// definition: the processor's batched, vectorised search must choose the same grains.
struct WsolaPlain {
  WsolaPlain(const Canais& track, double speed) : x(track), r(speed) {}
  const Canais& x;
  double r;
  struct Grain {
    bool on = false;
    double start = 0;
    int i = 0;
    bool active() const { return on && i < GRAIN; }
  } a, b;
  int clock = 0;
  double pos = 0;

  static double halfUp(double v) { return std::floor(v) + (v - std::floor(v) >= 0.5 ? 1 : 0); }
  static float hann(int i) { return static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / GRAIN)); }
  double at(std::int64_t i) const { return i >= 0 && i < std::int64_t(x[0].size()) ? x[0][i] : 0.0; }
  double sample(int c, double p) const {
    const auto n = static_cast<std::int64_t>(x[c].size());
    if (p < 1 || p >= n - 2) {
      const auto i = static_cast<std::int64_t>(halfUp(p));
      return i >= 0 && i < n ? x[c][i] : 0;
    }
    const auto i = static_cast<std::int64_t>(std::floor(p));
    const double f = p - i, y0 = x[c][i - 1], y1 = x[c][i], y2 = x[c][i + 1], y3 = x[c][i + 2];
    const double a = -0.5 * y0 + 1.5 * y1 - 1.5 * y2 + 0.5 * y3, b = y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3,
                 c3 = -0.5 * y0 + 0.5 * y2;
    return ((a * f + b) * f + c3) * f + y1;
  }
  double score(const std::vector<double>& ref, std::int64_t base) const {
    double num = 0, den = 0;
    for (int k = 0; k < CORR_LEN; ++k) {
      num += ref[k] * at(base + k);
      den += at(base + k) * at(base + k);
    }
    return num / std::sqrt(1e-9 + den);
  }
  void launch(Grain& g) {
    const Grain* other = a.active() ? &a : b.active() ? &b : nullptr;
    double off = 0;
    if (other) {
      const auto refPos = static_cast<std::int64_t>(halfUp(other->start + other->i));
      std::vector<double> ref(CORR_LEN);
      for (int k = 0; k < CORR_LEN; ++k) ref[k] = at(refPos + k);
      const auto centre = static_cast<std::int64_t>(halfUp(pos));
      int coarse = -SEARCH;
      for (int o = -SEARCH + 4; o <= SEARCH; o += 4)
        if (score(ref, centre + o) > score(ref, centre + coarse)) coarse = o;
      int fine = coarse - 3;
      for (int o = coarse - 2; o <= coarse + 3; ++o)
        if (score(ref, centre + o) > score(ref, centre + fine)) fine = o;
      off = fine;
    }
    g = {true, pos + off, 0};
  }
  void frame(float& left, float& right) {
    if (clock == 0) {
      if (!a.active())
        launch(a);
      else if (!b.active())
        launch(b);
    }
    float* out[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
      double v = 0;
      if (a.active()) v += hann(a.i) * sample(c, a.start + a.i);
      if (b.active()) v += hann(b.i) * sample(c, b.start + b.i);
      *out[c] = static_cast<float>(v);
    }
    if (a.active()) ++a.i;
    if (b.active()) ++b.i;
    pos += r;
    clock = (clock + 1) % HOP;
  }
};

TEST(DeckProcessor, KeylockChoosesTheGrainsItsDefinitionDoes) {
  // Exactly periodic up to frame 20 000, noise after: near the seam the search meets exact ties
  // (coarse candidates a multiple of the period apart; with a period of 3, also fine ones), and
  // which of the tied offsets wins shows in the noise the grain then plays.
  struct Caso {
    int period;
    double r;
  };
  for (Caso c : {Caso{64, 1.06}, Caso{3, 0.94}}) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << " at " << c.r);
    Canais x{teste::ruido(60000, 1), teste::ruido(60000, 2)};
    for (int i = c.period; i < 20000; ++i) x[0][i] = x[0][i % c.period];
    Bancada b(track(x, true, c.r, true));
    const std::size_t n = 40 * HOP;
    const auto out = b.render(n);
    WsolaPlain plain(x, c.r);
    float left, right;
    for (std::size_t f = 0; f < n; ++f) {
      plain.frame(left, right);
      ASSERT_NEAR(out[0][f], left, 1e-6) << f;
      ASSERT_NEAR(out[1][f], right, 1e-6) << f;
    }
  }
}

TEST(DeckProcessor, KeylockStepsAsideAtNormalSpeedFastSpeedsAndUnderTheHand) {
  struct Caso {
    double r;
    bool touch;
  };
  const auto src = sine(440, 4);
  for (Caso c : {Caso{1.0, false}, Caso{1.0005, false}, Caso{1.6, false}, Caso{-1.6, false}, Caso{1.06, true}}) {
    SCOPED_TRACE(testing::Message() << c.r << (c.touch ? " touched" : ""));
    Bancada b(track(src, true, c.r, true));
    if (c.r < 0) b.send(jump(3 * SR));
    if (c.touch) b.send(jog(true, c.r));
    auto out = b.render(2 * SR);
    if (c.r == 1) {
      for (std::size_t f = 0; f < out[0].size(); ++f) ASSERT_EQ(out[0][f], src[0][f]) << f;
    } else {
      // The pitch follows the speed, as plain resampling gives it.
      EXPECT_NEAR(cents(frequency(out[0], 2 * GRAIN), 440 * std::abs(c.r)), 0, 0.1);
    }
  }
}

TEST(DeckProcessor, TheJogScratchesInVinylModeAndBendsOnlyWhenReleased) {
  struct Caso {
    bool vinyl, playing, touch;
    double jogRate, expected;
  };
  const Caso casos[] = {
      {true, false, true, 2.5, 2.5},    // the hand turns a paused platter
      {true, true, true, -0.5, -0.5},   // and overrides a playing one
      {false, true, true, 2.5, 1.1},    // CDJ mode: touching the top neither scratches nor bends
      {true, true, false, 0.05, 1.15},  // a released jog bends the tempo
      {false, true, false, -0.05, 1.05}, {true, false, false, 0.05, 0},  // a paused deck does not bend into motion
  };
  for (const Caso& c : casos) {
    Bancada b(track(ramp(), c.playing, 1.1));
    auto cfg = msg(T::cfg);
    cfg.vinyl = c.vinyl;
    b.send(std::move(cfg));
    b.send(jog(c.touch, c.jogRate));
    EXPECT_NEAR(b.renderUntilReport().rate, c.expected, 1e-12) << c.vinyl << c.playing << c.touch << " " << c.jogRate;
  }
}

TEST(DeckProcessor, ABackwardSpinStopsAtTheStartUnlessTheHandHoldsIt) {
  for (bool hand : {false, true}) {
    Bancada b(track(ramp(), true));
    b.send(jump(500));
    b.send(hand ? jog(true, -1) : rate(-1));
    const auto r = b.renderUntilReport();
    EXPECT_EQ(r.pos, 0) << hand;
    EXPECT_EQ(r.rate, hand ? -1 : 0) << hand;
    EXPECT_TRUE(r.playing) << hand;  // the start is not an end of track
    EXPECT_FALSE(r.ended) << hand;
  }
}

TEST(DeckProcessor, SecondJumpWithinTheRampFadesFromWherePlaybackHadGot) {
  Bancada b(track(ramp(), true));
  b.render(REPORT);
  b.send(jump(30000));
  auto first = b.render(Q);
  b.send(jump(60000));
  auto second = b.render(2 * Q);
  for (int f = 0; f < Q; ++f) {
    const double g = f / double(DECLICK);
    ASSERT_NEAR(first[0][f], rampValue(30000 + f) * g + rampValue(REPORT + f) * (1 - g), 1e-6) << f;
  }
  for (int f = 0; f < 2 * Q; ++f) {
    const double g = std::min(1.0, f / double(DECLICK));
    // The ramp restarts from the playhead the first jump had reached (30128), not from its own
    // fading position; the old signal comes from the left channel for both outputs.
    const double old = rampValue(30000 + Q + f) * (1 - g);
    ASSERT_NEAR(second[0][f], rampValue(60000 + f) * g + old, 1e-6) << f;
    ASSERT_NEAR(second[1][f], -rampValue(60000 + f) * g + old, 1e-6) << f;
  }
}

TEST(DeckProcessor, EndOfTrackStopsOnTheLastFrameAndIsReportedOnce) {
  Bancada b(track(ramp(5000), true));
  b.render(8 * REPORT);
  auto rs = b.reports();
  ASSERT_EQ(rs.size(), 8u);
  int ended = 0;
  for (const auto& r : rs) ended += r.ended;
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(rs[4].ended);  // 4 999 frames take just under five intervals
  EXPECT_EQ(rs.back().pos, 4999);
  EXPECT_FALSE(rs.back().playing);
  EXPECT_EQ(rs.back().rate, 0);
}

// A full report queue drops reports; the end of the track must not be lost with one of them.
TEST(DeckProcessor, AnEndOfTrackInADroppedReportComesWithTheNextOne) {
  Bancada b(track(ramp(3000)));
  b.render(1100 * REPORT);  // nobody reads: the queue fills up with paused reports
  b.send(msg(T::play));
  b.render(4 * REPORT);  // the track runs out while every report is dropped
  const auto full = b.reports();
  ASSERT_LT(full.size(), 1100u);
  for (const auto& r : full) ASSERT_FALSE(r.ended);
  auto r = b.renderUntilReport();
  EXPECT_TRUE(r.ended);
  EXPECT_FALSE(r.playing);
  EXPECT_EQ(r.pos, 2999);
  EXPECT_FALSE(b.renderUntilReport().ended);
}

TEST(DeckProcessor, AMessageWithANumberItCannotUseOnlyRecordsItsSeq) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  auto rel = msg(T::jumpRel);
  rel.delta = nan;
  const std::pair<const char*, DeckMessage> casos[] = {
      {"jump", jump(nan, false)}, {"jumpRel", rel},        {"loop start", loop(nan, 500)}, {"loop end", loop(100, nan)},
      {"rate inf", rate(inf)},    {"rate nan", rate(nan)}, {"jog", jog(true, nan)},
  };
  for (const auto& [nome, m] : casos) {
    SCOPED_TRACE(nome);
    Bancada b(track(ramp(3000), true));
    b.render(REPORT);
    auto copia = m;
    copia.seq = 5;
    b.send(std::move(copia));
    auto out = b.render(REPORT);
    auto r = b.reports().back();
    EXPECT_EQ(r.seq, 5);
    EXPECT_EQ(r.pos, 2 * REPORT);
    EXPECT_EQ(r.rate, 1);
    EXPECT_TRUE(r.playing);
    for (int f = 0; f < REPORT; ++f) ASSERT_NEAR(out[0][f], rampValue(REPORT + f), 1e-6) << f;
    // Nor did a loop become active: the track still ends.
    r = b.renderUntilReport();
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.pos, 2999);
  }
}

TEST(DeckProcessor, LoopsWrapOnlyWhenLongerThan32FramesAndMayReachPastTheEnd) {
  struct Caso {
    double start, end, posAfter;
  };
  for (Caso c : {Caso{99000, 101000, 100024}, Caso{99990, 100022, 99990 + REPORT}, Caso{99990, 100023, 99991}}) {
    SCOPED_TRACE(c.end - c.start);
    Bancada b(track(ramp()));
    b.send(loop(c.start, c.end));  // the playhead (0) is before the loop: it moves to the start
    b.send(msg(T::play));
    auto out = b.render(REPORT);
    const auto r = b.reports().back();
    EXPECT_DOUBLE_EQ(r.pos, c.posAfter);
    EXPECT_TRUE(r.playing);  // no end of track while a loop is active
    EXPECT_FALSE(r.ended);
    double p = c.start;
    for (int f = 0; f < REPORT; ++f) {
      if (f >= DECLICK) {
        ASSERT_NEAR(out[0][f], p < RAMP ? rampValue(p) : 0.0, 1e-6) << f;  // silence past the end
      }
      p += 1;
      if (c.end - c.start > 32 && p >= c.end) p -= c.end - c.start;
    }
  }
}

TEST(DeckProcessor, SettingALoopMovesAPlayheadOutsideItToItsStart) {
  for (double from : {60000.0, 5000.0}) {
    Bancada b(track(ramp(), true));
    b.send(jump(from));
    b.render(REPORT);
    b.send(loop(10000, 20000));
    EXPECT_DOUBLE_EQ(b.renderUntilReport().pos, 10000 + REPORT) << from;
  }
  // Exactly on the end is inside: that frame plays, then the playhead wraps.
  Bancada b(track(ramp()));
  b.send(jump(20000, false));
  b.render(REPORT);
  b.send(loop(10000, 20000));
  b.send(msg(T::play));
  auto out = b.render(REPORT);
  EXPECT_NEAR(out[0][0], rampValue(20000), 1e-6);
  EXPECT_NEAR(out[0][1], rampValue(10001), 1e-6);
  EXPECT_DOUBLE_EQ(b.reports().back().pos, 10000 + REPORT);
}

TEST(DeckProcessor, SlipGhostRunsUnderAScratchAndTheDeckReturnsToIt) {
  Bancada b(track(ramp(), true));
  auto cfg = msg(T::cfg);
  cfg.slip = true;
  b.send(std::move(cfg));
  b.send(jump(20000));
  EXPECT_EQ(b.renderUntilReport().slipPos, -1);
  b.send(jog(true, -1));  // scratching backwards from 21024
  auto r = b.renderUntilReport();
  EXPECT_DOUBLE_EQ(r.pos, 20000);
  EXPECT_DOUBLE_EQ(r.slipPos, 21024 + REPORT);
  EXPECT_EQ(r.rate, -1);
  r = b.renderUntilReport();
  EXPECT_DOUBLE_EQ(r.pos, 20000 - REPORT);
  EXPECT_DOUBLE_EQ(r.slipPos, 21024 + 2 * REPORT);
  b.send(jog(false, 0));  // release: back where the track would have been
  r = b.renderUntilReport();
  EXPECT_DOUBLE_EQ(r.pos, 21024 + 3 * REPORT);
  EXPECT_EQ(r.slipPos, -1);
  EXPECT_EQ(r.rate, 1);

  // Switching slip mode off under the hand also returns to the ghost.
  b.send(jog(true, 0));
  b.render(REPORT);
  cfg = msg(T::cfg);
  cfg.slip = false;
  b.send(std::move(cfg));
  r = b.renderUntilReport();
  EXPECT_DOUBLE_EQ(r.pos, 21024 + 4 * REPORT);  // on the ghost, and still held there by the hand
  EXPECT_EQ(r.slipPos, -1);
}

TEST(DeckProcessor, ABendEndsASlipLoop) {
  Bancada b(track(ramp(), true));
  auto cfg = msg(T::cfg);
  cfg.slip = true;
  b.send(std::move(cfg));
  b.send(jump(20000));
  b.render(REPORT);
  b.send(loop(20000, 22000));  // slipping from 21024
  auto r = b.renderUntilReport(4);
  EXPECT_DOUBLE_EQ(r.slipPos, 21024 + 4 * REPORT);
  EXPECT_DOUBLE_EQ(r.pos, 21024 + 4 * REPORT - 2 * 2000);
  b.send(jog(false, 0.05));
  r = b.renderUntilReport();
  EXPECT_EQ(r.slipPos, -1);
  // From the ghost, one wrap per frame brings the bent playhead back into the still active loop.
  double p = 21024 + 4 * REPORT;
  for (int f = 0; f < REPORT; ++f) {
    p += 1.05;
    if (p >= 22000) p -= 2000;
  }
  EXPECT_NEAR(r.pos, p, 1e-6);
}

TEST(DeckProcessor, AMonoTrackFeedsBothOutputs) {
  auto c = ramp();
  c.pop_back();
  Bancada b(track(std::move(c), true, 0.75));
  auto out = b.render(REPORT);
  for (int f = 2; f < REPORT; ++f) {
    ASSERT_NEAR(out[0][f], rampValue(0.75 * f), 1e-6) << f;
    ASSERT_EQ(out[1][f], out[0][f]) << f;
  }
}

// Catmull-Rom, written out from its definition.
double cubic(const std::vector<float>& x, double p) {
  const auto i = static_cast<std::size_t>(std::floor(p));
  const double f = p - std::floor(p), y0 = x[i - 1], y1 = x[i], y2 = x[i + 1], y3 = x[i + 2];
  return y1 + 0.5 * f * (y2 - y0 + f * (2 * y0 - 5 * y1 + 4 * y2 - y3 + f * (3 * (y1 - y2) + y3 - y0)));
}

TEST(DeckProcessor, APausedDeckHoldsTheSampleReadAtThePlayhead) {
  std::vector<float> x(1000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.8f * static_cast<float>(std::sin(0.37 * i));
  struct Caso {
    double p, expected;
  };
  // Nearest sample (halves up) within a frame of either edge, the cubic elsewhere.
  const Caso casos[] = {{0.4, x[0]},
                        {0.5, x[1]},
                        {1.0, x[1]},
                        {1.3, cubic(x, 1.3)},
                        {500.77, cubic(x, 500.77)},
                        {997.9, cubic(x, 997.9)},
                        {998, x[998]},
                        {998.49, x[998]},
                        {998.5, x[999]}};
  for (const Caso& c : casos) {
    Bancada b(track({x}));
    b.send(jump(c.p, false));
    auto out = b.render(REPORT);
    EXPECT_DOUBLE_EQ(b.reports().back().pos, c.p);
    for (int f = DECLICK; f < REPORT; ++f) {
      ASSERT_NEAR(out[0][f], c.expected, 2e-7) << c.p << " frame " << f;
      ASSERT_EQ(out[1][f], out[0][f]);
    }
  }
}

TEST(DeckProcessor, LoadingATrackStopsAtItsStartAndKeepsTheSpeedSettings) {
  Bancada b(track(ramp(), true));
  b.send(rate(1.5));
  b.send(loop(1000, 2000));
  b.render(REPORT);
  auto load = msg(T::load);
  load.chans = ramp(50000);
  b.send(std::move(load));
  auto r = b.renderUntilReport();
  EXPECT_EQ(r.pos, 0);
  EXPECT_FALSE(r.playing);
  b.send(msg(T::play));
  r = b.renderUntilReport(2);
  EXPECT_DOUBLE_EQ(r.pos, 1.5 * 2 * REPORT);  // the old loop is gone, the pitch stays
}

}  // namespace
}  // namespace k7
