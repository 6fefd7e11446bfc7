#pragma once
// The two-channel DJ mixer engine on Web Audio nodes: channel strips (trim, 3-band EQ with kill,
// colour filter, cue send, fader, crossfader gain), the program bus with master level and
// limiter, the headphone matrix and the beat effect unit BeatFX. Every parameter change is a
// setTargetAtTime ramp from the context's current time.

#include <map>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/contexto.h"
#include "audio/nos.h"

namespace k7 {

inline constexpr double EQ_MAX = 9;     // dB at full turn
inline constexpr double EQ_MIN = -26;   // dB just above the kill zone
inline constexpr double EQ_KILL = -70;  // dB at 0.02 or less

// a × (b / a)^k with k clamped to 0..1.
double expo(double a, double b, double k);

// Two channels of decaying uniform noise, floor(rate × seconds) frames.
std::shared_ptr<const AudioBuffer> makeReverb(Contexto& ctx, double seconds);

enum class FxType { echo, delay, reverb, flanger };
enum class EqBand { low, mid, high };
enum class Monitor { master, cue, split };  // headphones: master, cue, or master right and cue left
enum class XCurve { mix, sharp };
enum class XfAssign { a, b, thru };  // which side of the crossfader a channel is on

// The effect a name from the effect tables stands for ("echo", "delay", "reverb", "flanger").
std::optional<FxType> fxTypeFromName(std::string_view name);

class BeatFX {
 public:
  explicit BeatFX(Contexto& ctx);
  BeatFX(const BeatFX&) = delete;

  void setType(FxType type);
  void setBpm(double bpm);
  void setBeats(double beats);
  void setDepth(double depth);
  void setOn(bool on);
  void rebuild();
  void applyTime();

  Contexto& ctx;
  GainNode& input;
  GainNode& output;
  DelayNode& delay;
  GainNode& fb;
  BiquadFilterNode& tone;
  ConvolverNode& conv;
  DelayNode& flangeDelay;
  OscillatorNode& lfo;
  GainNode& lfoGain;
  GainNode& flangeFb;

  FxType type = FxType::echo;
  double beats = 1;
  double depth = 0.5;
  bool on = false;
  double bpm = 128;
};

class Channel {
 public:
  Channel(Contexto& ctx, int idx, AudioNode* deck);
  Channel(const Channel&) = delete;

  void setTrim(double v);
  void setFader(double v);
  void setEQ(EqBand band, double v);
  void setColor(double v);
  void setCue(bool on);
  double level() const;  // pre-fader peak, 0..1

  Contexto& ctx;
  int idx;
  XfAssign xfAssign;
  bool cue = false;
  AudioNode* deck;

  GainNode& input;
  BiquadFilterNode& low;
  BiquadFilterNode& mid;
  BiquadFilterNode& high;
  BiquadFilterNode& cLow;
  BiquadFilterNode& cHigh;
  AnalyserNode& analyser;
  GainNode& cueSend;
  GainNode& fader;
  GainNode& xf;
  GainNode& output;
};

class Mixer {
 public:
  explicit Mixer(Contexto& ctx);
  Mixer(const Mixer&) = delete;

  // `out` is the source's output node; returns the new channel (owned by the mixer).
  Channel& addChannel(AudioNode& out, int index);
  void setFxChannel(std::string_view name);
  void setXfader(double x);
  void setXCurve(XCurve curve);
  void applyXfader();
  void setMasterLevel(double v);
  void setCueLevel(double v);
  void setCueMix(double v);
  void setMonitor(Monitor monitor);

  Contexto& ctx;
  std::vector<std::unique_ptr<Channel>> channels;
  GainNode& sum;
  GainNode& masterGain;
  DynamicsCompressorNode& limiter;
  AnalyserNode& masterAnalyser;
  GainNode& cueSum;
  GainNode& cueGain;
  BeatFX fx;
  std::string fxSel = "master";
  std::map<std::string, GainNode*, std::less<>> fxSends;
  GainNode& monMaster;
  GainNode& monCue;
  ChannelSplitterNode& splitM;
  ChannelSplitterNode& splitC;
  GainNode& mML;
  GainNode& mMR;
  GainNode& mCL;
  GainNode& mCR;
  ChannelMergerNode& merger;
  Monitor monitor = Monitor::master;
  double xfader = 0.5;
  XCurve xCurve = XCurve::mix;
  double masterLevel = 0.8;
};

}  // namespace k7
