#pragma once
// The node kinds of the Web Audio API that the program uses, UI-thread side.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/contexto.h"

namespace k7 {

// The device output. As in the Web Audio API it starts at 2 channels with the speakers
// interpretation; maxChannelCount is the context's channel count (2 or 4), and the routing sets
// 4 channels, discrete, for a controller's sound card.
class AudioDestinationNode : public AudioNode {
 public:
  AudioDestinationNode(Contexto& ctx, int canais);
  int maxChannelCount() const { return maximo_; }

 private:
  void validarCanais(int n, ChannelCountMode, ChannelInterpretation) const override;
  int maximo_;
};

class GainNode : public AudioNode {
 public:
  explicit GainNode(Contexto& ctx);
  AudioParam& gain;
};

enum class BiquadFilterType { lowpass, highpass, bandpass, lowshelf, highshelf, peaking, notch, allpass };

class BiquadFilterNode : public AudioNode {
 public:
  explicit BiquadFilterNode(Contexto& ctx);
  BiquadFilterType type() const { return tipo_; }
  void type(BiquadFilterType t);
  AudioParam& frequency;
  AudioParam& detune;
  AudioParam& Q;
  AudioParam& gain;

 private:
  BiquadFilterType tipo_ = BiquadFilterType::lowpass;
};

// In a cycle the delay is never shorter than one quantum (as the Web Audio API defines; the browser
// instead adds a quantum to every round trip).
class DelayNode : public AudioNode {
 public:
  DelayNode(Contexto& ctx, double maxDelayTime);
  double maxDelayTime() const { return maximo_; }
  AudioParam& delayTime;

 private:
  double maximo_;
};

// Partitioned FFT convolution with zero latency. The response is prepared (normalised,
// partitioned, transformed) on the UI thread when it is set.
class ConvolverNode : public AudioNode {
 public:
  explicit ConvolverNode(Contexto& ctx);
  // One or two channels at the context rate; anything else throws std::invalid_argument.
  void buffer(std::shared_ptr<const AudioBuffer> b);
  const std::shared_ptr<const AudioBuffer>& buffer() const { return buffer_; }
  bool normalize = true;  // read when a buffer is set, as in the Web Audio API

 private:
  void validarCanais(int n, ChannelCountMode m, ChannelInterpretation) const override;
  std::shared_ptr<const AudioBuffer> buffer_;
};

class DynamicsCompressorNode : public AudioNode {
 public:
  explicit DynamicsCompressorNode(Contexto& ctx);
  AudioParam& threshold;
  AudioParam& knee;
  AudioParam& ratio;
  AudioParam& attack;
  AudioParam& release;
  // Gain reduction meter in dB (0 or negative), as of the last quantum rendered.
  float reduction() const;

 private:
  void validarCanais(int n, ChannelCountMode m, ChannelInterpretation) const override;
};

class AnalyserNode : public AudioNode {
 public:
  explicit AnalyserNode(Contexto& ctx);
  int fftSize() const { return fftSize_; }
  // A power of two from 32 to 32768; otherwise std::invalid_argument.
  void fftSize(int n);
  int frequencyBinCount() const { return fftSize_ / 2; }
  // The mono down-mix of the last fftSize frames up to the last quantum rendered; the byte form
  // is floor(128 (1 + x)) clamped to 0..255. Copies min(size, fftSize) values.
  void getFloatTimeDomainData(std::span<float> destino) const;
  void getByteTimeDomainData(std::span<std::uint8_t> destino) const;

 private:
  int fftSize_ = 2048;
};

enum class OscillatorType { sine, square, sawtooth, triangle };

// Band-limited wavetables as the Web Audio API defines them for the built-in types.
class OscillatorNode : public AudioNode {
 public:
  explicit OscillatorNode(Contexto& ctx);
  OscillatorType type() const { return tipo_; }
  void type(OscillatorType t);
  AudioParam& frequency;
  AudioParam& detune;
  // Once each; a second start throws std::logic_error.
  void start(double when = 0);
  void stop(double when = 0);

 private:
  OscillatorType tipo_ = OscillatorType::sine;
  bool iniciado_ = false;
};

// Oversampling "none" only.
class WaveShaperNode : public AudioNode {
 public:
  explicit WaveShaperNode(Contexto& ctx);
  // An empty curve means none (the input passes); a curve of one value is refused as in the API.
  void curve(std::vector<float> c);
  const std::vector<float>& curve() const { return curva_; }

 private:
  std::vector<float> curva_;
};

class ChannelSplitterNode : public AudioNode {
 public:
  ChannelSplitterNode(Contexto& ctx, int saidas);

 private:
  void validarCanais(int n, ChannelCountMode m, ChannelInterpretation i) const override;
};

class ChannelMergerNode : public AudioNode {
 public:
  ChannelMergerNode(Contexto& ctx, int entradas);

 private:
  void validarCanais(int n, ChannelCountMode m, ChannelInterpretation) const override;
};

class AudioBufferSourceNode : public AudioNode {
 public:
  explicit AudioBufferSourceNode(Contexto& ctx);
  // Once with a real buffer, as on the web: a shorter buffer swapped under a playing source would
  // leave its read position past the end.
  void buffer(std::shared_ptr<const AudioBuffer> b);
  const std::shared_ptr<const AudioBuffer>& buffer() const { return buffer_; }
  AudioParam& playbackRate;
  AudioParam& detune;
  bool loop() const { return loop_; }
  void loop(bool l);
  double loopStart() const { return loopStart_; }
  void loopStart(double s);
  double loopEnd() const { return loopEnd_; }
  void loopEnd(double s);
  // Once; offset and duration in seconds of the buffer.
  void start(double when = 0, double offset = 0, std::optional<double> duration = std::nullopt);
  void stop(double when = 0);

 private:
  void enviarLoop();
  std::shared_ptr<const AudioBuffer> buffer_;
  bool bufferDefinido_ = false;
  bool loop_ = false;
  double loopStart_ = 0, loopEnd_ = 0;
  bool iniciado_ = false;
};

}  // namespace k7
