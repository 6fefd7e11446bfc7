#pragma once
// The per-deck transport on the audio thread: playhead, cubic resampling at the platter's speed,
// start/brake inertia, scratch, loops with a declick ramp, slip and master tempo (WSOLA).
// The UI thread talks to it only through DeckMessage and reads DeckReport back.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/processador.h"

namespace k7 {

inline constexpr int GRAIN = 2048;
inline constexpr int HOP = GRAIN / 2;
inline constexpr int SEARCH = 256;
inline constexpr int CORR_LEN = 256;
inline constexpr int DECLICK = 192;
// Loops this short stay active but never wrap; the deck's extrapolated playhead must agree.
inline constexpr double MIN_WRAP_LOOP = 32;

struct DeckMessage {
  enum class Type { load, play, pause, jump, jumpRel, rate, jog, loop, cfg };
  Type type = Type::play;
  std::optional<std::int64_t> seq;

  std::vector<std::vector<float>> chans;     // load: one array per channel; ownership moves in
  double pos = 0;                            // jump
  double delta = 0;                          // jumpRel
  std::optional<bool> play;                  // jump, jumpRel: absent keeps the transport state
  double rate = 1;                           // rate; jog (platter speed or bend)
  bool touch = false;                        // jog
  bool active = false;                       // loop
  double start = 0, end = 0;                 // loop, in frames
  std::optional<bool> vinyl, keylock, slip;  // cfg: applied only when present
  std::optional<double> startT, brakeT;      // cfg, seconds
};

// Posted every 8th quantum. `t` is the context time at which `pos` holds (end of the quantum).
struct DeckReport {
  double pos = 0;
  double t = 0;
  double rate = 0;  // platter speed used for the quantum
  bool playing = false;
  double slipPos = -1;  // -1 unless slipping
  bool ended = false;
  bool hasSeq = false;
  std::int64_t seq = 0;
};

// Creation options: offline renders need a track already loaded when rendering starts.
struct DeckProcessorOptions {
  std::vector<std::vector<float>> chans;
  bool keylock = false;
  std::optional<double> rate;
  bool play = false;
};

using DeckNode = ProcessorNode<DeckMessage, DeckReport>;

class DeckProcessor final : public Processador<DeckMessage, DeckReport> {
 public:
  explicit DeckProcessor(DeckProcessorOptions o = {});
  void onMessage(DeckMessage& m) override;
  void process(std::span<const Saida> outputs, int frames) override;

  // The frames a track's channels can all serve: the shortest channel's length.
  static std::int64_t playableFrames(const std::vector<std::vector<float>>& chans);

 private:
  struct Grain {
    bool present = false;
    double start = 0;  // source frame where the grain begins
    int i = 0;         // frames of the grain already played
    bool active() const { return present && i < GRAIN; }
  };

  // Everything below runs on the audio thread.
  void jumpTo(double p, std::optional<bool> play);
  void resetGrains();
  void beginSlip();
  void endSlip();
  double targetRate() const;
  void slew(double target, int n);
  double sample(int ch, double p) const;
  float at(std::int64_t i) const;  // integer read of channel 0, for the correlation
  double step(double p, double r) const;
  void readPlain(std::span<float* const> out, int n, double r);
  void readKeylock(std::span<float* const> out, int n, double r);
  void addGrain(const Grain& g, std::span<float* const> out, int from, int len);
  void launchGrain(Grain& slot);
  template <int M, int STEP>
  void scores(const double* const* rows, double* result) const;
  void declick(std::span<float* const> out, int n, double r);
  void report(int n);

  std::vector<std::vector<float>> chans_;
  std::int64_t frames_ = 0;
  double sr_;
  double pos_ = 0;
  bool playing_ = false;
  double rate_ = 1, cur_ = 0;
  bool vinyl_ = true, jogTouch_ = false;
  double jogRate_ = 0;
  double startT_ = 0, brakeT_ = 0;
  struct {
    bool active = false;
    double start = 0, end = 0;
  } loop_;
  bool slip_ = false, slipping_ = false;
  double slipPos_ = 0;
  bool keylock_ = false;
  Grain gA_, gB_;
  int grainClock_ = 0;
  // Scratch of the grain search, reused by every launch: the reference and the searched source
  // frames (float samples held in double for the sums), the coarse candidates' frames split by
  // phase (frame base + 4t + s in coarse_[s][t]) so that consecutive candidates read consecutive
  // values.
  static constexpr int COARSE = 2 * SEARCH / 4 + 1;  // 129 candidates, 4 frames apart
  static constexpr int BATCH = 8;                    // candidates scored side by side
  static constexpr int COARSE_ROW = (COARSE + BATCH - 1) / BATCH * BATCH + CORR_LEN / 4;
  std::array<double, CORR_LEN> corrRef_{};
  std::array<std::array<double, COARSE_ROW>, 4> coarse_{};
  std::array<double, BATCH + CORR_LEN> fine_{};
  // The keylocked block is summed in double, grain by grain, before it is written out; one row
  // per output channel a processor node can have, a quantum long.
  std::array<std::array<double, QUANTUM>, MAX_CANAIS> acc_{};
  struct {
    bool running = false;
    double pos = 0;  // the old playhead, advanced as the ramp runs
    int n = 0;
  } xf_;
  std::uint64_t tick_ = 0;
  bool ended_ = false;
  std::optional<std::int64_t> seq_;
};

// A deck node with no inputs and one stereo output, running a DeckProcessor.
DeckNode& createDeckNode(Contexto& ctx, DeckProcessorOptions o = {});

}  // namespace k7
