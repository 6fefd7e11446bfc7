#pragma once
// The per-deck transport on the audio thread: playhead, cubic resampling at the platter's speed,
// start/brake inertia, scratch, loops with a declick ramp, slip and master tempo (WSOLA).
// The UI thread talks to it only through DeckMessage and reads DeckReport back.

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

  // The implementation adds its private state below.
};

// A deck node with no inputs and one stereo output, running a DeckProcessor.
DeckNode& createDeckNode(Contexto& ctx, DeckProcessorOptions o = {});

}  // namespace k7
