#pragma once
// The whole USB stick of an export, assembled in memory: every track's two analysis files
// and its audio file, then export.pdb, as an ordered list of (path, bytes) in the order they
// are to be written. Paths are relative to the folder chosen as the stick, with "/".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dj/exportacao/pdb.h"
#include "dj/faixa.h"

namespace k7 {

// An audio file left where it is and copied to the stick in blocks at its turn, so an export
// never holds the music in memory. `tamanho` is what the database and the seek index state.
struct OrigemDoAudio {
  std::filesystem::path caminho;
  std::uint64_t tamanho = 0;
  std::string sha256;  // the content's hash when already known (the collection's store); lower-case hex
};

// A collection record with what the export adds to it.
struct FaixaDoPendrive : Faixa {
  std::optional<std::vector<std::uint8_t>> bytes;  // the audio file
  std::optional<OrigemDoAudio> origem;             // or where to copy it from, when there are no bytes
  std::uint32_t sampleRate = 44100;
  std::optional<std::uint32_t> bitrate;
  // The cover as the stick carries it, both JPEGs; none without one. Tracks with the same
  // pictures share one artwork row and one pair of files.
  struct Capa {
    std::vector<std::uint8_t> pequena;  // 80 × 80
    std::vector<std::uint8_t> grande;   // 240 × 240
  };
  std::optional<Capa> capaJpeg;
};

// A folder or a playlist of the stick's tree.
struct NoDoPendrive {
  std::string nome;
  bool pasta = false;
  std::vector<NoDoPendrive> filhos;  // a folder's, in order
  // A playlist's entries in order: positions in the export's list of tracks, each track there
  // once however many entries name it.
  std::vector<std::size_t> faixas;
};

struct OpcoesDoPendrive {
  std::string playlist = "K7 DJ";   // empty also means "K7 DJ"
  std::string data = "2026-01-01";  // export date, "AAAA-MM-DD"
  std::string aparelho = "K7 DJ";
  // The folders and playlists at the stick's root, in order. None: one playlist named
  // `playlist` with every track in order.
  std::optional<std::vector<NoDoPendrive>> arvore;
};

// The playlist rows and entry rows of a tree, as rekordbox numbers them: ids 1, 2, ... depth
// first (a folder before what it holds), sort orders counted among the siblings, entry indices
// from 1 within each playlist; track ids are positions in the export's list plus one. Entries
// naming no track of the `faixas` listed are left out.
void linhasDaArvore(const std::vector<NoDoPendrive>& arvore, std::size_t faixas, std::vector<PlaylistPdb>& playlists,
                    std::vector<ItemPdb>& itens);

// One file of the stick: its bytes, or for audio the file they are copied from.
struct ArquivoDoPendrive {
  std::string caminho;
  std::vector<std::uint8_t> bytes;
  std::optional<OrigemDoAudio> origem;

  std::uint64_t tamanho() const { return origem ? origem->tamanho : bytes.size(); }
};
using MapaDoPendrive = std::vector<ArquivoDoPendrive>;

inline constexpr std::string_view CAMINHO_DO_PDB = "/PIONEER/rekordbox/export.pdb";

// Takes the tracks by value so their audio bytes move into the map instead of being copied.
MapaDoPendrive montarPendrive(std::vector<FaixaDoPendrive> faixas, const OpcoesDoPendrive& opcoes = {});

// A name made safe as one folder name on the stick: no character a FAT file system or a player
// refuses, white space folded, at most 80 characters, and no name FAT refuses ("CON", "Artist.").
std::string limpar(std::string_view nome);
// The same for a file name, whose extension survives the 80-character cut.
std::string limparNomeDeArquivo(std::string_view nome);

// The export's date: today in UTC, "AAAA-MM-DD" (a stick written shortly before midnight west of
// Greenwich carries the next day).
std::string dataDeHojeEmUtc();

// "/PIONEER/Artwork/0000f/an.jpg" for the artwork with id n, f = n / 20 + 1 (the 80 × 80 file;
// the 240 × 240 one has "_m" before the extension).
std::string caminhoDaCapa(std::uint32_t n, bool grande = false);

// "/PIONEER/USBANLZ/Pxxx/nnnnnnnn" for the track with export id n.
std::string pastaDeAnalise(std::uint32_t n);

// The MP3 seek index (400 entries spread over the file), or none for other formats.
std::optional<std::vector<std::uint32_t>> indiceDeBusca(std::string_view arquivo, std::uint64_t tamanho,
                                                        bool temBytes = true);

}  // namespace k7
