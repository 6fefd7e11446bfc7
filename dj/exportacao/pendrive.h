#pragma once
// The whole USB stick of an export, assembled in memory: every track's two analysis files
// and its audio file, then export.pdb, as an ordered list of (path, bytes) in the order they
// are to be written. Paths are relative to the folder chosen as the stick, with "/".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dj/faixa.h"

namespace k7 {

// A collection record with what the export adds to it.
struct FaixaDoPendrive : Faixa {
  std::optional<std::vector<std::uint8_t>> bytes;  // the audio file
  std::string genero;
  std::uint32_t sampleRate = 44100;
  std::optional<std::string> album;
  std::optional<std::uint32_t> bitrate;
};

struct OpcoesDoPendrive {
  std::string playlist = "K7 DJ";   // empty also means "K7 DJ"
  std::string data = "2026-01-01";  // export date, "AAAA-MM-DD"
  std::string aparelho = "K7 DJ";
};

struct ArquivoDoPendrive {
  std::string caminho;
  std::vector<std::uint8_t> bytes;
};
using MapaDoPendrive = std::vector<ArquivoDoPendrive>;

inline constexpr std::string_view CAMINHO_DO_PDB = "/PIONEER/rekordbox/export.pdb";

// Takes the tracks by value so their audio bytes move into the map instead of being copied.
MapaDoPendrive montarPendrive(std::vector<FaixaDoPendrive> faixas, const OpcoesDoPendrive& opcoes = {});

// A name made safe as one folder or file name on the stick.
std::string limpar(std::string_view nome);

// "/PIONEER/USBANLZ/Pxxx/nnnnnnnn" for the track with export id n.
std::string pastaDeAnalise(std::uint32_t n);

// The MP3 seek index (400 entries spread over the file), or none for other formats.
std::optional<std::vector<std::uint32_t>> indiceDeBusca(std::string_view arquivo, std::uint64_t tamanho,
                                                        bool temBytes = true);

}  // namespace k7
