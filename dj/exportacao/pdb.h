#pragma once
// export.pdb, the DeviceSQL database a Pioneer CDJ reads from a USB stick to list and load
// tracks. `montarPdb` writes the whole file in memory, with the fixed rows, constants and
// empty tables the players expect of every export; `lerPdb` reads it back (ours or one
// written by rekordbox) without ever looking past the end of the buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k7 {

inline constexpr std::size_t PAGINA = 4096;

// The 20 tables by type number, in the order they are laid out.
inline constexpr std::array<std::string_view, 20> TABELA = {
    "faixas",          "generos", "artistas", "albuns",
    "selos",           "tons",    "cores",    "playlists",
    "playlist_itens",  "t9",      "t10",      "historico_playlists",
    "historico_itens", "capas",   "t14",      "t15",
    "colunas",         "t17",     "t18",      "propriedades"};

// The fixed colours, ids 1 to 8.
inline constexpr std::array<std::string_view, 8> CORES = {"Pink",  "Red",  "Orange", "Yellow",
                                                          "Green", "Aqua", "Blue",   "Purple"};

struct FaixaPdb {
  std::uint32_t id = 0;
  std::string title;
  std::uint32_t artistId = 0;
  std::uint32_t albumId = 0;
  std::uint32_t genreId = 0;
  std::uint32_t keyId = 0;
  std::uint32_t labelId = 0;
  std::uint32_t artworkId = 0;
  double bpm = 0;
  double duration = 0;  // seconds
  std::uint32_t sampleRate = 44100;
  std::uint32_t bitrate = 0;
  std::uint64_t fileSize = 0;
  std::string filename;
  std::string filePath;
  std::string analyzePath;
  std::string dateAdded;    // "AAAA-MM-DD"
  std::string analyzeDate;  // "AAAA-MM-DD"
  std::string comment;
  std::uint32_t trackNumber = 0;
  std::uint16_t year = 0;
  std::uint16_t sampleDepth = 16;
  std::uint8_t colorId = 0;
  std::uint8_t rating = 0;
};

struct NomePdb {
  std::uint32_t id = 0;
  std::string name;
};

struct AlbumPdb {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t artistId = 0;
};

// A cover picture: its row names the small file; the player finds the large one beside it.
struct CapaPdb {
  std::uint32_t id = 0;
  std::string path;  // "/PIONEER/Artwork/00001/a1.jpg"
};

struct PlaylistPdb {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t parentId = 0;  // 0 = root
  std::uint32_t sort = 0;
  bool folder = false;
};

struct ItemPdb {
  std::uint32_t index = 0;  // from 1
  std::uint32_t trackId = 0;
  std::uint32_t playlistId = 0;
  bool operator==(const ItemPdb&) const = default;
};

// What one export holds, table by table in DeviceSQL's own terms (so in its English, as the
// row records above). Rows are written in the order of the lists.
struct DescricaoPdb {
  std::vector<FaixaPdb> tracks;
  std::vector<NomePdb> artists;
  std::vector<AlbumPdb> albums;
  std::vector<NomePdb> genres;
  std::vector<NomePdb> labels;
  std::vector<NomePdb> keys;
  std::vector<CapaPdb> artwork;
  std::vector<PlaylistPdb> playlists;
  std::vector<ItemPdb> entries;
  std::string date = "2026-01-01";   // export date
  std::string deviceName = "K7 DJ";  // the device that wrote the export
};

std::vector<std::uint8_t> montarPdb(const DescricaoPdb& d);

struct FaixaLida {
  std::uint32_t id = 0;
  double bpm = 0;
  std::uint32_t keyId = 0;
  std::uint32_t artistId = 0;
  std::uint32_t albumId = 0;
  std::uint32_t genreId = 0;
  std::uint32_t artworkId = 0;
  int duration = 0;  // whole seconds
  std::uint32_t sampleRate = 0;
  std::uint32_t fileSize = 0;
  std::uint16_t year = 0;
  std::string title;
  std::string filename;
  std::string filePath;
  std::string analyzePath;
  std::string comment;
};

struct PlaylistLida {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t parentId = 0;  // 0 = root
  std::uint32_t sort = 0;
  bool folder = false;
};

struct LeituraPdb {
  std::map<std::uint32_t, std::size_t> tabelas;  // table type -> rows read
  std::vector<FaixaLida> faixas;
  std::map<std::uint32_t, std::string> artistas;
  std::map<std::uint32_t, std::string> tons;
  std::map<std::uint32_t, std::string> albuns;
  std::map<std::uint32_t, std::string> generos;
  std::map<std::uint32_t, std::string> capas;  // artwork id -> path
  std::vector<PlaylistLida> playlists;  // in file order
  std::vector<ItemPdb> itens;
  // What lerPdbParcial could not read, one finished sentence each; lerPdb throws instead.
  std::vector<std::string> problemas;
};

// Throws std::runtime_error with a finished message when the bytes have no usable file
// header, or when a table's chain of pages leaves the file or turns back on itself.
LeituraPdb lerPdb(std::span<const std::uint8_t> arquivo);
// The same for a file that may be damaged: a table whose chain breaks keeps the rows read
// before the break, the break goes to `problemas`, and the other tables are read on. Throws
// only when the file header itself is unusable.
LeituraPdb lerPdbParcial(std::span<const std::uint8_t> arquivo);

// A DeviceSQL string: short ASCII, long ASCII or UTF-16LE, whichever the text needs.
std::vector<std::uint8_t> strDS(std::string_view texto);
// The text of the string at `pos`; a string of an unknown kind reads as empty.
std::string lerStrDS(std::span<const std::uint8_t> bytes, std::size_t pos);

}  // namespace k7
