#pragma once
// A synthetic corpus for measuring the analysis: drum patterns at non-integer tempos with varied
// first-beat offsets, pickups and intros, over chord progressions in known keys, plus what has
// no tempo and no key at all. Deterministic, so every run and every detector sees the same audio.

#include <filesystem>
#include <string>
#include <vector>

namespace k7::corpus {

inline constexpr double TAXA = 44100;

enum class Padrao {
  quatro,     // four on the floor, off-beat hats, claps on 2 and 4
  semicolcheias,  // four on the floor, sixteenth hats
  quebrado,   // kick on 1 and the "and" of 2, snare on 2 and 4
  drumAndBass,  // kick on 1 and the "and" of 3, snare on 2 and 4, eighth hats
  meioTempo,  // half-time: kick on 1, snare on 3, eighth hats (dubstep)
};

enum class Conteudo { musica, silencio, ruidoBranco };

struct Faixa {
  std::string nome;
  double bpm = 0;        // exact tempo
  double primeiroS = 0;  // the earliest beat, within one beat of the start
  int anacruse = 0;      // pickup beats before the first downbeat, 0..3
  int tonica = 0;        // 0 = C
  bool menor = false;
  Padrao padrao = Padrao::quatro;
  int progressao = 0;    // 0..2 plain progressions of the mode; 3 leans on the relative key
                         // (major) or holds the bass on the tonic (minor)
  bool introSemBumbo = false;  // the first 8 bars have hats and claps only
  double swing = 0;            // share of a sixteenth the off-beat hats are late
  double ganho = 1;            // master: below 1 quieter, above 1 driven into a limiter
  Conteudo conteudo = Conteudo::musica;

  double primeiroTempoS() const { return primeiroS + anacruse * 60 / bpm; }
  bool temTempo() const { return conteudo == Conteudo::musica; }
};

// The corpus: the first 24 tracks every key once at 90..175 BPM; then drum and bass, half time,
// broken beats and swing, pickups, intros without a kick, downbeats at 0, progressions that lean
// on the relative key, quiet and loud masters; silence and white noise last.
std::vector<Faixa> faixas();

// The track's mono audio: any pickup beats, an 8-bar intro of drums, chords from bar 8, a 4-bar
// break without drums at bar 16, then everything to the end.
std::vector<float> sintetizar(const Faixa& f, double segundos);

// 16-bit PCM, as a peer tool reads it; the samples are what a decoder of that file returns.
std::vector<float> quantizar16(const std::vector<float>& x);
void gravarWav(const std::filesystem::path& arquivo, const std::vector<float>& x, int taxa = 44100);

}  // namespace k7::corpus
