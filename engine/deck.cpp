#include "engine/deck.h"

#include <algorithm>
#include <cmath>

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

Deck::Deck(Contexto& ctx, Laco& laco, char letra)
    : letter(letra), node(createDeckNode(ctx)), out(ctx.createGain()), ctx_(ctx), laco_(laco) {
  node.connect(out);
}

Deck::~Deck() {
  watch_.cancelar();
  // A deck that goes away must not leave its transport running on the audio thread.
  auto lote = ctx_.lote();
  ctx_.remover(out);
  ctx_.remover(node);
}

int Deck::poll() {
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
    pos = r.pos;
    posAt = r.t;
    playing = r.playing;
    curRate = r.rate;
    slipPos = r.slipPos;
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
  track = std::move(t);
  pos = 0;
  playing = false;
  cuePoint = track->firstBeat;
  synced = false;
  hotCues = cues;
  exitLoop();
  jump(track->firstBeat, false);
  applyTempo();
}

// --- derived values ---

double Deck::lastFrame() const {
  return track ? std::max<double>(0, static_cast<double>(track->frames) - 1) : 0;
}

double Deck::livePos() const {
  if (!track) return 0;
  const double dt = posAt ? now() - *posAt : 0;
  double p = pos + curRate * dt * track->sr;
  const double len = loop.end - loop.start;
  if (loop.active && len > MIN_WRAP_LOOP && (p >= loop.end || p < loop.start)) {
    // The same as wrapping one length at a time, without looping for ever on a stale report.
    double r = std::fmod(p - loop.start, len);
    if (r < 0) r += len;
    p = loop.start + r;
  }
  return std::clamp(p, 0.0, lastFrame());
}

double Deck::bpm() const {
  if (!track || track->bpm == 0) return 0;
  return track->bpm * (1 + tempo / 100);
}

double Deck::beatLen() const {
  if (!track || track->bpm == 0) return 0;
  return 60 / track->bpm * track->sr;
}

double Deck::beatIndex(double p) const {
  const double len = beatLen();
  return len == 0 ? 0 : (p - track->firstBeat) / len;
}

double Deck::beatPos(double idx) const {
  return (track ? track->firstBeat : 0) + idx * beatLen();
}

double Deck::nearestBeat(double p) const {
  if (beatLen() == 0) return p;
  return beatPos(roundHalfUp(beatIndex(p)));
}

double Deck::q(double p) const {
  return quantize && track && track->analyzed ? nearestBeat(p) : p;
}

// --- operations ---

void Deck::send(DeckMessage m) {
  m.seq = ++seq;
  using T = DeckMessage::Type;
  if (m.type == T::play || m.type == T::pause || m.type == T::jump || m.type == T::jumpRel) barrier_ = seq;
  node.postMessage(std::move(m));
}

void Deck::play() {
  if (!track) return;
  send(message(DeckMessage::Type::play));
  playing = true;
  emit("transport");
}

void Deck::pause() {
  send(message(DeckMessage::Type::pause));
  playing = false;
  emit("transport");
}

void Deck::togglePlay() {
  if (playing)
    pause();
  else
    play();
}

void Deck::jump(double p, std::optional<bool> play) {
  if (std::isnan(p)) return;  // the processor ignores it too; the two must not part ways
  pos = track ? std::clamp(p, 0.0, lastFrame()) : 0;
  posAt = now();
  DeckMessage m = message(DeckMessage::Type::jump);
  m.pos = pos;
  m.play = play;
  send(std::move(m));
  if (play) {
    playing = *play;
    // A paused jump stops the platter dead in the processor; extrapolating at the old speed
    // until the next report would slide past the point (and a quick second CUE would move it).
    if (!*play) curRate = 0;
  }
  emit("transport");
}

void Deck::cueDown() {
  if (!track) return;
  if (playing) {
    jump(cuePoint, false);
    return;
  }
  const double live = livePos();
  if (std::abs(live - cuePoint) >= CUE_NEAR) {
    cuePoint = q(live);
    jump(cuePoint, false);
    emit("cue");
    return;
  }
  cueHeld = true;
  play();
}

void Deck::cueUp() {
  if (!cueHeld) return;
  cueHeld = false;
  jump(cuePoint, false);
}

void Deck::setCueHere() {
  cuePoint = q(livePos());
  emit("cue");
}

void Deck::hotCue(int i, bool shift) {
  if (!track || i < 0 || i >= HOT_CUES) return;
  auto& slot = hotCues[static_cast<std::size_t>(i)];
  if (shift) {
    slot.reset();
    emit("cue");
  } else if (!slot) {
    slot = q(livePos());
    emit("cue");
  } else {
    jump(*slot, true);
  }
}

void Deck::beatLoop(double beats) {
  if (!track || beatLen() == 0) return;
  const double start = q(livePos());
  setLoop(start, start + beats * beatLen(), beats);
}

void Deck::setLoop(double start, double end, std::optional<double> beats) {
  loop.active = true;
  loop.start = start;
  loop.end = end;
  if (beats) loop.beats = *beats;
  DeckMessage m = message(DeckMessage::Type::loop);
  m.active = true;
  m.start = start;
  m.end = end;
  send(std::move(m));
  emit("loop");
}

void Deck::exitLoop() {
  loop.active = false;
  adjust.reset();
  DeckMessage m = message(DeckMessage::Type::loop);
  m.active = false;
  send(std::move(m));
  emit("loop");
}

void Deck::reloop() {
  if (!(loop.end > loop.start)) return;
  setLoop(loop.start, loop.end);
  jump(loop.start, true);
}

void Deck::loopScale(double f) {
  if (!loop.active) {
    loop.beats = std::clamp(loop.beats * f, 0.125, 32.0);
    return;
  }
  const double len = (loop.end - loop.start) * f;
  if (len < MIN_LOOP) return;
  setLoop(loop.start, loop.start + len, loop.beats * f);
}

void Deck::loopIn() {
  loop.start = q(livePos());
  loop.active = false;
  emit("loop");
}

void Deck::loopOut() {
  const double end = q(livePos());
  if (loop.start >= end) return;
  setLoop(loop.start, end);
}

void Deck::loopInOuAjuste() {
  if (loop.active)
    setAdjust(LoopEdge::in);
  else
    loopIn();
}

void Deck::loopOutOuAjuste() {
  if (loop.active)
    setAdjust(LoopEdge::out);
  else
    loopOut();
}

void Deck::setAdjust(LoopEdge qual) {
  if (!loop.active) {
    adjust.reset();
    return;
  }
  if (adjust == qual)
    adjust.reset();
  else
    adjust = qual;
  emit("loop");
}

bool Deck::ajustaLoop(double delta) {
  if (!adjust || !loop.active || !track) return false;
  const double minimum = 0.02 * track->sr;
  if (*adjust == LoopEdge::in)
    loop.start = std::min(loop.end - minimum, std::max(0.0, loop.start + delta));
  else
    loop.end = std::max(loop.start + minimum, std::min(lastFrame(), loop.end + delta));
  if (beatLen() > 0) loop.beats = (loop.end - loop.start) / beatLen();
  DeckMessage m = message(DeckMessage::Type::loop);
  m.active = true;
  m.start = loop.start;
  m.end = loop.end;
  send(std::move(m));
  emit("loop");
  return true;
}

void Deck::cicloAutoLoop() {
  auto it = std::find(AUTO_BEATS.begin(), AUTO_BEATS.end(), autoBeats);
  if (it == AUTO_BEATS.end())
    autoBeats = AUTO_BEATS.front();
  else
    autoBeats = ++it == AUTO_BEATS.end() ? AUTO_BEATS.front() : *it;
  emit("loop");
}

void Deck::beatJump(double beats) {
  if (!track || beatLen() == 0) return;
  jump(livePos() + beats * beatLen(), playing);
}

void Deck::setTempo(double pct) {
  tempo = pct;
  synced = false;
  applyTempo();
  emit("tempo");
}

void Deck::applyTempo() {
  DeckMessage m = message(DeckMessage::Type::rate);
  m.rate = 1 + tempo / 100;
  send(std::move(m));
}

void Deck::setKeylock(bool on) {
  keylock = on;
  DeckMessage m = message(DeckMessage::Type::cfg);
  m.keylock = on;
  send(std::move(m));
}

void Deck::setVinyl(bool on) {
  vinyl = on;
  DeckMessage m = message(DeckMessage::Type::cfg);
  m.vinyl = on;
  send(std::move(m));
}

void Deck::setSlip(bool on) {
  slip = on;
  DeckMessage m = message(DeckMessage::Type::cfg);
  m.slip = on;
  send(std::move(m));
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
  if (!track || !track->analyzed || track->bpm <= 0 || !other.track || !other.track->analyzed) return;
  const double pct = (other.bpm() / track->bpm - 1) * 100;
  if (!(std::abs(pct) <= range)) return;
  tempo = pct;
  applyTempo();
  synced = true;
  alinharFase(other, 0);
  watch_.cancelar();
  watch(other);
  emit("tempo");
}

void Deck::watch(Deck& other) {
  std::weak_ptr<bool> otherAlive = other.alive_;
  watch_ = laco_.timer(WATCH_MS, [this, &other, otherAlive] {
    if (!synced || otherAlive.expired()) return;
    // Right after a release the estimated positions are still settling; keep correcting.
    if (playing && other.playing) alinharFase(other, WATCH_TOL_MS);
    watch(other);
  });
}

void Deck::alinharFase(Deck& other, double toleranciaMs) {
  const double len = beatLen();
  const double phase = frac(other.beatIndex());
  const double mine = beatIndex();
  // Keep the other deck's fraction: rounding to a whole beat would lose exactly the part that
  // decides whether the two kicks flam.
  const double target = roundHalfUp(mine - phase) + phase;
  const double live = livePos();
  const double delta = beatPos(target) - live;
  if (std::abs(delta) >= len) return;  // also without a track or grid (len 0)
  if (std::abs(delta) / track->sr * 1000 <= toleranciaMs) return;
  pos = live + delta;
  posAt = now();
  DeckMessage m = message(DeckMessage::Type::jumpRel);
  m.delta = delta;
  m.play = playing;
  send(std::move(m));
  emit("transport");
}

}  // namespace k7
