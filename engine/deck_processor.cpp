#include "engine/deck_processor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
constexpr double MIN_WRAP_LOOP = 32;  // loops this short stay active but never wrap

// Rounds to the nearest integer with halves going up (towards +infinity).
double roundHalfUp(double x) {
  double r = std::floor(x);
  if (x - r >= 0.5) r += 1;
  return r;
}

bool finite(double x) {
  return std::isfinite(x);
}

}  // namespace

DeckProcessor::DeckProcessor(DeckProcessorOptions o) : sr_(sampleRate()) {
  chans_ = std::move(o.chans);
  adopt();
  keylock_ = o.keylock;
  if (o.rate && finite(*o.rate)) rate_ = *o.rate;
  playing_ = o.play && frames_ > 0;
}

// The length every channel can serve: a channel shorter than the first must never be read past
// its end.
void DeckProcessor::adopt() {
  frames_ = 0;
  if (chans_.empty()) return;
  std::size_t n = chans_.front().size();
  for (const auto& c : chans_) n = std::min(n, c.size());
  frames_ = static_cast<std::int64_t>(n);
}

// Audio thread, between quanta. Whatever memory the processor gives up stays in `m` and is freed
// with it on the UI thread.
void DeckProcessor::onMessage(DeckMessage& m) {
  if (m.seq) seq_ = m.seq;
  using T = DeckMessage::Type;
  switch (m.type) {
    case T::load:
      std::swap(chans_, m.chans);
      adopt();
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
      if (finite(m.rate)) rate_ = m.rate;
      break;
    case T::jog:
      if (!finite(m.rate)) break;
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

// Catmull-Rom between the two middle samples; the nearest sample near the edges, 0 outside.
double DeckProcessor::sample(int ch, double p) const {
  const float* x = chans_[ch].data();
  const double n = static_cast<double>(frames_);
  if (p >= 1 && p < n - 2) {
    const double fl = std::floor(p);
    const auto i = static_cast<std::int64_t>(fl);
    const double f = p - fl;
    const double y0 = x[i - 1], y1 = x[i], y2 = x[i + 1], y3 = x[i + 2];
    const double a = -0.5 * y0 + 1.5 * y1 - 1.5 * y2 + 0.5 * y3;
    const double b = y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3;
    const double c = -0.5 * y0 + 0.5 * y2;
    return ((a * f + b) * f + c) * f + y1;
  }
  if (!(p >= -0.5 && p < n - 0.5)) return 0;  // outside the track (or not a number)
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
  double p = pos_;
  for (int f = 0; f < n; ++f) {
    for (std::size_t c = 0; c < out.size(); ++c)
      out[c][f] = static_cast<float>(sample(std::min(static_cast<int>(c), last), p));
    p = step(p, r);
  }
  pos_ = p;
}

void DeckProcessor::readKeylock(std::span<float* const> out, int n, double r) {
  const int last = static_cast<int>(chans_.size()) - 1;
  for (int f = 0; f < n; ++f) {
    if (grainClock_ == 0) {
      Grain* slot = !gA_.active() ? &gA_ : !gB_.active() ? &gB_ : nullptr;
      if (slot) launchGrain(*slot);
    }
    Grain* a = gA_.active() ? &gA_ : nullptr;
    Grain* b = gB_.active() ? &gB_ : nullptr;
    for (std::size_t c = 0; c < out.size(); ++c) {
      const int ch = std::min(static_cast<int>(c), last);
      double v = 0;
      if (a) v += HANN[a->i] * sample(ch, a->start + a->i);
      if (b) v += HANN[b->i] * sample(ch, b->start + b->i);
      out[c][f] = static_cast<float>(v);
    }
    if (a) ++a->i;
    if (b) ++b->i;
    pos_ = step(pos_, r);
    grainClock_ = (grainClock_ + 1) % HOP;
  }
}

// Correlation of the reference against the source from `base` on, normalised by the candidate's
// energy only: the reference is the same for every candidate.
double DeckProcessor::score(std::int64_t base) const {
  double num = 0, den = 0;
  for (int k = 0; k < CORR_LEN; ++k) {
    const double x = at(base + k);
    num += static_cast<double>(corrRef_[k]) * x;
    den += x * x;
  }
  return num / std::sqrt(1e-9 + den);
}

// Starts a grain near the nominal playhead, shifted so that it is in phase with what the other
// grain plays during their overlap; otherwise the two would partly cancel and sound hollow.
void DeckProcessor::launchGrain(Grain& slot) {
  const double nominal = pos_;
  const Grain* other = gA_.active() ? &gA_ : gB_.active() ? &gB_ : nullptr;
  double offset = 0;
  // A playhead driven far outside any track by a wild speed reads silence anyway.
  if (other && std::abs(nominal) < 1e15) {
    const auto refPos = static_cast<std::int64_t>(roundHalfUp(other->start + other->i));
    for (int k = 0; k < CORR_LEN; ++k) corrRef_[k] = at(refPos + k);
    const auto centre = static_cast<std::int64_t>(roundHalfUp(nominal));
    auto best = [&](int from, int to, int by) {
      int bestOff = from;
      double bestScore = score(centre + from);
      for (int off = from + by; off <= to; off += by) {
        const double s = score(centre + off);
        if (s > bestScore) {
          bestScore = s;
          bestOff = off;
        }
      }
      return bestOff;
    };
    const int coarse = best(-SEARCH, SEARCH, 4);
    offset = best(coarse - 3, coarse + 3, 1);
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
