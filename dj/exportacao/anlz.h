#pragma once
// The two analysis files a Pioneer CDJ reads beside export.pdb for every track:
// ANLZ0000.DAT (path, seek index, beat grid, overviews, cues) and ANLZ0000.EXT (path,
// detail waveform, cues in both forms, colour waveforms). Big-endian throughout.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dj/faixa.h"

namespace k7 {

// One track's analysis as the files carry it.
struct DescricaoAnlz {
  std::string caminho;  // the audio file's path on the stick
  double bpm = 0;
  double primeiroMs = 0;
  double duracao = 0;  // seconds
  Ondas ondas;
  std::vector<HotCue> hotCues;
  std::vector<CueDeMemoria> memoria;
  std::optional<std::vector<std::uint32_t>> vbr;  // the seek index, 400 numbers
};

struct Batida {
  int numero = 1;  // within the bar, 1..4
  double bpm = 0;
  double ms = 0;  // unrounded; files round it when written
};

std::vector<std::uint8_t> montarDat(const DescricaoAnlz& d);
std::vector<std::uint8_t> montarExt(const DescricaoAnlz& d);
// A constant-tempo grid over the whole track: beat 1 on primeiroMs and every fourth beat from it,
// the beats before it numbered back (4, 3, 2) to the start; none without a tempo.
std::vector<Batida> gradeFixa(double bpm, double primeiroMs, double duracao);

// What a reader of ours finds in an ANLZ file, for the sections this program writes.
struct LeituraAnlz {
  struct Secao {
    std::string tag;
    std::uint32_t cabecalho = 0;
    std::uint32_t total = 0;
  };
  struct BatidaLida {
    int numero = 0;
    std::uint32_t tempo = 0;  // BPM x 100
    std::uint32_t ms = 0;
  };
  struct Cue {
    std::uint32_t hot = 0;  // 0 a memory cue, 1..8 hot cues A..H
    std::uint32_t ms = 0;
    std::uint32_t anterior = 0, proximo = 0;  // PCPT only
    std::string nome;                         // PCP2 only
    bool loop = false;
    std::uint32_t fimMs = 0;  // a loop's end
    // PCP2 only: the colour rekordbox shows for a hot cue (0 for none), and its palette code.
    std::uint8_t codigoDeCor = 0;
    std::array<std::uint8_t, 3> rgb{};
  };
  std::uint32_t total = 0;  // the length the file header declares
  std::vector<Secao> secoes;
  std::string caminho;
  std::vector<std::uint32_t> vbr;
  std::vector<BatidaLida> batidas;
  std::vector<std::uint8_t> pwav, pwv2, pwv3;
  std::vector<std::uint16_t> pwv5;
  std::vector<std::array<std::uint8_t, 6>> pwv4;
  std::vector<Cue> hotCues, memoria;    // PCOB types 1 and 0
  std::vector<Cue> hotCues2, memoria2;  // PCO2 types 1 and 0
};

// Throws std::runtime_error when the bytes are not an ANLZ file; a section cut short ends
// the reading there.
LeituraAnlz lerAnlz(std::span<const std::uint8_t> arquivo);

}  // namespace k7
