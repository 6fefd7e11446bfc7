#pragma once
// SOUND COLOR FX: the per-channel unit between the EQ and the engine's colour filters, and the
// buffers and curves the panel makes once and shares among its four channels.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/contexto.h"
#include "audio/nos.h"

namespace k7 {

struct EfeitoCor {
  std::string_view id;
  std::string_view nome;
};

inline constexpr std::array<EfeitoCor, 6> EFEITOS_COR{{{"space", "SPACE"},
                                                       {"dubecho", "DUB ECHO"},
                                                       {"sweep", "SWEEP"},
                                                       {"noise", "NOISE"},
                                                       {"crush", "CRUSH"},
                                                       {"filter", "FILTER"}}};

// Echo-room impulse response: two channels, floor(rate × seconds) frames.
std::shared_ptr<const AudioBuffer> salaDeEco(Contexto& ctx, double segundos);
// One channel of uniform noise in -1..1.
std::shared_ptr<const AudioBuffer> ruidoBranco(Contexto& ctx, double segundos);
// 4096-point quantiser curve with `niveis` steps over -1..1.
std::vector<float> curvaCrush(int niveis);

class CorCanal {
 public:
  CorCanal(Contexto& ctx, std::shared_ptr<const AudioBuffer> sala, std::shared_ptr<const AudioBuffer> ruido);
  CorCanal(const CorCanal&) = delete;

  // tipo: an id of EFEITOS_COR, or empty for none; v: the channel's COLOR knob; p: PARAMETER;
  // bpm: the panel's effect tempo.
  void aplicar(std::string_view tipo, double v, double p, double bpm);

  Contexto& ctx;
  GainNode& in;
  GainNode& out;
  GainNode& dry;
  GainNode& spIn;
  ConvolverNode& conv;
  BiquadFilterNode& spF;
  GainNode& spOut;
  GainNode& dbIn;
  DelayNode& dbD;
  BiquadFilterNode& dbF;
  GainNode& dbFb;
  BiquadFilterNode& swF;
  GainNode& swOut;
  AudioBufferSourceNode& nz;
  BiquadFilterNode& nzF;
  GainNode& nzOut;
  GainNode& crPre;
  WaveShaperNode& crSh;
  GainNode& crPost;
  BiquadFilterNode& crF;
  GainNode& crOut;
};

}  // namespace k7
