#include "engine/deck.h"

#include <algorithm>
#include <cmath>

#include "base/threads.h"

namespace k7 {

namespace {

// Halves go up, also below zero, as beat numbers before the first beat need.
double roundHalfUp(double x) {
  return std::floor(x + 0.5);
}

// Fractional part in [0, 1), also for negative x.
double frac(double x) {
  return std::fmod(std::fmod(x, 1.0) + 1.0, 1.0);
}

DeckMessage message(DeckMessage::Type t) {
  DeckMessage m;
  m.type = t;
  return m;
}

DeckMessage jogMessage(bool touch, double rate) {
  DeckMessage m = message(DeckMessage::Type::jog);
  m.touch = touch;
  m.rate = rate;
  return m;
}

constexpr std::array<double, 6> AUTO_BEATS = {0.5, 1, 2, 4, 8, 16};

}  // namespace

Deck::Deck(Contexto& ctx, Laco& laco, char letter)
    : letter(letter), node(createDeckNode(ctx)), out(ctx.createGain()), ctx_(ctx), laco_(laco) {
  node.connect(out);
}

Deck::~Deck() {
  watch_.cancelar();
  // A deck that goes away must not leave its transport running on the audio thread.
  auto lote = ctx_.lote();
  ctx_.remover(out);
  ctx_.remover(node);
}

Inscricao Deck::on(DeckEvent e, std::function<void()> fn) {
  static constexpr const char* NOMES[] = {"transport", "cue", "loop", "tempo", "ended"};
  return Emissor::on(NOMES[static_cast<int>(e)], std::move(fn));
}

int Deck::poll() {
  K7_SO_UI();
  int n = 0;
  DeckReport r;
  while (node.readReport(r)) {
    handle(r);
    ++n;
  }
  return n;
}

void Deck::handle(const DeckReport& r) {
  // Only a report produced before the latest play, pause or jump contradicts what the deck
  // already shows; one that merely predates a bend, a scratch step or a setting does not. Were
  // those counted too, a stream of jog messages would discard every report and the deck would
  // lose the playhead for as long as the hand moves. A report without a seq predates them all.
  const bool stale = barrier_ > 0 && (!r.hasSeq || r.seq < barrier_);
  if (!stale) {
    s_.pos = r.pos;
    s_.posAt = r.t;
    s_.playing = r.playing;
    s_.curRate = r.rate;
    s_.slipPos = r.slipPos;
  }
  // The end of the track happened whatever came after it; the listener must hear of it once.
  if (r.ended) emit("ended");
}

void Deck::load(Track t, std::vector<std::vector<float>> chans, std::array<std::optional<double>, HOT_CUES> cues) {
  pause();
  // The deck and its processor must agree on where the track ends.
  t.frames = DeckProcessor::playableFrames(chans);
  DeckMessage m = message(DeckMessage::Type::load);
  m.chans = std::move(chans);
  node.postMessage(std::move(m));
  s_.track = std::move(t);
  s_.pos = 0;
  s_.playing = false;
  s_.cuePoint = s_.track->firstBeat;
  s_.synced = false;
  s_.hotCues = cues;
  exitLoop();
  jump(s_.track->firstBeat, false);
  applyTempo();
}

void Deck::setGrid(double bpm, double firstBeat, std::vector<float> peaks,
                     std::optional<std::array<std::optional<double>, HOT_CUES>> cues) {
  if (!s_.track || !(bpm > 0)) return;
  s_.track->bpm = bpm;
  s_.track->firstBeat = firstBeat;
  s_.track->analyzed = true;
  s_.track->peaks = std::move(peaks);
  if (cues) s_.hotCues = *cues;
  emit("tempo");
}

// --- derived values ---

double Deck::lastFrame() const {
  return s_.track ? std::max<double>(0, static_cast<double>(s_.track->frames) - 1) : 0;
}

double Deck::livePos() const {
  if (!s_.track) return 0;
  const double dt = s_.posAt ? now() - *s_.posAt : 0;
  double p = s_.pos + s_.curRate * dt * s_.track->sr;
  const double len = s_.loop.end - s_.loop.start;
  if (s_.loop.active && len > MIN_WRAP_LOOP && (p >= s_.loop.end || p < s_.loop.start)) {
    // The same as wrapping one length at a time, without looping for ever on a stale report.
    double r = std::fmod(p - s_.loop.start, len);
    if (r < 0) r += len;
    p = s_.loop.start + r;
  }
  return std::clamp(p, 0.0, lastFrame());
}

double Deck::bpm() const {
  if (!s_.track || s_.track->bpm == 0) return 0;
  return s_.track->bpm * (1 + s_.tempo / 100);
}

double Deck::beatLen() const {
  if (!s_.track || s_.track->bpm == 0) return 0;
  return 60 / s_.track->bpm * s_.track->sr;
}

double Deck::beatIndex(double p) const {
  const double len = beatLen();
  return len == 0 ? 0 : (p - s_.track->firstBeat) / len;
}

double Deck::beatPos(double idx) const {
  return (s_.track ? s_.track->firstBeat : 0) + idx * beatLen();
}

double Deck::nearestBeat(double p) const {
  if (beatLen() == 0) return p;
  return beatPos(roundHalfUp(beatIndex(p)));
}

double Deck::quantized(double p) const {
  return s_.quantize && s_.track && s_.track->analyzed ? nearestBeat(p) : p;
}

// --- operations ---

void Deck::send(DeckMessage m) {
  K7_SO_UI();
  m.seq = ++s_.seq;
  using T = DeckMessage::Type;
  if (m.type == T::play || m.type == T::pause || m.type == T::jump || m.type == T::jumpRel) barrier_ = s_.seq;
  node.postMessage(std::move(m));
}

void Deck::play() {
  if (!s_.track) return;
  send(message(DeckMessage::Type::play));
  s_.playing = true;
  emit("transport");
}

void Deck::pause() {
  send(message(DeckMessage::Type::pause));
  s_.playing = false;
  emit("transport");
}

void Deck::togglePlay() {
  if (s_.playing)
    pause();
  else
    play();
}

void Deck::jump(double p, std::optional<bool> play) {
  if (std::isnan(p)) return;  // the processor ignores it too; the two must not part ways
  s_.pos = s_.track ? std::clamp(p, 0.0, lastFrame()) : 0;
  s_.posAt = now();
  DeckMessage m = message(DeckMessage::Type::jump);
  m.pos = s_.pos;
  m.play = play;
  send(std::move(m));
  if (play) {
    s_.playing = *play;
    // A paused jump stops the platter dead in the processor; extrapolating at the old speed
    // until the next report would slide past the point (and a quick second CUE would move it).
    if (!*play) s_.curRate = 0;
  }
  emit("transport");
}

void Deck::cueDown() {
  if (!s_.track) return;
  if (s_.playing) {
    jump(s_.cuePoint, false);
    return;
  }
  const double live = livePos();
  if (std::abs(live - s_.cuePoint) >= CUE_NEAR) {
    s_.cuePoint = quantized(live);
    jump(s_.cuePoint, false);
    emit("cue");
    return;
  }
  s_.cueHeld = true;
  play();
}

void Deck::cueUp() {
  if (!s_.cueHeld) return;
  s_.cueHeld = false;
  jump(s_.cuePoint, false);
}

void Deck::setCueHere() {
  s_.cuePoint = quantized(livePos());
  emit("cue");
}

void Deck::hotCue(int i, bool shift) {
  if (!s_.track || i < 0 || i >= HOT_CUES) return;
  auto& slot = s_.hotCues[static_cast<std::size_t>(i)];
  if (shift) {
    slot.reset();
    emit("cue");
  } else if (!slot) {
    slot = quantized(livePos());
    emit("cue");
  } else {
    jump(*slot, true);
  }
}

void Deck::beatLoop(double beats) {
  if (!s_.track || beatLen() == 0) return;
  const double start = quantized(livePos());
  setLoop(start, start + beats * beatLen(), beats);
}

void Deck::setLoop(double start, double end, std::optional<double> beats) {
  s_.loop.active = true;
  s_.loop.start = start;
  s_.loop.end = end;
  if (beats) s_.loop.beats = *beats;
  DeckMessage m = message(DeckMessage::Type::loop);
  m.active = true;
  m.start = start;
  m.end = end;
  send(std::move(m));
  emit("loop");
}

void Deck::exitLoop() {
  s_.loop.active = false;
  s_.adjust.reset();
  DeckMessage m = message(DeckMessage::Type::loop);
  m.active = false;
  send(std::move(m));
  emit("loop");
}

void Deck::reloop() {
  if (!(s_.loop.end > s_.loop.start)) return;
  setLoop(s_.loop.start, s_.loop.end);
  jump(s_.loop.start, true);
}

void Deck::loopScale(double f) {
  if (!s_.loop.active) {
    s_.loop.beats = std::clamp(s_.loop.beats * f, 0.125, 32.0);
    return;
  }
  const double len = (s_.loop.end - s_.loop.start) * f;
  if (len < MIN_LOOP) return;
  setLoop(s_.loop.start, s_.loop.start + len, s_.loop.beats * f);
}

void Deck::loopIn() {
  s_.loop.start = quantized(livePos());
  s_.loop.active = false;
  emit("loop");
}

void Deck::loopOut() {
  const double end = quantized(livePos());
  if (s_.loop.start >= end) return;
  setLoop(s_.loop.start, end);
}

void Deck::loopInOrAdjust() {
  if (s_.loop.active)
    setAdjust(LoopEdge::in);
  else
    loopIn();
}

void Deck::loopOutOrAdjust() {
  if (s_.loop.active)
    setAdjust(LoopEdge::out);
  else
    loopOut();
}

void Deck::setAdjust(LoopEdge qual) {
  if (!s_.loop.active) {
    s_.adjust.reset();
    return;
  }
  if (s_.adjust == qual)
    s_.adjust.reset();
  else
    s_.adjust = qual;
  emit("loop");
}

bool Deck::adjustLoop(double delta) {
  if (!s_.adjust || !s_.loop.active || !s_.track) return false;
  const double minimum = 0.02 * s_.track->sr;
  if (*s_.adjust == LoopEdge::in)
    s_.loop.start = std::min(s_.loop.end - minimum, std::max(0.0, s_.loop.start + delta));
  else
    s_.loop.end = std::max(s_.loop.start + minimum, std::min(lastFrame(), s_.loop.end + delta));
  if (beatLen() > 0) s_.loop.beats = (s_.loop.end - s_.loop.start) / beatLen();
  DeckMessage m = message(DeckMessage::Type::loop);
  m.active = true;
  m.start = s_.loop.start;
  m.end = s_.loop.end;
  send(std::move(m));
  emit("loop");
  return true;
}

void Deck::cycleAutoLoop() {
  auto it = std::find(AUTO_BEATS.begin(), AUTO_BEATS.end(), s_.autoBeats);
  if (it == AUTO_BEATS.end())
    s_.autoBeats = AUTO_BEATS.front();
  else
    s_.autoBeats = ++it == AUTO_BEATS.end() ? AUTO_BEATS.front() : *it;
  emit("loop");
}

void Deck::beatJump(double beats) {
  if (!s_.track || beatLen() == 0) return;
  jump(livePos() + beats * beatLen(), s_.playing);
}

void Deck::setTempo(double pct) {
  s_.tempo = pct;
  s_.synced = false;
  applyTempo();
  emit("tempo");
}

void Deck::applyTempo() {
  DeckMessage m = message(DeckMessage::Type::rate);
  m.rate = 1 + s_.tempo / 100;
  send(std::move(m));
}

void Deck::setKeylock(bool on) {
  s_.keylock = on;
  DeckMessage m = message(DeckMessage::Type::cfg);
  m.keylock = on;
  send(std::move(m));
}

void Deck::setVinyl(bool on) {
  s_.vinyl = on;
  DeckMessage m = message(DeckMessage::Type::cfg);
  m.vinyl = on;
  send(std::move(m));
}

void Deck::setSlip(bool on) {
  s_.slip = on;
  DeckMessage m = message(DeckMessage::Type::cfg);
  m.slip = on;
  send(std::move(m));
}

void Deck::setQuantize(bool on) {
  s_.quantize = on;
}

void Deck::setMaster(bool on) {
  s_.isMaster = on;
}

void Deck::setRange(double pct) {
  s_.range = pct;
}

void Deck::bend(double rate) {
  send(jogMessage(false, rate));
}

void Deck::jogTouch(bool on, double rate) {
  send(jogMessage(on, rate));
}

void Deck::jogMove(double rate) {
  send(jogMessage(true, rate));
}

void Deck::syncTo(Deck& other) {
  if (!s_.track || !s_.track->analyzed || s_.track->bpm <= 0 || !other.track || !other.track->analyzed) return;
  const double pct = (other.bpm() / s_.track->bpm - 1) * 100;
  if (!(std::abs(pct) <= s_.range)) return;
  s_.tempo = pct;
  applyTempo();
  s_.synced = true;
  alignPhase(other, 0);
  watch_.cancelar();
  watch(other);
  emit("tempo");
}

void Deck::watch(Deck& other) {
  Vida::Sinal otherAlive = other.vida_.sinal();
  watch_ = laco_.timer(WATCH_MS, [this, &other, otherAlive] {
    if (!s_.synced || !otherAlive) return;
    // Right after a release the estimated positions are still settling; keep correcting.
    if (s_.playing && other.playing) alignPhase(other, WATCH_TOL_MS);
    watch(other);
  });
}

void Deck::alignPhase(Deck& other, double toleranceMs) {
  const double len = beatLen();
  const double phase = frac(other.beatIndex());
  const double mine = beatIndex();
  // Keep the other deck's fraction: rounding to a whole beat would lose exactly the part that
  // decides whether the two kicks flam.
  const double target = roundHalfUp(mine - phase) + phase;
  const double live = livePos();
  const double delta = beatPos(target) - live;
  if (std::abs(delta) >= len) return;  // also without a track or grid (len 0)
  if (std::abs(delta) / s_.track->sr * 1000 <= toleranceMs) return;
  s_.pos = live + delta;
  s_.posAt = now();
  DeckMessage m = message(DeckMessage::Type::jumpRel);
  m.delta = delta;
  m.play = s_.playing;
  send(std::move(m));
  emit("transport");
}

}  // namespace k7
