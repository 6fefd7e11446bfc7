#pragma once
// Nodes made with their starting settings, for graphs built in a constructor's initialiser list.
// A starting value goes in through param.value(v), as the intrinsic value at currentTime, so a
// graph built with these renders sample for sample what one built node by node does.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "audio/contexto.h"
#include "audio/nos.h"

namespace k7 {

inline GainNode& ganho(Contexto& ctx, double v) {
  auto& g = ctx.createGain();
  g.gain.value(static_cast<float>(v));
  return g;
}

inline BiquadFilterNode& filtro(Contexto& ctx, BiquadFilterType tipo, double freq, double q) {
  auto& f = ctx.createBiquadFilter();
  f.type(tipo);
  f.frequency.value(static_cast<float>(freq));
  f.Q.value(static_cast<float>(q));
  return f;
}

// A line holding up to `maximo` seconds, set to `atraso`.
inline DelayNode& linha(Contexto& ctx, double maximo, double atraso) {
  auto& d = ctx.createDelay(maximo);
  d.delayTime.value(static_cast<float>(atraso));
  return d;
}

inline ConvolverNode& convolver(Contexto& ctx, std::shared_ptr<const AudioBuffer> ir) {
  auto& c = ctx.createConvolver();
  c.buffer(std::move(ir));
  return c;
}

inline AnalyserNode& analisador(Contexto& ctx, int fft) {
  auto& a = ctx.createAnalyser();
  a.fftSize(fft);
  return a;
}

// Not started: the caller decides when it runs.
inline OscillatorNode& oscilador(Contexto& ctx, OscillatorType tipo, double freq) {
  auto& o = ctx.createOscillator();
  o.type(tipo);
  o.frequency.value(static_cast<float>(freq));
  return o;
}

inline WaveShaperNode& formador(Contexto& ctx, std::vector<float> curva) {
  auto& w = ctx.createWaveShaper();
  w.curve(std::move(curva));
  return w;
}

// Not started either.
inline AudioBufferSourceNode& fonteEmLaco(Contexto& ctx, std::shared_ptr<const AudioBuffer> b) {
  auto& s = ctx.createBufferSource();
  s.buffer(std::move(b));
  s.loop(true);
  return s;
}

// A silent buffer of `canais` channels holding floor(rate × seconds) frames, for the impulse
// responses and noise the graphs compute once.
inline std::shared_ptr<AudioBuffer> bufferDeSegundos(Contexto& ctx, int canais, double segundos) {
  auto b = std::make_shared<AudioBuffer>();
  b->sampleRate = ctx.sampleRate();
  const auto n = static_cast<std::size_t>(std::floor(ctx.sampleRate() * std::max(0.0, segundos)));
  b->canais.assign(static_cast<std::size_t>(canais), std::vector<float>(n));
  return b;
}

}  // namespace k7
