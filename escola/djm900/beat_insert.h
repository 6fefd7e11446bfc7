#pragma once
// BEAT FX: the fourteen tempo-synchronised effects as one insert with a motor per family, the
// beat-step tables and the step conversions the panel's buttons use.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/contexto.h"
#include "audio/nos.h"
#include "engine/mixer.h"

namespace k7 {

struct PassoBeat {
  double fracao;
  std::string_view rotulo;
};

inline constexpr std::array<PassoBeat, 12> BEATS{{{1.0 / 16, "1/16"},
                                                  {1.0 / 8, "1/8"},
                                                  {1.0 / 4, "1/4"},
                                                  {1.0 / 2, "1/2"},
                                                  {3.0 / 4, "3/4"},
                                                  {1, "1"},
                                                  {2, "2"},
                                                  {4, "4"},
                                                  {8, "8"},
                                                  {16, "16"},
                                                  {32, "32"},
                                                  {64, "64"}}};

inline constexpr std::array<int, 10> PCT_REVERB{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
inline constexpr std::array<int, 12> PCT_PITCH{-50, -40, -30, -20, -10, 10, 20, 30, 40, 50, 75, 100};

struct EfeitoBeat {
  std::string_view id;
  std::string_view nome;
  int de, ate;               // range of BEATS indexes (beat effects)
  std::span<const int> pct;  // the percent table (percent effects); empty for beat effects
  int ini;                   // initial step index
  std::string_view motor;    // "bfx", "pingpong", "spiral", "trans", "filtro", "phaser", "pitch", "roll"
  bool aditivo;              // adds to the dry signal
  bool rastro;               // leaves a tail after FX OFF
  bool percentual() const { return !pct.empty(); }
};

inline constexpr std::array<EfeitoBeat, 14> EFEITOS_BEAT{{
    {"delay", "DELAY", 0, 9, {}, 5, "bfx", true, true},
    {"echo", "ECHO", 0, 9, {}, 5, "bfx", true, true},
    {"pingpong", "PING PONG", 0, 9, {}, 3, "pingpong", true, true},
    {"spiral", "SPIRAL", 0, 9, {}, 5, "spiral", true, true},
    {"reverb", "REVERB", 0, 0, PCT_REVERB, 4, "bfx", true, true},
    {"trans", "TRANS", 0, 9, {}, 3, "trans", false, false},
    {"filter", "FILTER", 2, 11, {}, 7, "filtro", false, false},
    {"flanger", "FLANGER", 2, 11, {}, 7, "bfx", true, false},
    {"phaser", "PHASER", 2, 11, {}, 7, "phaser", false, false},
    {"pitch", "PITCH", 0, 0, PCT_PITCH, 6, "pitch", false, false},
    {"sliproll", "SLIP ROLL", 0, 9, {}, 3, "roll", false, false},
    {"roll", "ROLL", 0, 9, {}, 3, "roll", false, false},
    {"vinylbrake", "VINYL BRAKE", 0, 9, {}, 5, "pitch", false, false},
    {"helix", "HELIX", 0, 9, {}, 5, "roll", false, false},
}};

inline constexpr std::array<std::string_view, 8> FX_CANAIS{"1", "2", "3", "4", "MIC", "XF-A", "XF-B", "MASTER"};
inline constexpr std::array<std::string_view, 5> BOTOES_BEAT{"1/2", "3/4", "1", "2", "4"};

// nullptr for an unknown id.
const EfeitoBeat* efeitoBeat(std::string_view id);

// The step index of a value for an effect, or none. Percent effects: the value's position in
// the table. Beat effects: the BEATS index whose label equals the text or whose fraction equals
// the number, clamped into the effect's range.
std::optional<int> indicePasso(const EfeitoBeat& e, std::string_view valor);
std::optional<int> indicePasso(const EfeitoBeat& e, double valor);
// The label of a step (index clamped): the percent as text, or the BEATS label.
std::string rotuloPasso(const EfeitoBeat& e, int indice);

struct BandasFx {
  bool low = true, mid = true, hi = true;
};

struct ConfigFx {
  std::string efeito;  // an id of EFEITOS_BEAT
  double T = 0.5;      // effect time in s
  double bpm = 124;
  double beats = 1;        // fraction of a beat
  std::optional<int> pct;  // percent effects
  double nivel = 0.5;      // LEVEL/DEPTH
  bool on = false;         // FX ON and the unit powered
  BandasFx bandas;
  bool reiniciar = false;
};

// The 2049-point curves of the pitch shifter: the ramp half a turn later, folded back into -1..1,
// and the cos² window that is 0 where the ramp wraps and 1 in its middle.
std::vector<float> curvaDobra();
std::vector<float> curvaJanela();

class BeatInsert {
  // Every node built here, removed with the insert; declared first so that it exists before them.
  std::vector<AudioNode*> nos_;

 public:
  // Builds the skeleton and every motor; switches `fx` on and takes its output for the insert
  // (its return into the engine's master is cut). The insert must go before its context: it
  // removes its nodes when it goes.
  BeatInsert(Contexto& ctx, BeatFX& fx);
  BeatInsert(const BeatInsert&) = delete;
  ~BeatInsert();

  // An unknown effect id leaves everything as it is.
  void configurar(const ConfigFx& c);

  Contexto& ctx;
  BeatFX& fx;
  GainNode& in;
  GainNode& out;

  std::string atual;  // empty before the first configuration
  bool ligadoAntes = false;
  double transT = 0;
  double rollT = 0;

  // Skeleton.
  GainNode& seco;
  GainNode& cheio;
  GainNode& ent;
  GainNode& portao;
  struct Banda {
    std::vector<BiquadFilterNode*> filtros;  // in series: lowpass 250 / highpass 250 + lowpass 2500 / highpass 2500
    GainNode* envB;
    GainNode* secoB;
  };
  std::array<Banda, 3> bandas;  // low, mid, hi

  // One pair of gates per motor, in the order of MOTORES.
  static constexpr std::array<std::string_view, 8> MOTORES{"bfx",    "pingpong", "spiral", "trans",
                                                           "filtro", "phaser",   "pitch",  "roll"};
  struct Portas {
    GainNode* gi;
    GainNode* go;
  };
  std::array<Portas, 8> portas;

  // "pingpong"
  DelayNode& ppD1;
  DelayNode& ppD2;
  GainNode& ppFb;
  ChannelMergerNode& ppMerger;
  GainNode& ppW;
  // "spiral"
  DelayNode& spD;
  BiquadFilterNode& spHp;
  GainNode& spFb;
  GainNode& spW;
  // "trans": the gate is replaced on every restart or new time
  GainNode& trVca;
  OscillatorNode* trOsc = nullptr;
  WaveShaperNode* trForma = nullptr;
  GainNode* trGanho = nullptr;
  // "filtro"
  BiquadFilterNode& fiBq;
  GainNode& fiW;
  GainNode& fiDry;
  OscillatorNode& fiLfo;
  GainNode& fiLg;
  // "phaser"
  std::array<BiquadFilterNode*, 4> phAp;
  GainNode& phW;
  GainNode& phDry;
  OscillatorNode& phLfo;
  GainNode& phLg;
  // "pitch". The ramp is one period of an exact sawtooth (0 rising to +1, then -1 rising to 0)
  // looped by a buffer source whose playback rate is its frequency × J: the band-limited
  // oscillator's ramp is only about 0.85 as steep as the ideal one (its peak, with the Gibbs
  // overshoot, is what is normalised to 1), which would shift by 1 + 0.85 (r - 1) instead of r.
  AudioBufferSourceNode& saw;
  GainNode& sinal;
  WaveShaperNode& dobra;
  DelayNode& ptA;
  DelayNode& ptB;
  GainNode& ptModA;
  GainNode& ptModB;
  WaveShaperNode& ptJanA;
  WaveShaperNode& ptJanB;
  GainNode& ptGA;
  GainNode& ptGB;
  GainNode& ptVol;
  GainNode& ptW;
  GainNode& ptDry;
  // "roll"
  GainNode& roRi;
  DelayNode& roD;
  GainNode& roFb;
  GainNode& roLaco;
  GainNode& roThru;

 private:
  // Keeps a node of the insert for the destructor to remove.
  template <class No>
  No& guardar(No& no) {
    nos_.push_back(&no);
    return no;
  }
  // The dry path, the full-band and per-band sends and the gates in front of every motor.
  void ligarEsqueleto();
  // Each motor between its input and output gates.
  void ligarMotores();
  void novoTrans(double T, double n);
  void removerTrans();
  void ajustarPitch(double r);
  void frear(double T);
  void soltarFreio();
  void rolar(double T, double n, bool helix);
  void pararRoll();

  double fimCaptura_ = 0;  // when the slice being recorded is complete
};

}  // namespace k7
