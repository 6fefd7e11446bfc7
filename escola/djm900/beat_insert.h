#pragma once
// BEAT FX: the fourteen tempo-synchronised effects as one insert with a motor per family, the
// beat-step tables and the step conversions the panel's buttons use.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

class BeatInsert {
 public:
  // Builds the skeleton and every motor; switches `fx` on.
  BeatInsert(Contexto& ctx, BeatFX& fx);
  BeatInsert(const BeatInsert&) = delete;
  ~BeatInsert();

  void configurar(const ConfigFx& c);

  Contexto& ctx;
  BeatFX& fx;
  GainNode& in;
  GainNode& out;

  std::string atual;  // empty before the first configuration
  bool ligadoAntes = false;
  double transT = 0;
  double rollT = 0;

  // The implementation adds the skeleton's and the motors' nodes below.
};

}  // namespace k7
