#pragma once
// The two-channel DJ mixer engine on Web Audio nodes: channel strips (trim, 3-band EQ with kill,
// colour filter, cue send, fader, crossfader gain), the program bus with master level and
// limiter, the headphone matrix and the beat effect unit BeatFX. Every parameter change is a
// setTargetAtTime ramp from the context's current time.

#include <map>
#include <memory>
#include <string>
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

class BeatFX {
 public:
  explicit BeatFX(Contexto& ctx);
  BeatFX(const BeatFX&) = delete;

  void setType(std::string_view type);  // "echo", "delay", "reverb", "flanger"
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

  std::string type = "echo";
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
  void setEQ(std::string_view band, double v);  // "low", "mid", "high"
  void setColor(double v);
  void setCue(bool on);
  double level() const;  // pre-fader peak, 0..1

  Contexto& ctx;
  int idx;
  std::string xfAssign;  // "a", "b" or "thru"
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
  void setXCurve(std::string_view curve);  // "mix" or "sharp"
  void applyXfader();
  void setMasterLevel(double v);
  void setCueLevel(double v);
  void setCueMix(double v);
  void setMonitor(std::string_view monitor);  // "master", "cue", "split"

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
  std::string monitor = "master";
  double xfader = 0.5;
  std::string xCurve = "mix";
  double masterLevel = 0.8;
};

}  // namespace k7
