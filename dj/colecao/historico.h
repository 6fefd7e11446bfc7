#pragma once
// What was played: the rule that decides when a track counts as played, and the names of the
// history's playlists. Pure: the session feeds the rule the time and what each channel does.

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace k7 {

enum class LadoDoCrossfader { a, b, thru };

// One mixer channel as the master hears it.
struct CanalNoMaster {
  // Tells one load of a track into the channel's deck from the next; 0 while the deck is empty.
  std::uint64_t carga = 0;
  // The deck plays and the channel carries it (input selected, mixer on).
  bool tocando = false;
  // The channel fader's gain after its curve, 0..1.
  double fader = 0;
  LadoDoCrossfader lado = LadoDoCrossfader::thru;
};

// The crossfader's gains of sides A and B after its curve, 0..1.
struct Crossfader {
  double ganhoA = 1;
  double ganhoB = 1;
};

// A track counts once per load when its channel has been audible on the master for 30 s in a
// row. Audible: playing, and fader times crossfader gain (the crossfader ignored on THRU) at
// least -30 dB, a level a room still hears; anything quieter breaks the run, as does a pause.
class RegraDoHistorico {
 public:
  static constexpr double TEMPO_MS = 30000;
  static constexpr double GANHO_AUDIVEL = 0.0316;  // -30 dB

  // Called on the session's clock with every channel, always in the same order. Returns the
  // indices of the channels whose load has just counted.
  std::vector<std::size_t> avancar(double agoraMs, std::span<const CanalNoMaster> canais, Crossfader x);

  static bool audivel(const CanalNoMaster& c, Crossfader x);

 private:
  struct Corrida {
    std::uint64_t carga = 0;
    bool contou = false;
    bool correndo = false;
    double desde = 0;
  };
  std::vector<Corrida> corridas_;
};

// "AAAA-MM-DD" of the local day holding `quando`: the history playlist it belongs to.
std::string nomeDoDiaDoHistorico(std::time_t quando);

}  // namespace k7
