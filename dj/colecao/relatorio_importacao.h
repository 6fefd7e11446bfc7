#pragma once
// What an import from another DJ program hands the collection (tracks with the grid and cues
// the DJ set there, and a tree of folders and playlists), and what came of it, in one shape
// whatever the source: a collection XML, a CDJ stick, an M3U list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dj/faixa.h"

namespace k7 {

// A track as the source describes it. Its file is referenced where it is; a file that is not
// there becomes a missing record ("arquivo sumiu") that "Localizar..." can relink.
struct FaixaAImportar {
  std::filesystem::path caminho;
  std::uint64_t tamanho = 0;  // the source's size, the identity of a file that is not there
  std::string titulo, artista, album, genero;
  int ano = 0;
  // The tempo set by hand when bpm > 0; with the first downbeat (a bar's first beat), the whole
  // grid, else the analysis places the beats at that tempo.
  double bpm = 0;
  std::optional<double> primeiroMs;
  std::vector<HotCue> hotCues;  // set by hand; slots 1..8
  std::vector<CueDeMemoria> memoria;
  std::optional<Tom> tom;  // taken as a key set by hand
};

// A folder or playlist of the source, in the source's order. `pai` is the index of an earlier
// node (a folder), or -1 for the import's own folder; `faixas` index the package's tracks.
struct NoAImportar {
  std::string nome;
  bool pasta = false;
  int pai = -1;
  std::vector<int> faixas;
};

struct PacoteDeImportacao {
  // The folder made at the root to hold the tree ("rekordbox (2026-12-14)"); empty: the root.
  std::string pasta;
  std::vector<FaixaAImportar> faixas;
  std::vector<NoAImportar> nos;
};

// The end of an import, for the window and the command line's JSON.
struct RelatorioDeImportacao {
  int faixas = 0;  // records made
  // Taken into the collection, in new records and in merged ones.
  int hotCues = 0;
  int cuesDeMemoria = 0;
  int loops = 0;  // hot or memory cues with an end
  int playlists = 0;
  int pastas = 0;
  std::vector<std::string> sumidas;    // files not found (UTF-8), imported as missing
  std::vector<std::string> mescladas;  // files already in the collection, given what they lacked
  struct NaoTomado {
    std::string onde;    // the track or element
    std::string motivo;  // why, in Portuguese
  };
  std::vector<NaoTomado> naoTomados;
};

// {"faixas", "hotCues", "cuesDeMemoria", "loops", "playlists", "pastas", "sumidas": [...],
//  "mescladas": [...], "naoTomados": [{"onde", "motivo"}]}
std::string relatorioEmJson(const RelatorioDeImportacao& r);
// A few lines in Portuguese for the window's message.
std::string resumoDoRelatorio(const RelatorioDeImportacao& r);

}  // namespace k7
