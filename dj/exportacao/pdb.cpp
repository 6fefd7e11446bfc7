/*
 * Writes and reads the paged export.pdb. montarPdb takes a DescricaoPdb through linhasDe, which
 * lays out each table's rows back to back, and then through distribuir, which packs each table's
 * rows onto pages in order. A numbering pass then lays out page 0's header and, for each table, an
 * index page followed by its data pages or one blank page, before escreverIndice and escreverDados
 * fill them. Reading goes the other way: lerPdbComo follows each table's page chain from the
 * header's pointers and picks the present rows of every data page through its row index. It hands
 * each row to lerLinha, which keeps the fields the import uses. lerPdb throws at the first damage,
 * while lerPdbParcial records it in problemas and reads on.
 */
#include "dj/exportacao/pdb.h"

#include <algorithm>
#include <stdexcept>

#include "base/ascii.h"
#include "base/paginas_grandes.h"
#include "base/utf8.h"
#include "dj/exportacao/binario.h"

namespace k7 {
namespace {

using bin::Campo;
using bin::le;

// ---- Layouts (all little-endian) ------------------------------------------------------------

// Page 0: the file header, then one pointer per table.
namespace header {
// Written from PAGINA by montarPdb, and read back by lerPdbComo as the page size of the whole
// file.
constexpr Campo PAGE_SIZE = le(0x04, 4);
constexpr Campo NUM_TABLES = le(0x08, 4);
// Set to the first number after every table's empty-candidate page.
constexpr Campo NEXT_UNUSED_PAGE = le(0x0C, 4);
constexpr Campo U10 = le(0x10, 4);
constexpr Campo SEQUENCE = le(0x14, 4);
// Table t's pointer starts at 0x1C + 16·t, so table 2's starts at 0x3C.
constexpr std::size_t TABLE_POINTERS = 0x1C;
constexpr std::size_t POINTER_SIZE = 16;
// One table pointer, relative to its start.
constexpr Campo TYPE = le(0x0, 4);
constexpr Campo EMPTY_CANDIDATE = le(0x4, 4);
constexpr Campo FIRST_PAGE = le(0x8, 4);
// The page at which the reader stops following NEXT_PAGE.
constexpr Campo LAST_PAGE = le(0xC, 4);
}  // namespace header

// The header every page starts with.
namespace page {
constexpr Campo PAGE_INDEX = le(0x04, 4);
constexpr Campo TYPE = le(0x08, 4);
constexpr Campo NEXT_PAGE = le(0x0C, 4);
constexpr Campo SEQUENCE = le(0x10, 4);
// montarPdb puts the row count in both parts; lerPdbComo reads only bits 0 to 12, as the number of
// row offsets to look at.
constexpr Campo ROW_COUNTS = le(0x18, 3);  // bits 0-12 row offsets, bits 13-23 rows
constexpr Campo FLAGS = le(0x1B, 1);
// The index pages' flags 0x64 have this bit and the data pages' 0x24 lack it, which is how the
// reader passes over index pages.
constexpr std::uint32_t FLAG_INDEX = 0x40;  // clear on data pages
// Rows start here, and row offsets are counted from HEAP rather than from the page's start.
constexpr std::size_t HEAP = 0x28;
}  // namespace page

namespace index {
constexpr std::uint32_t FLAGS = 0x64;
constexpr Campo PAGE_INDEX_AGAIN = le(0x28, 4);
constexpr Campo FIRST_DATA_PAGE = le(0x2C, 4);
// FIRST_DATA_PAGE of a table that has no data pages.
constexpr std::uint32_t NO_DATA = 0x03FFFFFF;
constexpr std::size_t ENTRIES = 0x3C;
// 1004 four-byte entries from 0x3C fill the index page up to 0xFEC.
constexpr std::size_t NUM_ENTRIES = 1004;
constexpr std::uint32_t EMPTY_ENTRY = 0x1FFFFFF8;
// The same values on every index page, whatever its table.
void fixedFields(std::span<std::uint8_t> p) {
  bin::gravar(p, {{page::FLAGS, FLAGS},
                  {le(0x20, 2), 0x1FFF},
                  {le(0x22, 2), 0x1FFF},
                  {le(0x24, 2), NUM_ENTRIES},
                  {le(0x30, 4), NO_DATA},
                  {le(0x3A, 2), 0x1FFF}});
}
}  // namespace index

namespace data {
constexpr std::uint32_t FLAGS = 0x24;
constexpr Campo FREE_SIZE = le(0x1C, 2);
constexpr Campo USED_SIZE = le(0x1E, 2);
constexpr Campo NUM_ROWS = le(0x20, 2);
// The row index grows from the page's end: group g of 16 rows ends 36·g bytes before it.
constexpr std::size_t GROUP_SIZE = 36;
constexpr std::size_t ROWS_PER_GROUP = 16;
// Group 0 ends at the page's end, group 1 36 bytes earlier, and so on toward the heap.
constexpr std::size_t groupEnd(std::size_t pageSize, std::size_t g) {
  return pageSize - GROUP_SIZE * g;
}
constexpr Campo presentFlags(std::size_t end) {
  return le(end - 4, 2);
}
constexpr Campo presentFlagsAgain(std::size_t end) {
  return le(end - 2, 2);
}
// Offsets run downward inside a group: row 0 sits at end - 6 and row 15 at end - 36.
constexpr Campo rowOffset(std::size_t end, std::size_t r) {
  return le(end - 6 - 2 * r, 2);
}
}  // namespace data

// Rows; offsets from the row's start.

// Track, artist and album rows share their first field after the subtype: 0x20 times the
// row's place on its page, which only the page builder knows.
constexpr Campo INDEX_SHIFT = le(0x02, 2);

namespace track {
constexpr Campo SUBTYPE = le(0x00, 2);
constexpr Campo BITMASK = le(0x04, 4);
constexpr Campo SAMPLE_RATE = le(0x08, 4);
constexpr Campo FILE_SIZE = le(0x10, 4);
constexpr Campo U18 = le(0x18, 2);
constexpr Campo U1A = le(0x1A, 2);
constexpr Campo ARTWORK_ID = le(0x1C, 4);
constexpr Campo KEY_ID = le(0x20, 4);
constexpr Campo LABEL_ID = le(0x28, 4);
constexpr Campo BITRATE = le(0x30, 4);
constexpr Campo TRACK_NUMBER = le(0x34, 4);
constexpr Campo TEMPO = le(0x38, 4);  // BPM x 100
constexpr Campo GENRE_ID = le(0x3C, 4);
constexpr Campo ALBUM_ID = le(0x40, 4);
constexpr Campo ARTIST_ID = le(0x44, 4);
constexpr Campo ID = le(0x48, 4);
constexpr Campo YEAR = le(0x50, 2);
constexpr Campo SAMPLE_DEPTH = le(0x52, 2);
constexpr Campo DURATION = le(0x54, 2);
constexpr Campo U56 = le(0x56, 2);
constexpr Campo COLOR_ID = le(0x58, 1);
constexpr Campo RATING = le(0x59, 1);
constexpr Campo U5C = le(0x5C, 2);
// 21 two-byte offsets starting at 0x5E end at 0x88, where the fixed part ends and the strings
// begin.
constexpr Campo stringOffset(std::size_t i) {
  return le(0x5E + 2 * i, 2);
}
constexpr std::size_t FIXED_SIZE = 0x88;
constexpr std::size_t NUM_STRINGS = 21;
// The slots lerPdb decodes.
constexpr std::size_t ANALYZE_PATH = 14, COMMENT = 16, TITLE = 17, FILENAME = 19, FILE_PATH = 20;
}  // namespace track

namespace artist {
constexpr Campo SUBTYPE = le(0x00, 2);
constexpr Campo ID = le(0x04, 4);
constexpr Campo U8 = le(0x08, 1);
// Used as the name's offset in every row whose subtype's low byte is not 0x64.
constexpr Campo NAME_NEAR = le(0x09, 1);  // offset of the name, one byte
constexpr Campo NAME_FAR = le(0x0A, 2);  // in rows of subtype 0x64, a two-byte offset
constexpr std::size_t NAME = 0x0A;
// Artist rows shorter than this are padded with zeros by completar.
constexpr std::size_t MIN_SIZE = 28;
constexpr std::uint32_t SUBTYPE_FAR = 0x64;
}  // namespace artist

namespace album {
constexpr Campo SUBTYPE = le(0x00, 2);
constexpr Campo ARTIST_ID = le(0x08, 4);
constexpr Campo ID = le(0x0C, 4);
constexpr Campo U14 = le(0x14, 1);
constexpr Campo NAME_NEAR = le(0x15, 1);
constexpr std::size_t NAME = 0x16;
}  // namespace album

namespace named {  // genres and labels
constexpr Campo ID = le(0, 4);
constexpr std::size_t NAME = 4;
}  // namespace named

namespace key {
constexpr Campo ID = le(0, 4);
constexpr Campo ID_AGAIN = le(4, 4);
constexpr std::size_t NAME = 8;
}  // namespace key

namespace artwork {
constexpr Campo ID = le(0, 4);
constexpr std::size_t PATH = 4;
}  // namespace artwork

namespace color {
constexpr Campo ID = le(4, 1);
constexpr Campo ID_AGAIN = le(5, 2);
constexpr std::size_t NAME = 8;
}  // namespace color

namespace playlist {
constexpr Campo PARENT_ID = le(0, 4);
constexpr Campo SORT_ORDER = le(8, 4);
constexpr Campo ID = le(12, 4);
constexpr Campo IS_FOLDER = le(16, 4);
constexpr std::size_t NAME = 20;
}  // namespace playlist

namespace entry {
constexpr Campo ENTRY_INDEX = le(0, 4);
constexpr Campo TRACK_ID = le(4, 4);
constexpr Campo PLAYLIST_ID = le(8, 4);
constexpr std::size_t SIZE = 12;
}  // namespace entry

namespace column {
constexpr Campo ID = le(0, 2);
constexpr Campo CODE = le(2, 2);
constexpr std::size_t NAME = 4;
}  // namespace column

namespace properties {
constexpr Campo U0 = le(0, 4);
constexpr Campo NUM_TRACKS = le(4, 4);
constexpr std::size_t DATE = 12;
}  // namespace properties

namespace str {
// The first byte tells the form: odd for short ASCII, 0x40 for long ASCII and 0x90 for UTF-16LE.
// The long forms carry a two-byte length at offset 1 that counts the four-byte header too.
constexpr std::uint8_t LONG_ASCII = 0x40;
constexpr std::uint8_t UTF16LE = 0x90;
constexpr Campo LENGTH = le(1, 2);
constexpr std::size_t HEADER = 4;
// A short string's first byte is (length + 1)·2 + 1, so 126 gives 255, the largest that fits in a
// byte; "abc" gives 9.
constexpr std::size_t SHORT_MAX = 126;
// The marks wrapped round column names, which lerStrDS drops again.
constexpr char16_t COLUMN_OPEN = 0xFFFA, COLUMN_CLOSE = 0xFFFB;
}  // namespace str

// ---- Fixed rows --------------------------------------------------------------------------

struct Coluna {
  std::uint16_t id, codigo;
  std::string_view nome;
};
// The column table's rows, written by linhaColuna with each name between the column marks.
constexpr std::array<Coluna, 27> COLUNAS = {{{1, 128, "GENRE"},
                                             {2, 129, "ARTIST"},
                                             {3, 130, "ALBUM"},
                                             {4, 131, "TRACK"},
                                             {5, 133, "BPM"},
                                             {6, 134, "RATING"},
                                             {7, 135, "YEAR"},
                                             {8, 136, "REMIXER"},
                                             {9, 137, "LABEL"},
                                             {10, 138, "ORIGINAL ARTIST"},
                                             {11, 139, "KEY"},
                                             {12, 141, "CUE"},
                                             {13, 142, "COLOR"},
                                             {14, 146, "TIME"},
                                             {15, 147, "BITRATE"},
                                             {16, 148, "FILE NAME"},
                                             {17, 132, "PLAYLIST"},
                                             {18, 152, "HOT CUE BANK"},
                                             {19, 149, "HISTORY"},
                                             {20, 145, "SEARCH"},
                                             {21, 150, "COMMENTS"},
                                             {22, 140, "DATE ADDED"},
                                             {23, 151, "DJ PLAY COUNT"},
                                             {24, 144, "FOLDER"},
                                             {25, 161, "DEFAULT"},
                                             {26, 162, "ALPHABET"},
                                             {27, 170, "MATCHING"}}};

using Oito = std::array<std::uint8_t, 8>;
// The rows of tables 17 and 18, copied byte for byte by linhaFixa; T18 below likewise.
constexpr std::array<Oito, 22> T17 = {
    {{0x01, 0, 0x01, 0, 0x63, 0x01, 0, 0},    {0x05, 0, 0x06, 0, 0x05, 0x01, 0, 0},
     {0x06, 0, 0x07, 0, 0x63, 0x01, 0, 0},    {0x07, 0, 0x08, 0, 0x63, 0x01, 0, 0},
     {0x08, 0, 0x09, 0, 0x63, 0x01, 0, 0},    {0x09, 0, 0x0A, 0, 0x63, 0x01, 0, 0},
     {0x0A, 0, 0x0B, 0, 0x63, 0x01, 0, 0},    {0x0D, 0, 0x0F, 0, 0x63, 0x01, 0, 0},
     {0x0E, 0, 0x13, 0, 0x04, 0x01, 0, 0},    {0x0F, 0, 0x14, 0, 0x06, 0x01, 0, 0},
     {0x10, 0, 0x15, 0, 0x63, 0x01, 0, 0},    {0x12, 0, 0x17, 0, 0x63, 0x01, 0, 0},
     {0x02, 0, 0x02, 0, 0x02, 0x00, 0x01, 0}, {0x03, 0, 0x03, 0, 0x03, 0x00, 0x02, 0},
     {0x04, 0, 0x04, 0, 0x01, 0x00, 0x03, 0}, {0x0B, 0, 0x0C, 0, 0x63, 0x00, 0x04, 0},
     {0x11, 0, 0x05, 0, 0x63, 0x00, 0x05, 0}, {0x13, 0, 0x16, 0, 0x63, 0x00, 0x06, 0},
     {0x14, 0, 0x12, 0, 0x63, 0x00, 0x07, 0}, {0x1B, 0, 0x1A, 0, 0x63, 0x02, 0x08, 0},
     {0x18, 0, 0x11, 0, 0x63, 0x00, 0x09, 0}, {0x16, 0, 0x1B, 0, 0x63, 0x00, 0x0A, 0}}};
constexpr std::array<Oito, 17> T18 = {{{0x01, 0, 0x06, 0, 0x01, 0, 0, 0},
                                       {0x15, 0, 0x07, 0, 0x01, 0, 0, 0},
                                       {0x0E, 0, 0x08, 0, 0x01, 0, 0, 0},
                                       {0x08, 0, 0x09, 0, 0x01, 0, 0, 0},
                                       {0x09, 0, 0x0A, 0, 0x01, 0, 0, 0},
                                       {0x0A, 0, 0x0B, 0, 0x01, 0, 0, 0},
                                       {0x0F, 0, 0x0D, 0, 0x01, 0, 0, 0},
                                       {0x0D, 0, 0x0F, 0, 0x01, 0, 0, 0},
                                       {0x17, 0, 0x10, 0, 0x01, 0, 0, 0},
                                       {0x16, 0, 0x11, 0, 0x01, 0, 0, 0},
                                       {0x19, 0, 0x00, 0, 0x00, 0x01, 0, 0},
                                       {0x1A, 0, 0x01, 0, 0x00, 0x02, 0, 0},
                                       {0x02, 0, 0x02, 0, 0x00, 0x03, 0, 0},
                                       {0x03, 0, 0x03, 0, 0x00, 0x04, 0, 0},
                                       {0x05, 0, 0x04, 0, 0x00, 0x05, 0, 0},
                                       {0x06, 0, 0x05, 0, 0x00, 0x06, 0, 0},
                                       {0x0B, 0, 0x0C, 0, 0x00, 0x07, 0, 0}}};

// The enum's values index arrays of this size, so it must exceed PROPRIEDADES (19).
constexpr std::size_t N_TABELAS = TABELA.size();
// A table's type is also its place in the header's pointer list and in every per-table array,
// since montarPdb writes pointer t with type t. The numbers in between get no rows, so each gets
// an index page and a blank page.
enum Tipo : std::uint32_t {
  FAIXAS = 0,
  GENEROS = 1,
  ARTISTAS = 2,
  ALBUNS = 3,
  SELOS = 4,
  TONS = 5,
  CORES_ = 6,
  PLAYLISTS = 7,
  ITENS = 8,
  CAPAS = 13,
  COLUNAS_ = 16,
  T17_ = 17,
  T18_ = 18,
  PROPRIEDADES = 19
};

// ---- Strings -------------------------------------------------------------------------------

// Longer texts are cut, so that every row, even with all its strings long, fits on a page
// (a track row with seven such strings in UTF-16 stays under 3 800 bytes); no player shows
// more than this of a name anyway.
constexpr std::size_t MAXIMO_DE_CARACTERES = 255;

// Pure ASCII goes in the one-byte short form up to 126 bytes and in the long ASCII form beyond
// that; anything else goes in UTF-16LE. A 200-byte ASCII text gets header 0x40 and length 204.
void anexarStrDS(std::vector<std::uint8_t>& v, std::string_view s) {
  if (soAscii(s)) {
    // The long form's two-byte length bounds what one string can hold.
    s = s.substr(0, std::min<std::size_t>(s.size(), 0xFFFF - str::HEADER));
    if (s.size() <= str::SHORT_MAX) {
      v.push_back(static_cast<std::uint8_t>((s.size() + 1) * 2 + 1));
    } else {
      auto c = bin::anexar(v, str::HEADER);
      c[0] = str::LONG_ASCII;
      bin::gravar(c, str::LENGTH, static_cast<std::uint32_t>(str::HEADER + s.size()));
    }
    bin::anexarTexto(v, s);
    return;
  }
  std::u16string u = bin::utf16(s);
  // Cut to (0xFFFF - 4) / 2 = 32 765 code units, so that the length field can hold header plus
  // text.
  u.resize(std::min<std::size_t>(u.size(), (0xFFFF - str::HEADER) / 2));
  auto c = bin::anexar(v, str::HEADER);
  c[0] = str::UTF16LE;
  bin::gravar(c, str::LENGTH, static_cast<std::uint32_t>(str::HEADER + 2 * u.size()));
  bin::anexarUtf16(v, u, bin::Ordem::LE);
}

// Column names: UTF-16LE with the whole name between the code units 0xFFFA and 0xFFFB.
void anexarStrColuna(std::vector<std::uint8_t>& v, std::string_view nome) {
  // lerStrDS skips both marks, so a column name reads back plain.
  std::u16string u;
  u.push_back(str::COLUMN_OPEN);
  u += bin::utf16(nome);
  u.push_back(str::COLUMN_CLOSE);
  auto c = bin::anexar(v, str::HEADER);
  c[0] = str::UTF16LE;
  bin::gravar(c, str::LENGTH, static_cast<std::uint32_t>(str::HEADER + 2 * u.size()));
  bin::anexarUtf16(v, u, bin::Ordem::LE);
}

// The longest head of a text that takes at most MAXIMO_DE_CARACTERES UTF-16 code units (a
// character outside the basic plane takes two), cut between characters. Broken UTF-8 is
// repaired first: each of its bytes may become a U+FFFD of its own and must be counted so.
std::string cortado(std::string_view entrada) {
  std::string s = utf8Valido(entrada) ? std::string(entrada) : utf8Reparado(entrada);
  std::size_t unidades = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    // A lead byte from 0xF0 starts a four-byte sequence, a character outside the basic plane that
    // takes two UTF-16 units; any other lead byte takes one.
    unidades += c >= 0xF0 ? 2 : 1;
    // The cut falls at a lead byte, so no sequence is split: 254 ASCII letters then a four-byte
    // character reach 256 units at that character, and only the letters are kept.
    if (unidades > MAXIMO_DE_CARACTERES) return s.substr(0, i);
  }
  return s;
}

// ---- Building rows -------------------------------------------------------------------------

// The rows of one table, back to back; rows of tracks, artists and albums carry an index
// shift that the page builder rewrites.
struct Linhas {
  // Every row of the table in order, unpadded; alignment to 4 happens only when rows are placed on
  // a page.
  std::vector<std::uint8_t> bytes;
  // Row i starts at inicio[i] and ends at the next start, or at bytes.size() for the last row.
  std::vector<std::size_t> inicio;
  // Set for tracks, artists and albums, whose INDEX_SHIFT escreverDados rewrites for each page.
  bool comDeslocamento = false;

  std::size_t size() const { return inicio.size(); }
  std::span<const std::uint8_t> linha(std::size_t i) const {
    const std::size_t fim = i + 1 < inicio.size() ? inicio[i + 1] : bytes.size();
    return std::span(bytes).subspan(inicio[i], fim - inicio[i]);
  }
  // Starts a row with `fixo` zeroed bytes; fields are written through atual().
  void nova(std::size_t fixo) {
    inicio.push_back(bytes.size());
    bytes.resize(bytes.size() + fixo);
  }
  // A view from the last row's start to the end. Anything that appends to bytes can move the
  // buffer, so it must be taken again after each append.
  std::span<std::uint8_t> atual() { return std::span(bytes).subspan(inicio.back()); }
  std::size_t tamanhoAtual() const { return bytes.size() - inicio.back(); }
  // Pads the current row with zeros up to `tamanho` bytes.
  void completar(std::size_t tamanho) {
    if (tamanhoAtual() < tamanho) bytes.resize(inicio.back() + tamanho);
  }
};

// The fixed part's constants go into every track unchanged. Then all 21 strings follow in slot
// order, each one's offset taken from the row's length just before it is appended, so slot 0 lands
// at 0x88.
void linhaFaixa(Linhas& t, const FaixaPdb& f) {
  t.nova(track::FIXED_SIZE);
  auto r = t.atual();
  bin::gravar(r, {{track::SUBTYPE, 0x0024},
                  {track::BITMASK, 0x000C0700},
                  {track::U18, 0x4A68},
                  {track::U1A, 0x78F7},
                  {track::U56, 0x0029},
                  {track::U5C, 3}});
  bin::gravar(r, {{track::SAMPLE_RATE, f.sampleRate},
                  {track::FILE_SIZE, static_cast<std::uint32_t>(std::min<std::uint64_t>(f.fileSize, 0xFFFFFFFF))},
                  {track::ARTWORK_ID, f.artworkId},
                  {track::KEY_ID, f.keyId},
                  {track::LABEL_ID, f.labelId},
                  {track::BITRATE, f.bitrate},
                  {track::TRACK_NUMBER, f.trackNumber},
                  {track::TEMPO, bin::arredondado(f.bpm * 100)},
                  {track::GENRE_ID, f.genreId},
                  {track::ALBUM_ID, f.albumId},
                  {track::ARTIST_ID, f.artistId},
                  {track::ID, f.id},
                  {track::YEAR, f.year},
                  {track::SAMPLE_DEPTH, f.sampleDepth},
                  {track::DURATION, bin::arredondado(f.duration, 0xFFFF)},
                  {track::COLOR_ID, f.colorId},
                  {track::RATING, f.rating}});
  // Slots 10, 14 to 17, 19 and 20 carry this track's texts, each cut by cortado; the other slots
  // hold the same text for every track.
  const std::array<std::string, track::NUM_STRINGS> textos = {"",
                                                           "",
                                                           "1",
                                                           "1",
                                                           "1",
                                                           "",
                                                           "",
                                                           "ON",
                                                           "",
                                                           "",
                                                           cortado(f.dateAdded),
                                                           "",
                                                           "",
                                                           "",
                                                           cortado(f.analyzePath),
                                                           cortado(f.analyzeDate),
                                                           cortado(f.comment),
                                                           cortado(f.title),
                                                           "",
                                                           cortado(f.filename),
                                                           cortado(f.filePath)};
  for (std::size_t i = 0; i < textos.size(); ++i) {
    // The offset has to be read before appending, since it is where this string is about to start.
    const auto pos = static_cast<std::uint32_t>(t.tamanhoAtual());
    // atual() is taken again on each pass, because the previous append may have moved the buffer.
    bin::gravar(t.atual(), track::stringOffset(i), pos);
    anexarStrDS(t.bytes, textos[i]);
  }
}

// A short name leaves the row under MIN_SIZE and it gets padded: "A" takes 10 + 2 bytes, followed
// by 16 zeros.
void linhaArtista(Linhas& t, const NomePdb& a) {
  t.nova(artist::NAME);
  bin::gravar(t.atual(), {{artist::SUBTYPE, 0x0060},
                          {artist::ID, a.id},
                          {artist::U8, 0x03},
                          {artist::NAME_NEAR, static_cast<std::uint32_t>(artist::NAME)}});
  anexarStrDS(t.bytes, cortado(a.name));
  t.completar(artist::MIN_SIZE);
}

// An album row ends with its name, with no padding.
void linhaAlbum(Linhas& t, const AlbumPdb& a) {
  t.nova(album::NAME);
  bin::gravar(t.atual(), {{album::SUBTYPE, 0x0080},
                          {album::ARTIST_ID, a.artistId},
                          {album::ID, a.id},
                          {album::U14, 0x03},
                          {album::NAME_NEAR, static_cast<std::uint32_t>(album::NAME)}});
  anexarStrDS(t.bytes, cortado(a.name));
}

void linhaNomeada(Linhas& t, const NomePdb& n) {
  t.nova(named::NAME);
  bin::gravar(t.atual(), named::ID, n.id);
  anexarStrDS(t.bytes, cortado(n.name));
}

void linhaTom(Linhas& t, const NomePdb& n) {
  t.nova(key::NAME);
  // The id is written twice.
  bin::gravar(t.atual(), {{key::ID, n.id}, {key::ID_AGAIN, n.id}});
  anexarStrDS(t.bytes, cortado(n.name));
}

void linhaCapa(Linhas& t, const CapaPdb& c) {
  t.nova(artwork::PATH);
  bin::gravar(t.atual(), artwork::ID, c.id);
  anexarStrDS(t.bytes, cortado(c.path));
}

// Color names are written as given, without cortado.
void linhaCor(Linhas& t, std::uint32_t id, std::string_view nome) {
  t.nova(color::NAME);
  bin::gravar(t.atual(), {{color::ID, id}, {color::ID_AGAIN, id}});
  anexarStrDS(t.bytes, nome);
}

void linhaPlaylist(Linhas& t, const PlaylistPdb& p) {
  t.nova(playlist::NAME);
  bin::gravar(t.atual(), {{playlist::PARENT_ID, p.parentId},
                          {playlist::SORT_ORDER, p.sort},
                          {playlist::ID, p.id},
                          {playlist::IS_FOLDER, p.folder ? 1u : 0u}});
  anexarStrDS(t.bytes, cortado(p.name));
}

void linhaItem(Linhas& t, const ItemPdb& e) {
  t.nova(entry::SIZE);
  bin::gravar(t.atual(), {{entry::ENTRY_INDEX, e.index}, {entry::TRACK_ID, e.trackId}, {entry::PLAYLIST_ID, e.playlistId}});
}

void linhaColuna(Linhas& t, const Coluna& c) {
  t.nova(column::NAME);
  bin::gravar(t.atual(), {{column::ID, c.id}, {column::CODE, c.codigo}});
  anexarStrColuna(t.bytes, c.nome);
}

void linhaFixa(Linhas& t, const Oito& o) {
  // No fixed part: the row is just its eight bytes.
  t.nova(0);
  t.bytes.insert(t.bytes.end(), o.begin(), o.end());
}

void linhaPropriedades(Linhas& t, const DescricaoPdb& d) {
  t.nova(properties::DATE);
  // The track count is written as 1 for an export with no tracks.
  bin::gravar(t.atual(), {{properties::U0, 0x00000280},
                          {properties::NUM_TRACKS, d.tracks.empty() ? 1u : static_cast<std::uint32_t>(d.tracks.size())}});
  anexarStrDS(t.bytes, cortado(d.date));
  // Two fixed bytes sit between the date and the two following texts.
  t.bytes.push_back(0x19);
  t.bytes.push_back(0x1E);
  anexarStrDS(t.bytes, "1000");
  anexarStrDS(t.bytes, cortado(d.deviceName));
}

std::array<Linhas, N_TABELAS> linhasDe(const DescricaoPdb& d) {
  std::array<Linhas, N_TABELAS> t;
  // Only these three tables get an index shift per page.
  t[FAIXAS].comDeslocamento = t[ARTISTAS].comDeslocamento = t[ALBUNS].comDeslocamento = true;
  // Room for typical rows up front, so that large collections are not copied as they grow.
  auto reservar = [&](Tipo tipo, std::size_t linhas, std::size_t bytes) {
    t[tipo].inicio.reserve(linhas);
    t[tipo].bytes.reserve(bytes);
    // reserve comes first, so data() is the new buffer that pedirPaginasGrandes receives.
    pedirPaginasGrandes(t[tipo].bytes.data(), bytes);
  };
  // A track row's bytes at most: its fixed part, each string's header, and two bytes for every
  // byte of its texts (UTF-16 of any UTF-8 takes no more). Growing the buffer instead would copy
  // tens of megabytes into fresh pages at 100 000 tracks.
  std::size_t textos = 0;
  for (const auto& f : d.tracks)
    textos += f.dateAdded.size() + f.analyzePath.size() + f.analyzeDate.size() + f.comment.size() + f.title.size() +
              f.filename.size() + f.filePath.size();
  // 0x88 fixed bytes plus 21 four-byte headers make 220 bytes a track before its texts.
  const std::size_t porFaixa = track::FIXED_SIZE + track::NUM_STRINGS * str::HEADER;
  reservar(FAIXAS, d.tracks.size(), d.tracks.size() * porFaixa + 2 * textos);
  // 40 bytes an artist is a typical size, not a bound; longer names grow the buffer as usual.
  reservar(ARTISTAS, d.artists.size(), d.artists.size() * 40);
  reservar(ITENS, d.entries.size(), d.entries.size() * entry::SIZE);
  // Rows keep the order of the DescricaoPdb vectors, and pages are filled in that same order.
  for (const auto& f : d.tracks) linhaFaixa(t[FAIXAS], f);
  for (const auto& g : d.genres) linhaNomeada(t[GENEROS], g);
  for (const auto& a : d.artists) linhaArtista(t[ARTISTAS], a);
  for (const auto& a : d.albums) linhaAlbum(t[ALBUNS], a);
  for (const auto& s : d.labels) linhaNomeada(t[SELOS], s);
  for (const auto& k : d.keys) linhaTom(t[TONS], k);
  for (const auto& c : d.artwork) linhaCapa(t[CAPAS], c);
  // The color rows come from CORES, with ids 1, 2, and so on by position.
  for (std::size_t i = 0; i < CORES.size(); ++i) linhaCor(t[CORES_], static_cast<std::uint32_t>(i + 1), CORES[i]);
  for (const auto& p : d.playlists) linhaPlaylist(t[PLAYLISTS], p);
  for (const auto& e : d.entries) linhaItem(t[ITENS], e);
  for (const auto& c : COLUNAS) linhaColuna(t[COLUNAS_], c);
  for (const auto& o : T17) linhaFixa(t[T17_], o);
  for (const auto& o : T18) linhaFixa(t[T18_], o);
  // The properties table always holds exactly one row.
  linhaPropriedades(t[PROPRIEDADES], d);
  return t;
}

// ---- Pages ---------------------------------------------------------------------------------

constexpr std::size_t alinhado(std::size_t n) {
  // 13 becomes 16, and 16 stays 16.
  return (n + 3) & ~std::size_t{3};
}

struct PaginaDeDados {
  std::size_t primeira = 0;  // first row
  std::size_t n = 0;
  std::size_t usado = 0;  // heap bytes, rows rounded up to 4
};

// Fills pages in row order; every started group of the row index counts with its full size.
std::vector<PaginaDeDados> distribuir(const Linhas& t) {
  std::vector<PaginaDeDados> paginas;
  PaginaDeDados p;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::size_t l = alinhado(t.linha(i).size());
    // The number of groups the page would need with this row as its (p.n + 1)-th: 16 rows already
    // there make the 17th open a second group, 72 bytes of index.
    const std::size_t grupos = p.n / data::ROWS_PER_GROUP + 1;
    // The check starts with a page's second row, so every page takes at least one row; a table
    // without rows gives no pages.
    if (p.n > 0 && page::HEAP + p.usado + l + data::GROUP_SIZE * grupos > PAGINA) {
      paginas.push_back(p);
      // The new page opens at row i, which is then counted on it.
      p = {i, 0, 0};
    }
    ++p.n;
    p.usado += l;
  }
  if (p.n > 0) paginas.push_back(p);
  return paginas;
}

struct Numeracao {
  // indice is the table's index page, and dados holds its data pages in chain order.
  std::uint32_t indice = 0;
  std::vector<std::uint32_t> dados;
  std::uint32_t vazia = 0;      // the blank page of a table without rows
  std::uint32_t candidata = 0;  // the empty-candidate page
  // The header's LAST_PAGE: the last data page, or the index page itself when there are none.
  std::uint32_t ultima() const { return dados.empty() ? indice : dados.back(); }
};

// An index page points on to the first data page, or to the blank page of an empty table, and
// lists no entries: each of the 1004 holds EMPTY_ENTRY.
void escreverIndice(std::span<std::uint8_t> p, std::uint32_t tipo, const Numeracao& n) {
  const bool temDados = !n.dados.empty();
  bin::gravar(p, {{page::PAGE_INDEX, n.indice},
                  {page::TYPE, tipo},
                  {page::NEXT_PAGE, temDados ? n.dados.front() : n.vazia},
                  {page::SEQUENCE, tipo + 1},
                  {index::PAGE_INDEX_AGAIN, n.indice},
                  {index::FIRST_DATA_PAGE, temDados ? n.dados.front() : index::NO_DATA}});
  index::fixedFields(p);
  for (std::size_t e = 0; e < index::NUM_ENTRIES; ++e)
    bin::gravar(p, le(index::ENTRIES + 4 * e, 4), index::EMPTY_ENTRY);
}

void escreverDados(std::span<std::uint8_t> p, std::uint32_t tipo, std::uint32_t numero, std::uint32_t proxima,
                   const Linhas& t, const PaginaDeDados& pd) {
  const std::size_t n = pd.n;
  // The groups the index actually uses: 20 rows need 2.
  const std::size_t grupos = (n + data::ROWS_PER_GROUP - 1) / data::ROWS_PER_GROUP;
  bin::gravar(p, {{page::PAGE_INDEX, numero},
                  {page::TYPE, tipo},
                  {page::NEXT_PAGE, proxima},
                  {page::SEQUENCE, tipo + 1},
                  {page::ROW_COUNTS, static_cast<std::uint32_t>(n | (n << 13))},
                  {page::FLAGS, data::FLAGS},
                  {data::FREE_SIZE, static_cast<std::uint32_t>(PAGINA - page::HEAP - pd.usado - (2 * n + 4 * grupos))},
                  {data::USED_SIZE, static_cast<std::uint32_t>(pd.usado)},
                  {data::NUM_ROWS, static_cast<std::uint32_t>(n)}});
  std::size_t off = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const auto linha = t.linha(pd.primeira + j);
    // Rows go in back to back from HEAP, each starting on a multiple of 4; off is what the row
    // index records.
    auto destino = p.subspan(page::HEAP + off, linha.size());
    std::copy(linha.begin(), linha.end(), destino.begin());
    // Row j gets 0x20·j, so the fourth row (j = 3) gets 0x60. Only the page's copy changes, so
    // every page counts from 0 again.
    if (t.comDeslocamento) bin::gravar(destino, INDEX_SHIFT, static_cast<std::uint32_t>(0x20 * j));
    // Row j's offset goes in group j / 16 at place j % 16: row 20 lands in group 1, place 4.
    const std::size_t fim = data::groupEnd(PAGINA, j / data::ROWS_PER_GROUP);
    bin::gravar(p, data::rowOffset(fim, j % data::ROWS_PER_GROUP), static_cast<std::uint32_t>(off));
    off += alinhado(linha.size());
  }
  for (std::size_t g = 0; g < grupos; ++g) {
    const std::size_t nesta = std::min(data::ROWS_PER_GROUP, n - g * data::ROWS_PER_GROUP);
    // One bit for each present row: a full group gets 0xFFFF, and the second group of a 20-row
    // page gets 0xF.
    const std::uint32_t bits = nesta == data::ROWS_PER_GROUP ? 0xFFFF : (1u << nesta) - 1;
    const std::size_t fim = data::groupEnd(PAGINA, g);
    bin::gravar(p, {{data::presentFlags(fim), bits}, {data::presentFlagsAgain(fim), bits}});
  }
}

}  // namespace

// One string's encoding alone, exactly as anexarStrDS writes it into rows.
std::vector<std::uint8_t> strDS(std::string_view texto) {
  std::vector<std::uint8_t> v;
  anexarStrDS(v, texto);
  return v;
}

std::vector<std::uint8_t> montarPdb(const DescricaoPdb& d) {
  const auto linhas = linhasDe(d);
  std::array<std::vector<PaginaDeDados>, N_TABELAS> distribuicao;
  for (std::size_t t = 0; t < N_TABELAS; ++t) distribuicao[t] = distribuir(linhas[t]);

  std::array<Numeracao, N_TABELAS> num;
  std::uint32_t proxima = 1;
  // Page 0 is the header. Each table then takes its index page, then its data pages in order, or
  // one blank page when it has none.
  for (std::size_t t = 0; t < N_TABELAS; ++t) {
    num[t].indice = proxima++;
    for (std::size_t i = 0; i < distribuicao[t].size(); ++i) num[t].dados.push_back(proxima++);
    if (distribuicao[t].empty()) num[t].vazia = proxima++;
  }
  // Only the pages numbered so far are written to the file.
  const std::uint32_t paginas = proxima;
  // A table with data gets a fresh number past the file's end as its empty candidate, and an empty
  // table reuses its blank page. With two tables, the first on two data pages and the second
  // empty: header 0, index 1, data 2 and 3, index 4, blank 5. That is six pages in the file,
  // candidates 6 and 5, and NEXT_UNUSED_PAGE 7.
  for (std::size_t t = 0; t < N_TABELAS; ++t) num[t].candidata = num[t].dados.empty() ? num[t].vazia : proxima++;

  const std::size_t bytes = static_cast<std::size_t>(paginas) * PAGINA;
  std::vector<std::uint8_t> arq;
  arq.reserve(bytes);
  pedirPaginasGrandes(arq.data(), bytes);
  // resize fills with zeros, so a blank page, which nothing writes, stays all zeros.
  arq.resize(bytes);
  const std::span<std::uint8_t> tudo(arq);
  auto pag = [&](std::uint32_t n) { return tudo.subspan(n * PAGINA, PAGINA); };

  // The header's SEQUENCE is N_TABELAS + 1, and each page's own SEQUENCE is its type + 1.
  bin::gravar(pag(0), {{header::PAGE_SIZE, PAGINA},
                       {header::NUM_TABLES, N_TABELAS},
                       {header::NEXT_UNUSED_PAGE, proxima},
                       {header::U10, 1},
                       {header::SEQUENCE, N_TABELAS + 1}});
  for (std::uint32_t t = 0; t < N_TABELAS; ++t) {
    auto ptr = pag(0).subspan(header::TABLE_POINTERS + header::POINTER_SIZE * t, header::POINTER_SIZE);
    // Pointer t carries type t, so the tipo the reader sees equals the table's place.
    bin::gravar(ptr, {{header::TYPE, t},
                      {header::EMPTY_CANDIDATE, num[t].candidata},
                      {header::FIRST_PAGE, num[t].indice},
                      {header::LAST_PAGE, num[t].ultima()}});
    escreverIndice(pag(num[t].indice), t, num[t]);
    const auto& ds = num[t].dados;
    for (std::size_t i = 0; i < ds.size(); ++i) {
      // The last data page points on to the table's empty candidate, which lies past the file's
      // end.
      const std::uint32_t seguinte = i + 1 < ds.size() ? ds[i + 1] : num[t].candidata;
      escreverDados(pag(ds[i]), t, ds[i], seguinte, linhas[t], distribuicao[t][i]);
    }
  }
  return arq;
}

// ---- Reading -------------------------------------------------------------------------------

std::string lerStrDS(std::span<const std::uint8_t> b, std::size_t pos) {
  // A position past the span gives an empty text.
  if (pos >= b.size()) return {};
  const std::uint8_t tipo = b[pos];
  if (tipo & 1) {
    // In the short form the length is tipo / 2 - 1 bytes, cut to what the span still holds: 9
    // gives 3.
    const std::size_t n = std::min<std::size_t>(tipo / 2 > 0 ? tipo / 2 - 1 : 0, b.size() - pos - 1);
    const auto* c = reinterpret_cast<const char*>(b.data() + pos + 1);
    return utf8Reparado(std::string_view(c, n));
  }
  const auto s = b.subspan(pos);
  // The stored length includes the four-byte header and is cut to the span; anything under 4 reads
  // as empty.
  const std::size_t total = std::min<std::size_t>(bin::ler(s, str::LENGTH), s.size());
  if (total < str::HEADER) return {};
  if (tipo == str::LONG_ASCII) {
    const auto* c = reinterpret_cast<const char*>(s.data() + str::HEADER);
    return utf8Reparado(std::string_view(c, total - str::HEADER));
  }
  if (tipo == str::UTF16LE) {
    std::u16string u;
    for (std::size_t i = str::HEADER; i + 2 <= total; i += 2) {
      const auto cu = static_cast<char16_t>(bin::ler(s, le(i, 2)));
      // Column marks are dropped, so a column name reads back as its plain text.
      if (cu != str::COLUMN_OPEN && cu != str::COLUMN_CLOSE) u.push_back(cu);
    }
    return bin::utf8(u);
  }
  // Any other even type byte reads as empty.
  return {};
}

namespace {

// Keeps only the fields the import uses and ignores the other tables. Tables kept by id take the
// last row read for each id.
void lerLinha(LeituraPdb& r, std::uint32_t tipo, std::span<const std::uint8_t> l) {
  using bin::ler;
  switch (tipo) {
    case FAIXAS: {
      FaixaLida f;
      f.id = ler(l, track::ID);
      // TEMPO holds bpm × 100, so 12850 reads as 128.5.
      f.bpm = ler(l, track::TEMPO) / 100.0;
      f.keyId = ler(l, track::KEY_ID);
      f.artistId = ler(l, track::ARTIST_ID);
      f.albumId = ler(l, track::ALBUM_ID);
      f.genreId = ler(l, track::GENRE_ID);
      f.artworkId = ler(l, track::ARTWORK_ID);
      f.duration = static_cast<int>(ler(l, track::DURATION));
      f.sampleRate = ler(l, track::SAMPLE_RATE);
      f.fileSize = ler(l, track::FILE_SIZE);
      f.year = static_cast<std::uint16_t>(ler(l, track::YEAR));
      auto texto = [&](std::size_t i) {
        // An offset is used only when bin::cabe accepts its field for this row; otherwise the text
        // is empty.
        return bin::cabe(l, track::stringOffset(i)) ? lerStrDS(l, ler(l, track::stringOffset(i))) : std::string();
      };
      f.title = texto(track::TITLE);
      f.filename = texto(track::FILENAME);
      f.filePath = texto(track::FILE_PATH);
      f.analyzePath = texto(track::ANALYZE_PATH);
      f.comment = texto(track::COMMENT);
      r.faixas.push_back(std::move(f));
      break;
    }
    case ARTISTAS: {
      // rekordbox also writes rows of subtype 0x64, whose name offset takes two bytes.
      const bool longe = (ler(l, artist::SUBTYPE) & 0xFF) == artist::SUBTYPE_FAR;
      const std::size_t pos = longe ? ler(l, artist::NAME_FAR) : ler(l, artist::NAME_NEAR);
      r.artistas[ler(l, artist::ID)] = lerStrDS(l, pos);
      break;
    }
    case TONS:
      r.tons[ler(l, key::ID)] = lerStrDS(l, key::NAME);
      break;
    case GENEROS:
      r.generos[ler(l, named::ID)] = lerStrDS(l, named::NAME);
      break;
    case ALBUNS:
      // Albums whose name-offset field bin::cabe refuses for this row are left out.
      if (bin::cabe(l, album::NAME_NEAR)) r.albuns[ler(l, album::ID)] = lerStrDS(l, ler(l, album::NAME_NEAR));
      break;
    case CAPAS:
      if (bin::cabe(l, artwork::ID)) r.capas[ler(l, artwork::ID)] = lerStrDS(l, artwork::PATH);
      break;
    case PLAYLISTS:
      r.playlists.push_back({ler(l, playlist::ID), lerStrDS(l, playlist::NAME), ler(l, playlist::PARENT_ID),
                             ler(l, playlist::SORT_ORDER), ler(l, playlist::IS_FOLDER) != 0});
      break;
    case ITENS:
      if (bin::cabe(l, entry::PLAYLIST_ID))
        r.itens.push_back({ler(l, entry::ENTRY_INDEX), ler(l, entry::TRACK_ID), ler(l, entry::PLAYLIST_ID)});
      break;
    default:
      break;
  }
}

LeituraPdb lerPdbComo(std::span<const std::uint8_t> arq, bool parcial) {
  // Fewer bytes than the start of the pointers means there is no header at all.
  if (arq.size() < header::TABLE_POINTERS) throw std::runtime_error("export.pdb incompleto: falta o cabeçalho");
  const std::size_t tamanho = bin::ler(arq, header::PAGE_SIZE);
  // A page must at least hold its header and one group of the row index.
  if (tamanho < page::HEAP + data::GROUP_SIZE || tamanho > (1u << 16))
    throw std::runtime_error("export.pdb inválido: tamanho de página " + std::to_string(tamanho));
  const std::size_t tabelas = bin::ler(arq, header::NUM_TABLES);

  LeituraPdb r;
  // A table's pages chain from its first to its last. A valid chain is as long as the file lets
  // it be; one that leaves the file or comes back to a page it has passed is a damaged file, and
  // reading on would either stop short or never stop.
  const std::size_t paginas = arq.size() / tamanho;
  // vistas is shared by all tables, so a page already walked by one table ends the chain of any
  // later table that reaches it.
  std::vector<bool> vistas(paginas);
  for (std::size_t t = 0; t < tabelas; ++t) {
    const std::size_t inicio = header::TABLE_POINTERS + header::POINTER_SIZE * t;
    // A pointer cut off by the file's end: strict reading throws, while partial reading notes how
    // many tables lack one and stops, keeping the tables already read.
    if (inicio + header::POINTER_SIZE > arq.size()) {
      const std::string porque = "export.pdb incompleto: falta o cabeçalho";
      if (!parcial) throw std::runtime_error(porque);
      r.problemas.push_back(porque + " (" + std::to_string(tabelas - t) + " tabelas sem ponteiro).");
      break;
    }
    const auto ptr = arq.subspan(inicio, header::POINTER_SIZE);
    const std::uint32_t tipo = bin::ler(ptr, header::TYPE);
    const std::uint32_t ultima = bin::ler(ptr, header::LAST_PAGE);
    std::uint64_t n = bin::ler(ptr, header::FIRST_PAGE);
    std::size_t linhas = 0;
    std::string quebra;
    while (true) {
      if (n >= paginas) {
        quebra = "passa pela página " + std::to_string(n) + ", fora do arquivo de " + std::to_string(paginas) +
                 " páginas";
        break;
      }
      if (vistas[n]) {
        quebra = "volta à página " + std::to_string(n) + " sem chegar à última";
        break;
      }
      vistas[n] = true;
      const auto p = arq.subspan(static_cast<std::size_t>(n * tamanho), tamanho);
      // Index pages are only passed through, for their NEXT_PAGE.
      if (!(bin::ler(p, page::FLAGS) & page::FLAG_INDEX)) {
        const std::size_t deslocamentos = bin::ler(p, page::ROW_COUNTS) & 0x1FFF;
        for (std::size_t k = 0; k < deslocamentos; ++k) {
          const std::size_t g = k / data::ROWS_PER_GROUP, j = k % data::ROWS_PER_GROUP;
          // A group that would reach into the page header ends the page: a 4096-byte page allows
          // 112 groups.
          if (data::GROUP_SIZE * (g + 1) > tamanho - page::HEAP) break;
          const std::size_t fim = data::groupEnd(tamanho, g);
          // Rows whose bit is clear in the group's first flag word are skipped; the second word is
          // never read.
          if (!(bin::ler(p, data::presentFlags(fim)) >> j & 1)) continue;
          const std::size_t pos = page::HEAP + bin::ler(p, data::rowOffset(fim, j));
          // An offset past the page is skipped. A row is handed over as the rest of the page from
          // its offset.
          if (pos >= tamanho) continue;
          ++linhas;
          lerLinha(r, tipo, p.subspan(pos));
        }
      }
      // The chain ends at the header's last page. A chain that never reaches it ends at a page
      // outside the file or at one seen before.
      if (n == ultima) break;
      n = bin::ler(p, page::NEXT_PAGE);
    }
    // Rows are counted by type even when the chain broke.
    r.tabelas[tipo] += linhas;
    // Strict reading throws with the reason. Partial reading keeps the rows read so far and goes
    // on to the next table.
    if (!quebra.empty()) {
      const std::string porque = "export.pdb danificado: a tabela " + std::to_string(tipo) + " " + quebra;
      if (!parcial) throw std::runtime_error(porque);
      r.problemas.push_back(porque + "; " + std::to_string(linhas) + " linhas lidas antes disso.");
    }
  }
  return r;
}

}  // namespace

// Throws std::runtime_error at the first damage it finds.
LeituraPdb lerPdb(std::span<const std::uint8_t> arq) {
  return lerPdbComo(arq, false);
}

// Reads what it can and lists each damage in problemas. A missing header or an unusable page size
// still throws.
LeituraPdb lerPdbParcial(std::span<const std::uint8_t> arq) {
  return lerPdbComo(arq, true);
}

}  // namespace k7
