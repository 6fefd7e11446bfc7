#include "engine/deck_processor.h"
#include "base/threads.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace k7 {

namespace {

// The periodic Hann window: two copies offset by HOP sum to 1, so overlapping grains need no
// normalisation.
const std::array<float, GRAIN> HANN = [] {
  std::array<float, GRAIN> w{};
  for (int i = 0; i < GRAIN; ++i) w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / GRAIN));
  return w;
}();

constexpr int REPORT_EVERY = 8;

// Rounds to the nearest integer with halves going up (towards +infinity).
double roundHalfUp(double x) {
  double r = std::floor(x);
  if (x - r >= 0.5) r += 1;
  return r;
}

// Catmull-Rom through y[i-1] .. y[i+2], at fraction f past y[i].
double cubicAt(const float* x, std::int64_t i, double f) {
  const double y0 = x[i - 1], y1 = x[i], y2 = x[i + 1], y3 = x[i + 2];
  const double a = -0.5 * y0 + 1.5 * y1 - 1.5 * y2 + 0.5 * y3;
  const double b = y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3;
  const double c = -0.5 * y0 + 0.5 * y2;
  return ((a * f + b) * f + c) * f + y1;
}

#if defined(__SSE2__) || defined(_M_X64)
// x[0] and x[1] as doubles.
__m128d pairAt(const float* x) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x))));
}
#endif

// The cubic reads p in [1, frames - 2): there floor(p) is the truncation, which is cheaper.
bool inCubicRange(double p, std::int64_t frames) {
  return p >= 1 && p < static_cast<double>(frames) - 2;
}

}  // namespace

DeckProcessor::DeckProcessor(DeckProcessorOptions o) : sr_(sampleRate()) {
  chans_ = std::move(o.chans);
  frames_ = playableFrames(chans_);
  keylock_ = o.keylock;
  if (o.rate && std::isfinite(*o.rate)) rate_ = *o.rate;
  playing_ = o.play && frames_ > 0;
}

// A channel shorter than the first must never be read past its end.
std::int64_t DeckProcessor::playableFrames(const std::vector<std::vector<float>>& chans) {
  if (chans.empty()) return 0;
  std::size_t n = chans.front().size();
  for (const auto& c : chans) n = std::min(n, c.size());
  return static_cast<std::int64_t>(n);
}

// Audio thread, between quanta. Whatever memory the processor gives up stays in `m` and is freed
// with it on the UI thread.
void DeckProcessor::onMessage(DeckMessage& m) {
  if (m.seq) seq_ = m.seq;
  using T = DeckMessage::Type;
  switch (m.type) {
    case T::load:
      std::swap(chans_, m.chans);
      frames_ = playableFrames(chans_);
      pos_ = 0;
      cur_ = 0;
      playing_ = false;
      ended_ = false;
      loop_.active = false;
      resetGrains();
      break;
    case T::play:
      if (frames_ == 0) break;
      playing_ = true;
      ended_ = false;
      break;
    case T::pause:
      playing_ = false;
      break;
    case T::jump:
      if (!std::isnan(m.pos)) jumpTo(m.pos, m.play);
      break;
    case T::jumpRel:
      if (!std::isnan(m.delta)) jumpTo(pos_ + m.delta, m.play);
      break;
    case T::rate:
      if (std::isfinite(m.rate)) rate_ = m.rate;
      break;
    case T::jog:
      if (!std::isfinite(m.rate)) break;
      jogTouch_ = m.touch;
      jogRate_ = m.rate;
      if (!m.touch && slip_ && slipping_) endSlip();
      if (m.touch && slip_ && vinyl_) beginSlip();
      break;
    case T::loop:
      if (!m.active) {
        loop_.active = false;
        if (slip_ && slipping_) endSlip();
        break;
      }
      if (std::isnan(m.start) || std::isnan(m.end)) break;
      loop_.start = m.start;
      loop_.end = m.end;
      loop_.active = true;
      if (slip_) beginSlip();
      if (pos_ > loop_.end || pos_ < loop_.start) jumpTo(loop_.start, playing_);
      break;
    case T::cfg:
      if (m.vinyl) vinyl_ = *m.vinyl;
      if (m.keylock) {
        keylock_ = *m.keylock;
        resetGrains();
      }
      if (m.slip) {
        slip_ = *m.slip;
        if (!slip_ && slipping_) endSlip();
      }
      if (m.startT && !std::isnan(*m.startT)) startT_ = *m.startT;
      if (m.brakeT && !std::isnan(*m.brakeT)) brakeT_ = *m.brakeT;
      break;
  }
}

void DeckProcessor::jumpTo(double p, std::optional<bool> play) {
  // The ramp fades out of wherever the playhead is now, even when an earlier ramp is still running.
  xf_.running = true;
  xf_.pos = pos_;
  xf_.n = 0;
  pos_ = frames_ > 0 ? std::clamp(p, 0.0, static_cast<double>(frames_ - 1)) : 0;
  ended_ = false;
  if (play) {
    playing_ = *play;
    // Stopping on a jump is exact: CUE must not slide through the brake.
    if (!*play) cur_ = 0;
  }
  resetGrains();
}

void DeckProcessor::resetGrains() {
  gA_.present = false;
  gB_.present = false;
  grainClock_ = 0;
}

void DeckProcessor::beginSlip() {
  if (slipping_) return;
  slipping_ = true;
  slipPos_ = pos_;
}

void DeckProcessor::endSlip() {
  if (!slipping_) return;
  slipping_ = false;
  jumpTo(slipPos_, playing_);
}

double DeckProcessor::targetRate() const {
  if (jogTouch_ && vinyl_) return jogRate_;  // the hand drives the platter, playing or not
  if (!playing_) return 0;
  return rate_ + (jogTouch_ ? 0 : jogRate_);  // a released jog bends
}

void DeckProcessor::slew(double target, int n) {
  if (jogTouch_ && vinyl_) {
    cur_ = target;
    return;
  }
  const double d = target - cur_;
  const bool accel = std::abs(target) > std::abs(cur_) && (cur_ == 0 || (target > 0) == (cur_ > 0));
  const double t = accel ? startT_ : brakeT_;
  // Far from the target the platter moves faster, so letting go of a fast backward scratch
  // returns to play promptly.
  const double stepSize = (n / std::max(0.001, t * sr_)) * std::max(1.0, std::abs(d));
  if (std::abs(d) <= stepSize)
    cur_ = target;
  else
    cur_ += (d > 0 ? 1 : -1) * stepSize;
}

// The cubic between the two middle samples; the nearest sample near the edges, 0 outside.
double DeckProcessor::sample(int ch, double p) const {
  const float* x = chans_[ch].data();
  if (inCubicRange(p, frames_)) {
    const auto i = static_cast<std::int64_t>(p);
    return cubicAt(x, i, p - static_cast<double>(i));
  }
  if (!(p >= -0.5 && p < static_cast<double>(frames_) - 0.5)) return 0;  // outside the track (or not a number)
  const auto i = static_cast<std::int64_t>(roundHalfUp(p));
  return i >= 0 && i < frames_ ? x[i] : 0;
}

float DeckProcessor::at(std::int64_t i) const {
  return i >= 0 && i < frames_ ? chans_[0][i] : 0.0f;
}

double DeckProcessor::step(double p, double r) const {
  p += r;
  if (loop_.active) {
    const double len = loop_.end - loop_.start;
    if (len > MIN_WRAP_LOOP) {
      if (p >= loop_.end)
        p -= len;
      else if (p < loop_.start)
        p += len;
    }
  }
  return p;
}

void DeckProcessor::readPlain(std::span<float* const> out, int n, double r) {
  const int last = static_cast<int>(chans_.size()) - 1;
  const float* src[MAX_CANAIS];
  const std::size_t outs = std::min<std::size_t>(out.size(), MAX_CANAIS);
  for (std::size_t c = 0; c < outs; ++c) src[c] = chans_[std::min(static_cast<int>(c), last)].data();
  double p = pos_;
  for (int f = 0; f < n; ++f) {
    if (inCubicRange(p, frames_)) {
      const auto i = static_cast<std::int64_t>(p);
      const double fr = p - static_cast<double>(i);
      for (std::size_t c = 0; c < outs; ++c) out[c][f] = static_cast<float>(cubicAt(src[c], i, fr));
    } else {
      for (std::size_t c = 0; c < outs; ++c)
        out[c][f] = static_cast<float>(sample(std::min(static_cast<int>(c), last), p));
    }
    p = step(p, r);
  }
  pos_ = p;
}

// Adds one grain's windowed frames [from, from + len) of the block into acc_.
void DeckProcessor::addGrain(const Grain& g, std::span<float* const> out, int from, int len) {
  const int last = static_cast<int>(chans_.size()) - 1;
  const std::size_t outs = std::min<std::size_t>(out.size(), acc_.size());
  const float* w = HANN.data() + g.i;
  const bool inside = inCubicRange(g.start + g.i, frames_) && inCubicRange(g.start + (g.i + len - 1), frames_);
  for (std::size_t c = 0; c < outs; ++c) {
    const int ch = std::min(static_cast<int>(c), last);
    const float* x = chans_[ch].data();
    double* acc = acc_[c].data() + from;
    if (inside) {
      int j = 0;
#if defined(__SSE2__) || defined(_M_X64)
      // Two frames per register: a grain reads at speed 1, so the next frame's four samples are
      // this frame's shifted by one, and one pair of loads serves both. The arithmetic is
      // cubicAt's, operation for operation.
      for (; j + 1 < len; j += 2) {
        const double p0 = g.start + (g.i + j), p1 = g.start + (g.i + j + 1);
        const auto i0 = static_cast<std::int64_t>(p0), i1 = static_cast<std::int64_t>(p1);
        if (i1 != i0 + 1) {  // the fraction changed in its last bit: take the frames one by one
          acc[j] += w[j] * cubicAt(x, i0, p0 - static_cast<double>(i0));
          acc[j + 1] += w[j + 1] * cubicAt(x, i1, p1 - static_cast<double>(i1));
          continue;
        }
        const __m128d fr = _mm_set_pd(p1 - static_cast<double>(i1), p0 - static_cast<double>(i0));
        const __m128d y0 = pairAt(x + i0 - 1), y1 = pairAt(x + i0), y2 = pairAt(x + i0 + 1), y3 = pairAt(x + i0 + 2);
        const __m128d h = _mm_set1_pd(0.5), t = _mm_set1_pd(1.5);
        const __m128d a =
            _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(-0.5), y0), _mm_mul_pd(t, y1)), _mm_mul_pd(t, y2)),
                       _mm_mul_pd(h, y3));
        const __m128d b =
            _mm_sub_pd(_mm_add_pd(_mm_sub_pd(y0, _mm_mul_pd(_mm_set1_pd(2.5), y1)), _mm_mul_pd(_mm_set1_pd(2.0), y2)),
                       _mm_mul_pd(h, y3));
        const __m128d c = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(-0.5), y0), _mm_mul_pd(h, y2));
        const __m128d v =
            _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(a, fr), b), fr), c), fr), y1);
        _mm_storeu_pd(acc + j, _mm_add_pd(_mm_loadu_pd(acc + j), _mm_mul_pd(pairAt(w + j), v)));
      }
#endif
      for (; j < len; ++j) {
        const double p = g.start + (g.i + j);
        const auto i = static_cast<std::int64_t>(p);
        acc[j] += w[j] * cubicAt(x, i, p - static_cast<double>(i));
      }
    } else {
      for (int j = 0; j < len; ++j) acc[j] += w[j] * sample(ch, g.start + (g.i + j));
    }
  }
}

void DeckProcessor::readKeylock(std::span<float* const> out, int n, double r) {
  const std::size_t outs = std::min<std::size_t>(out.size(), acc_.size());
  for (int o = 0; o < n; o += QUANTUM) {
    const int m = std::min(QUANTUM, n - o);
    for (std::size_t c = 0; c < outs; ++c) std::fill(acc_[c].begin(), acc_[c].begin() + m, 0.0);
    int f = 0;
    while (f < m) {
      if (grainClock_ == 0) {
        Grain* slot = !gA_.active() ? &gA_ : !gB_.active() ? &gB_ : nullptr;
        if (slot) launchGrain(*slot);
      }
      // Grains start only on a launch, so none starts or ends before the next one.
      const int len = std::min(m - f, HOP - grainClock_);
      if (gA_.active()) addGrain(gA_, out, f, len);
      if (gB_.active()) addGrain(gB_, out, f, len);
      if (gA_.active()) gA_.i += len;
      if (gB_.active()) gB_.i += len;
      for (int j = 0; j < len; ++j) pos_ = step(pos_, r);
      grainClock_ = (grainClock_ + len) % HOP;
      f += len;
    }
    for (std::size_t c = 0; c < outs; ++c)
      for (int j = 0; j < m; ++j) out[c][o + j] = static_cast<float>(acc_[c][j]);
  }
}

// Scores M candidates side by side. At frame k of the correlation, candidate m reads
// rows[k % STEP][k / STEP + m]. Each candidate's sums run over k in order, exactly as scoring one
// candidate at a time would; interleaving candidates only keeps the arithmetic units busy.
template <int M, int STEP>
void DeckProcessor::scores(const double* const* rows, double* result) const {
#if defined(__SSE2__) || defined(_M_X64)
  // Two candidates per register; the same products and sums in the same order as below.
  static_assert(M % 2 == 0);
  __m128d num[M / 2], den[M / 2];
  for (int m = 0; m < M / 2; ++m) num[m] = den[m] = _mm_setzero_pd();
  for (int k = 0; k < CORR_LEN; ++k) {
    const __m128d r = _mm_set1_pd(corrRef_[k]);
    const double* x = rows[k % STEP] + k / STEP;
    for (int m = 0; m < M / 2; ++m) {
      const __m128d v = _mm_loadu_pd(x + 2 * m);
      num[m] = _mm_add_pd(num[m], _mm_mul_pd(r, v));
      den[m] = _mm_add_pd(den[m], _mm_mul_pd(v, v));
    }
  }
  double n[M], d[M];
  for (int m = 0; m < M / 2; ++m) {
    _mm_storeu_pd(n + 2 * m, num[m]);
    _mm_storeu_pd(d + 2 * m, den[m]);
  }
#else
  double n[M] = {}, d[M] = {};
  for (int k = 0; k < CORR_LEN; ++k) {
    const double r = corrRef_[k];
    const double* x = rows[k % STEP] + k / STEP;
    for (int m = 0; m < M; ++m) {
      n[m] += r * x[m];
      d[m] += x[m] * x[m];
    }
  }
#endif
  for (int m = 0; m < M; ++m) result[m] = n[m] / std::sqrt(1e-9 + d[m]);
}

// Starts a grain near the nominal playhead, shifted so that it is in phase with what the other
// grain plays during their overlap; otherwise the two would partly cancel and sound hollow.
void DeckProcessor::launchGrain(Grain& slot) {
  const double nominal = pos_;
  const Grain* other = gA_.active() ? &gA_ : gB_.active() ? &gB_ : nullptr;
  double offset = 0;
  // A playhead driven far outside any track by a wild speed reads silence anyway.
  if (other && std::abs(nominal) < 1e15 && std::abs(other->start) < 1e15) {
    const auto refPos = static_cast<std::int64_t>(roundHalfUp(other->start + other->i));
    for (int k = 0; k < CORR_LEN; ++k) corrRef_[k] = at(refPos + k);
    const auto centre = static_cast<std::int64_t>(roundHalfUp(nominal));

    // Coarse: candidate c (offset -SEARCH + 4c) at frame k reads base + 4c + k, which is
    // coarse_[k % 4][c + k / 4]: consecutive candidates sit side by side.
    const std::int64_t base = centre - SEARCH;
    for (int s = 0; s < 4; ++s)
      for (int t = 0; t < COARSE_ROW; ++t) coarse_[s][t] = at(base + 4 * t + s);
    double coarseScores[COARSE_ROW];
    for (int c = 0; c < COARSE; c += BATCH) {
      const double* rows[4] = {&coarse_[0][c], &coarse_[1][c], &coarse_[2][c], &coarse_[3][c]};
      scores<BATCH, 4>(rows, coarseScores + c);
    }
    int bestC = 0;
    for (int c = 1; c < COARSE; ++c)
      if (coarseScores[c] > coarseScores[bestC]) bestC = c;  // ties keep the lower offset
    const int coarse = -SEARCH + 4 * bestC;

    // Fine: offsets coarse - 3 .. coarse + 3, one frame apart.
    const std::int64_t fineBase = centre + coarse - 3;
    for (int t = 0; t < static_cast<int>(fine_.size()); ++t) fine_[t] = at(fineBase + t);
    double fineScores[BATCH];
    const double* row = fine_.data();
    scores<BATCH, 1>(&row, fineScores);
    int bestF = 0;
    for (int j = 1; j < 7; ++j)
      if (fineScores[j] > fineScores[bestF]) bestF = j;
    offset = coarse - 3 + bestF;
  }
  slot.present = true;
  slot.start = nominal + offset;
  slot.i = 0;
}

void DeckProcessor::declick(std::span<float* const> out, int n, double r) {
  for (int f = 0; f < n && xf_.running; ++f) {
    const double g = xf_.n / static_cast<double>(DECLICK);
    const double old = sample(0, xf_.pos);  // the old signal comes from the first channel only
    for (float* c : out) c[f] = static_cast<float>(c[f] * g + old * (1 - g));
    xf_.pos += r;
    if (++xf_.n >= DECLICK) xf_.running = false;
  }
}

void DeckProcessor::report(int n) {
  if (++tick_ % REPORT_EVERY != 0) return;
  DeckReport r;
  r.pos = pos_;
  r.t = currentTime() + n / sr_;
  r.rate = cur_;
  r.playing = playing_;
  r.slipPos = slipping_ ? slipPos_ : -1;
  r.ended = ended_;
  r.hasSeq = seq_.has_value();
  r.seq = seq_.value_or(0);
  // An end of track in a report the UI thread never gets is reported with the next one.
  if (postReport(r)) ended_ = false;
}

void DeckProcessor::process(std::span<const Saida> outputs, int n) {
  K7_SO_AUDIO();
  const std::span<float* const> out = outputs.empty() ? std::span<float* const>() : outputs[0];
  if (frames_ == 0) {
    for (float* c : out) std::fill(c, c + n, 0.0f);
    report(n);
    return;
  }
  slew(targetRate(), n);
  const double r = cur_;
  const double ar = std::abs(r);
  // Keylock only where it sounds right: not under the hand, not for fast search or crawling, and
  // not at normal speed, where plain reading is already exact.
  if (keylock_ && !jogTouch_ && ar > 0.5 && ar < 1.6 && std::abs(r - 1) > 0.0008) {
    readKeylock(out, n, r);
  } else {
    if (gA_.present || gB_.present) resetGrains();
    readPlain(out, n, r);
  }
  if (xf_.running) declick(out, n, r);
  if (slipping_) {
    // The ghost runs at the pitch-fader speed, without inertia or bend.
    slipPos_ += (playing_ ? rate_ : 0) * n;
    slipPos_ = std::min(slipPos_, static_cast<double>(frames_ - 1));
  }
  if (pos_ >= frames_ - 1 && !loop_.active) {
    pos_ = static_cast<double>(frames_ - 1);
    if (playing_) {
      playing_ = false;
      cur_ = 0;
      ended_ = true;
    }
  }
  if (pos_ < 0) {
    pos_ = 0;
    if (cur_ < 0 && !jogTouch_) cur_ = 0;  // a released backward spin stops at the start
  }
  report(n);
}

DeckNode& createDeckNode(Contexto& ctx, DeckProcessorOptions o) {
  return ctx.criar<DeckNode>(std::make_unique<DeckProcessor>(std::move(o)), std::vector<int>{2});
}

}  // namespace k7
