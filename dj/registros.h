#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The records the collection, the analysis, the decks and the export share.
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

struct HotCue {
  int hot = 1;  // slot 1..8
  double ms = 0;
  std::string nome;
};

struct CueDeMemoria {
  double ms = 0;
};

// A track file as the collection keeps it: what the key and the browser need, and its bytes read
// only when a track is decoded or exported, so a large collection never holds all its audio.
struct ArquivoDeAudio {
  std::string nome;
  std::uint64_t tamanho = 0;
  std::int64_t ultimaModificacao = 0;  // ms since the epoch
  std::string tipo;                    // media type
  std::function<std::vector<std::uint8_t>()> ler;
};

// The collection's track record.
struct Faixa {
  int id = 0;
  double ordem = 0;
  std::string chave;  // name|size|lastModified
  ArquivoDeAudio file;
  std::string arquivo;
  std::string titulo;
  std::string artista;
  std::string estado = "na fila";
  double bpm = 0;
  double primeiroMs = 0;
  std::optional<Tom> tom;
  double duracao = 0;
  std::vector<HotCue> hotCues;
  std::vector<CueDeMemoria> memoria;
  std::optional<bool> cuesAuto;
  std::optional<Ondas> ondas;
  std::optional<int> energia;
  std::optional<std::string> origem;
};

}  // namespace k7
