#pragma once
// A small synthetic corpus for measuring the analysis: drum patterns at non-integer tempos with
// varied first-beat offsets, over chord progressions in known keys. Deterministic, so every run
// and every detector sees the same audio.

#include <filesystem>
#include <string>
#include <vector>

namespace k7::corpus {

inline constexpr double TAXA = 44100;

struct Faixa {
  std::string nome;
  double bpm = 0;        // exact tempo
  double primeiroS = 0;  // first beat, within one beat of the start
  int tonica = 0;        // 0 = C
  bool menor = false;
  int padrao = 0;      // 0 four on the floor, 1 sixteenth hats, 2 broken beat
  int progressao = 0;  // which of three progressions of the mode
};

// The corpus: 24 tracks, every key once, tempos spread over 90..175 BPM.
std::vector<Faixa> faixas();

// The track's mono audio: an 8-bar intro of drums, chords from bar 8, a 4-bar break without
// drums at bar 16, then everything to the end.
std::vector<float> sintetizar(const Faixa& f, double segundos);

// 16-bit PCM, as a peer tool reads it; the samples are what a decoder of that file returns.
std::vector<float> quantizar16(const std::vector<float>& x);
void gravarWav(const std::filesystem::path& arquivo, const std::vector<float>& x, int taxa = 44100);

}  // namespace k7::corpus
