#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the analysis finds in a track: its key, its sections and its CDJ waveforms.
namespace k7 {

// A track's key.
struct Tom {
  std::string nome;  // tonic from the sharps-only list, "m" appended for minor ("Am", "F#")
  int tonica = 0;    // pitch class, 0 = C
  bool menor = false;
  std::string camelot;   // "8A"
  double confianca = 0;  // margin of the best key over the second best, 0..1
};

struct Secao {
  double ms = 0;     // start, from the start of the track
  std::string nome;  // "Intro", "Break", "Drop", "Subida" or "Outro"
};

// The largest value of each waveform field, as the CDJ's analysis files keep them; what reads a
// stored waveform refuses anything above.
struct LimitesDeOnda {
  static constexpr std::uint8_t ALTURA = 31;         // detail, prev400 and colour heights
  static constexpr std::uint8_t BRILHO = 7;          // detail and prev400 whiteness
  static constexpr std::uint8_t ALTURA_PREV100 = 15;
  static constexpr std::array<std::uint8_t, 4> COR = {7, 7, 7, 31};
  static constexpr std::array<std::uint8_t, 6> PREV1200 = {7, 31, 31, 31, 31, 31};
};

// The CDJ waveforms; the detail has 150 points per second of audio.
struct Ondas {
  struct Detalhe {
    std::vector<std::uint8_t> h;  // 0..31
    std::vector<std::uint8_t> w;  // 0..7, share of the high band
  } detalhe;
  std::vector<std::array<std::uint8_t, 4>> cor;  // red, green, blue 0..7; height 0..31
  struct Prev400 {
    std::vector<std::uint8_t> h;  // 400 heights 0..31
    std::vector<std::uint8_t> w;  // 400 brightnesses 0..7
  } prev400;
  struct Prev100 {
    std::vector<std::uint8_t> h;  // 100 heights 0..15
  } prev100;
  // Colour overview: brightness 0..7, then low-and-mid, low, mid, high, height 0..31.
  std::optional<std::vector<std::array<std::uint8_t, 6>>> prev1200;
};

}  // namespace k7
