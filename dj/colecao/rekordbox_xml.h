#pragma once
// The collection XML of rekordbox ("DJ_PLAYLISTS"), the format many DJ programs read and write:
// read into an import package (dj/colecao/relatorio_importacao.h) and written from the collection.
//
// Read: COLLECTION/TRACK (Location as a file URI, tags, AverageBpm, the first TEMPO as the grid,
// POSITION_MARK hot cues Num 0..7, memory cues Num -1, loops with End) and PLAYLISTS/NODE
// (folders Type 0, playlists Type 1 with entries by TrackID, KeyType 0, or Location, KeyType 1).
// A file that is broken, larger than MAIOR_XML, nested deeper than any collection is, or carrying
// a DOCTYPE (the door to entity expansion) is refused whole with ErroDeXml.
//
// Written: every track (or those of the chosen playlists) with TEMPO from the grid (the first
// downbeat as Battito 1), hot and memory cues and loops as POSITION_MARK, the tree as NODEs.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dj/colecao/relatorio_importacao.h"

namespace k7 {

class Biblioteca;

struct ErroDeXml : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t MAIOR_XML = 512ull << 20;

struct OpcoesDoXml {
  std::string pasta;        // the folder made for the tree ("rekordbox (AAAA-MM-DD)")
  bool usarTons = false;    // "Usar os tons do XML": Tonality as a key set by hand
};

struct XmlLido {
  PacoteDeImportacao pacote;
  // What the file holds that the collection does not take, and why (variable grids, comments,
  // ratings, entries of unknown tracks...).
  std::vector<RelatorioDeImportacao::NaoTomado> naoTomados;
};

XmlLido lerXmlDoRekordbox(std::string_view texto, const OpcoesDoXml& opcoes);
// The file, refused before it is read when larger than MAIOR_XML.
XmlLido lerArquivoXmlDoRekordbox(const std::filesystem::path& arquivo, const OpcoesDoXml& opcoes);

// A path from a Location ("file://localhost/C:/M%C3%BAsica/x.mp3"); empty when it is no file URI.
std::filesystem::path caminhoDaLocation(std::string_view location);
// The Location rekordbox writes for a path.
std::string locationDoCaminho(const std::filesystem::path& caminho);
// A key name rekordbox writes ("Am", "F#", "Dbm", "Cmaj", or a Camelot code "8A").
std::optional<Tom> tomDoNome(std::string_view nome);

// The collection as XML: `nos` empty, every track and the whole tree; else the tracks under the
// chosen folders and playlists, with them as the tree.
std::string xmlDaColecao(const Biblioteca& b, const std::vector<std::int64_t>& nos);
// The same written atomically (the old file stays whole until the new one is). Throws
// std::runtime_error with the system's words.
void gravarXmlDaColecao(const std::filesystem::path& saida, const Biblioteca& b, const std::vector<std::int64_t>& nos);

}  // namespace k7
