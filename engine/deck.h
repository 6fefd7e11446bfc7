#pragma once
// The CDJ logic above one transport processor: cue, hot cues, loops by beat and by hand, loop
// edge adjustment, beat jump, tempo with its range, sync with phase alignment, quantize, jog
// touch, scratch and bend. Every action becomes a DeckMessage tagged with an increasing `seq`;
// the processor's reports echo the last `seq` it applied, so a report produced before the
// latest transport command (play, pause, a jump) is recognised and dropped. Between reports the
// playhead is extrapolated from the audio clock time at which the report's position held.
//
// UI thread only; nothing here blocks. Reports are read by poll(), which the frame loop calls
// once per display frame for each deck, before anything reads the deck's state.

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/contexto.h"
#include "audio/nos.h"
#include "base/emissor.h"
#include "base/laco.h"
#include "base/vida.h"
#include "engine/deck_processor.h"

namespace k7 {

// The loaded track as the deck sees it. Written by whoever loads the track.
struct Track {
  std::string name, artist;
  double duration = 0;      // seconds
  std::int64_t frames = 0;  // length in frames
  double sr = Contexto::TAXA;
  double bpm = 120;          // the track's own tempo; a provisional 120 when not analysed
  double firstBeat = 0;      // frame of the grid's first beat
  bool analyzed = false;     // the grid comes from analysis: quantize and sync need it
  std::vector<float> peaks;  // display peaks, 16 per beat from the first beat
  // The collection's record this track came from, in whatever form the collection hands out
  // (the deck never looks inside; the cue write-back does).
  std::any record;
};

struct DeckLoop {
  bool active = false;
  double start = 0, end = 0;  // frames
  double beats = 4;
};

enum class LoopEdge { in, out };

// What a deck shows: every field is written by the deck's own operations only (a toggle sends
// its message, a load resets the lot), so the screen never disagrees with what plays.
struct DeckState {
  static constexpr int HOT_CUES = 8;
  std::optional<Track> track;
  double pos = 0;               // last known playhead
  std::optional<double> posAt;  // audio clock seconds at which `pos` holds
  bool playing = false;
  double curRate = 0;  // platter speed from the last report
  double slipPos = -1;
  double cuePoint = 0;
  bool cueHeld = false;
  std::array<std::optional<double>, HOT_CUES> hotCues;
  double tempo = 0;  // percent; speed = 1 + tempo / 100
  double range = 8;  // largest tempo change SYNC may apply, percent
  bool keylock = false;
  bool quantize = true;
  bool vinyl = true;
  bool slip = false;
  bool synced = false;
  bool isMaster = false;  // shown and toggled by the panel only
  DeckLoop loop;
  std::optional<LoopEdge> adjust;
  double autoBeats = 4;
  std::int64_t seq = 0;  // seq of the last message sent
};


// What a deck announces; each is also emitted by name (below) for listeners that take names.
enum class DeckEvent { transport, cue, loop, tempo, ended };

// Events (no payload): "transport" (play, pause, any jump, a phase correction), "cue" (cue point
// set, hot cue stored or deleted), "loop" (any loop change, adjust mode, auto loop size),
// "tempo" (setTempo, SYNC), "ended" (the processor ran out of track).
class Deck : public Emissor {
 public:
  static constexpr int HOT_CUES = DeckState::HOT_CUES;
  // Below this many frames a loop is too short to hear as a loop: 20 ms at the context rate.
  static constexpr double MIN_LOOP = 0.02 * Contexto::TAXA;
  static constexpr double CUE_NEAR = 64;   // frames: a CUE press this close previews instead
  static constexpr double WATCH_MS = 300;  // SYNC phase watch interval
  static constexpr double WATCH_TOL_MS = 5;

  // Creates the transport node (no inputs, one stereo output) and `out`, fed by it; the
  // destructor removes both from the graph. The context and the loop must outlive the deck.
  Deck(Contexto& ctx, Laco& laco, char letter);
  ~Deck();
  Deck(const Deck&) = delete;
  Deck& operator=(const Deck&) = delete;

  // --- state: a read-only view; only the operations below change it ---
  const char letter;
  DeckNode& node;
  GainNode& out;

 private:
  DeckState s_;  // before the view below, which refers into it

 public:
  const DeckState& state() const { return s_; }
  const decltype(DeckState::track)& track = s_.track;
  const decltype(DeckState::pos)& pos = s_.pos;
  const decltype(DeckState::posAt)& posAt = s_.posAt;
  const decltype(DeckState::playing)& playing = s_.playing;
  const decltype(DeckState::curRate)& curRate = s_.curRate;
  const decltype(DeckState::slipPos)& slipPos = s_.slipPos;
  const decltype(DeckState::cuePoint)& cuePoint = s_.cuePoint;
  const decltype(DeckState::cueHeld)& cueHeld = s_.cueHeld;
  const decltype(DeckState::hotCues)& hotCues = s_.hotCues;
  const decltype(DeckState::tempo)& tempo = s_.tempo;
  const decltype(DeckState::range)& range = s_.range;
  const decltype(DeckState::keylock)& keylock = s_.keylock;
  const decltype(DeckState::quantize)& quantize = s_.quantize;
  const decltype(DeckState::vinyl)& vinyl = s_.vinyl;
  const decltype(DeckState::slip)& slip = s_.slip;
  const decltype(DeckState::synced)& synced = s_.synced;
  const decltype(DeckState::isMaster)& isMaster = s_.isMaster;
  const decltype(DeckState::loop)& loop = s_.loop;
  const decltype(DeckState::adjust)& adjust = s_.adjust;
  const decltype(DeckState::autoBeats)& autoBeats = s_.autoBeats;
  const decltype(DeckState::seq)& seq = s_.seq;


  // A listener for one of the deck's events, typed; the same as on() with the event's name.
  Inscricao on(DeckEvent e, std::function<void()> fn);
  using Emissor::on;

  // Reads every pending report (see the header comment); returns how many were read.
  int poll();

  // Puts a track in the deck as a load does: pause, hand the samples to the processor, take the
  // record, cue and playhead on the first beat, the given hot cues, no loop, SYNC off, and the
  // current pitch re-sent. The samples' ownership moves to the processor.
  void load(Track t, std::vector<std::vector<float>> chans, std::array<std::optional<double>, HOT_CUES> cues = {});
  // A corrected grid for the loaded track (tempo, first beat, the display peaks made for it and,
  // when given, hot cues that moved with it): quantize, sync and the display follow it at once;
  // what plays does not move. Emits "tempo", not "cue": the cues are the record's already.
  void setGrid(double bpm, double firstBeat, std::vector<float> peaks,
                 std::optional<std::array<std::optional<double>, HOT_CUES>> cues = std::nullopt);

  // --- derived values ---
  double livePos() const;
  double bpm() const;      // heard tempo
  double beatLen() const;  // frames per beat at the track's own speed
  double beatIndex(double p) const;
  double beatIndex() const { return beatIndex(livePos()); }
  double beatPos(double idx) const;
  double nearestBeat(double p) const;
  double nearestBeat() const { return nearestBeat(livePos()); }
  double quantized(double p) const;

  // --- operations ---
  void send(DeckMessage m);
  void play();
  void pause();
  void togglePlay();
  void jump(double p, std::optional<bool> play = std::nullopt);
  void cueDown();
  void cueUp();
  void setCueHere();
  void hotCue(int i, bool shift);
  void beatLoop(double beats);
  void setLoop(double start, double end, std::optional<double> beats = std::nullopt);
  void exitLoop();
  void reloop();
  void loopScale(double f);
  void loopIn();
  void loopOut();
  void loopInOrAdjust();
  void loopOutOrAdjust();
  void setAdjust(LoopEdge qual);
  bool adjustLoop(double delta);
  void cycleAutoLoop();
  void beatJump(double beats);
  void setTempo(double pct);
  void applyTempo();
  void setKeylock(bool on);
  void setVinyl(bool on);
  void setSlip(bool on);
  void setQuantize(bool on);
  void setMaster(bool on);
  // The largest tempo change SYNC may apply, percent.
  void setRange(double pct);
  void bend(double rate);
  void jogTouch(bool on, double rate = 0);
  void jogMove(double rate);
  // The other deck must stay alive while SYNC is on; if it goes first, the watch just stops.
  void syncTo(Deck& other);
  void alignPhase(Deck& other, double toleranceMs = 0);

 private:
  friend struct DeckTestAccess;  // tests set up states no sequence of operations reaches quickly
  void handle(const DeckReport& r);
  void watch(Deck& other);
  double now() const { return ctx_.currentTime(); }
  double lastFrame() const;

  Contexto& ctx_;
  Laco& laco_;
  // seq of the last message whose effect the deck shows before the processor confirms it
  // (play, pause, jump, jumpRel): reports older than it are stale.
  std::int64_t barrier_ = 0;
  Temporizador watch_;
  Vida vida_;
};

}  // namespace k7
