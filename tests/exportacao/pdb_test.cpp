/*
 * Tests the export-database writer and reader: the strDS/lerStrDS string forms, the page layout
 * montarPdb produces, and what lerPdb recovers from generated files and from real export fixtures.
 * Layout tests build a description with exportacao, write it with montarPdb and check header,
 * index-page and data-page fields at fixed byte offsets. Round-trip tests feed montarPdb's output
 * straight into lerPdb and compare the fields. Reader tests cut, corrupt or loop the files and
 * accept either a result or a std::runtime_error.
 */
#include "dj/exportacao/pdb.h"
#include "dj/exportacao/montagem_do_pendrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/arquivos_de_teste.h"

namespace k7 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian numbers read straight from the bytes, independently of the writer's layouts.
std::uint32_t u32(const Bytes& b, std::size_t pos) {
  // The top byte is widened to uint32 before shifting because a uint8_t is promoted to int, and
  // shifting a value of 0x80 or more left by 24 would overflow a signed int.
  return b.at(pos) | b.at(pos + 1) << 8 | b.at(pos + 2) << 16 | static_cast<std::uint32_t>(b.at(pos + 3)) << 24;
}
std::uint32_t u16(const Bytes& b, std::size_t pos) {
  return b.at(pos) | b.at(pos + 1) << 8;
}
// Turns a page number into its byte offset, so pag(2) is 2 × PAGINA.
std::size_t pag(std::uint32_t n) {
  return n * PAGINA;
}

Bytes bytes(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}
Bytes mais(Bytes a, std::string_view s) {
  a.insert(a.end(), s.begin(), s.end());
  return a;
}

// One table pointer of the file header: type, empty candidate, first page, last page.
struct Ponteiro {
  std::uint32_t tipo, candidata, primeira, ultima;
};
// The header's pointer array starts at 0x1C with 16 bytes per table, so table 8's pointer sits at
// 0x1C + 128 = 0x9C.
Ponteiro ponteiro(const Bytes& b, std::uint32_t t) {
  const std::size_t o = 0x1C + 16 * t;
  return {u32(b, o), u32(b, o + 4), u32(b, o + 8), u32(b, o + 12)};
}

// A track whose row is 272 bytes long (136 fixed + 136 of strings).
FaixaPdb faixaDe272(std::uint32_t id) {
  // "Faixa %05u" yields 11 characters for any id up to 99999, which keeps the title length, and so
  // the row length, the same for every track.
  char titulo[16];
  std::snprintf(titulo, sizeof titulo, "Faixa %05u", id);
  FaixaPdb f;
  f.id = id;
  f.title = titulo;
  f.artistId = 1;
  f.keyId = 1;
  f.bpm = 128;
  f.duration = 300;
  f.filename = "t.mp3";
  f.filePath = "/Contents/A/t.mp3";
  f.analyzePath = "/PIONEER/USBANLZ/P000/00000001/ANLZ0000.DAT";
  f.dateAdded = f.analyzeDate = "2026-01-01";
  f.comment = "8A - Energia 7";
  return f;
}

// Builds tracks 1..faixas, each with one playlist entry made from its id, plus one artist, one key
// and one playlist. Tests use it where only the track count matters.
DescricaoPdb exportacao(std::uint32_t faixas) {
  DescricaoPdb d;
  for (std::uint32_t i = 1; i <= faixas; ++i) {
    d.tracks.push_back(faixaDe272(i));
    d.entries.push_back({i, i, 1});
  }
  d.artists = {{1, "Artist"}};
  d.keys = {{1, "8A"}};
  d.playlists = {{1, "K7 DJ", 0, 0, false}};
  return d;
}

TEST(StrDS, EscolheAFormaPeloTexto) {
  // 126 is the longest text the one-byte short form takes. 127 characters push it into the long
  // ASCII form.
  const std::string a126(126, 'a'), a127(127, 'a');
  struct Caso {
    std::string texto;
    Bytes esperado;
  };
  // The expected bytes show the rules. The short form's single byte is (length + 1) × 2 + 1: 3 for
  // "", 5 for "1", 7 for "ON", 0xFF for 126 characters. The long forms put the total size, text
  // plus the 4-byte header, in the 16-bit field after the type byte: 127 + 4 = 0x83, and for
  // UTF-16 "é" 2 + 4 = 6.
  const std::vector<Caso> casos = {
      {"", {0x03}},
      {"1", {0x05, '1'}},
      {"ON", {0x07, 'O', 'N'}},
      {a126, mais({0xFF}, a126)},
      {a127, mais({0x40, 0x83, 0x00, 0x00}, a127)},
      {"é", {0x90, 0x06, 0x00, 0x00, 0xE9, 0x00}},
      // One character above 127 makes the whole text UTF-16.
      {"Aé", {0x90, 0x08, 0x00, 0x00, 'A', 0x00, 0xE9, 0x00}},
      // Outside the basic plane: a surrogate pair.
      {"\xF0\x9F\x8E\xB5", {0x90, 0x08, 0x00, 0x00, 0x3C, 0xD8, 0xB5, 0xDF}},
  };
  for (const auto& c : casos) {
    // Long texts are traced by their length so the failure output stays readable.
    SCOPED_TRACE(c.texto.size() > 10 ? std::to_string(c.texto.size()) + " caracteres" : c.texto);
    const Bytes b = strDS(c.texto);
    EXPECT_EQ(b, c.esperado);
    // Each case must also read back to exactly the text it was written from.
    EXPECT_EQ(lerStrDS(b, 0), c.texto);
  }
  // 126 characters plus one header byte make 127 bytes; 127 characters plus the 4-byte long header
  // make 131.
  EXPECT_EQ(strDS(a126).size(), 127u);
  EXPECT_EQ(strDS(a127).size(), 131u);
}

TEST(StrDS, LeituraNuncaPassaDoFimEIgnoraTiposDesconhecidos) {
  // The column form: the wrapping code units are dropped.
  EXPECT_EQ(lerStrDS(bytes({0x90, 0x0A, 0, 0, 0xFA, 0xFF, 'B', 0, 0xFB, 0xFF}), 0), "B");
  // A type byte that none of the three forms use yields an empty string rather than an error.
  EXPECT_EQ(lerStrDS(bytes({0x42, 0x08, 0, 0, 'a', 'b', 'c', 'd'}), 0), "");
  // Declared longer than the buffer: what is there, nothing beyond.
  EXPECT_EQ(lerStrDS(bytes({0x0B, 'a', 'b'}), 0), "ab");
  // The long ASCII header claims 0xFF bytes, but only the two characters actually present come
  // back.
  EXPECT_EQ(lerStrDS(bytes({0x40, 0xFF, 0x00, 0, 'x', 'y'}), 0), "xy");
  // With a declared size past the end, only whole UTF-16 units are decoded; the lone trailing 'y'
  // byte is dropped.
  EXPECT_EQ(lerStrDS(bytes({0x90, 0xFF, 0x00, 0, 'x', 0, 'y'}), 0), "x");
  // A start position equal to the buffer size reads as empty instead of throwing.
  EXPECT_EQ(lerStrDS(bytes({0x05, '1'}), 2), "");
  // Bytes above 127 in an ASCII form are repaired, never passed on as broken UTF-8.
  EXPECT_EQ(lerStrDS(bytes({0x05, 0xE9}), 0), "\xEF\xBF\xBD");
}

TEST(MontarPdb, UmaFaixaOcupa41PaginasComCandidatas41a50) {
  const Bytes b = montarPdb(exportacao(1));
  // 41 pages of 4096 bytes: the header page plus two pages for each of the 20 tables.
  ASSERT_EQ(b.size(), 167936u);
  EXPECT_EQ(u32(b, 0x00), 0u);
  EXPECT_EQ(u32(b, 0x04), 4096u);
  EXPECT_EQ(u32(b, 0x08), 20u);
  // Equals the value the candidate counter reaches below, one past the last candidate page 50.
  EXPECT_EQ(u32(b, 0x0C), 51u);
  EXPECT_EQ(u32(b, 0x10), 1u);
  EXPECT_EQ(u32(b, 0x14), 21u);
  // The tables that get rows even from a one-track export; the rest keep only an empty index page.
  const std::vector<std::uint32_t> comLinhas = {0, 2, 5, 6, 7, 8, 16, 17, 18, 19};
  // Table t's index page is 1 + 2t and its second page 2 + 2t. Candidates 41..50 go, in table
  // order, to the 10 tables with rows.
  std::uint32_t candidata = 41, pagina = 1;
  for (std::uint32_t t = 0; t < 20; ++t) {
    SCOPED_TRACE("tabela " + std::to_string(t));
    const Ponteiro p = ponteiro(b, t);
    EXPECT_EQ(p.tipo, t);
    EXPECT_EQ(p.primeira, pagina);
    const bool temLinhas = std::find(comLinhas.begin(), comLinhas.end(), t) != comLinhas.end();
    // Index page.
    const std::size_t i = pag(p.primeira);
    EXPECT_EQ(u32(b, i + 0x04), p.primeira);
    EXPECT_EQ(u32(b, i + 0x08), t);
    EXPECT_EQ(u32(b, i + 0x0C), pagina + 1);
    EXPECT_EQ(u32(b, i + 0x10), t + 1);
    EXPECT_EQ(b[i + 0x1B], 0x64);
    EXPECT_EQ(u16(b, i + 0x20), 0x1FFFu);
    EXPECT_EQ(u16(b, i + 0x22), 0x1FFFu);
    EXPECT_EQ(u16(b, i + 0x24), 1004u);
    EXPECT_EQ(u32(b, i + 0x28), p.primeira);
    // A table with rows points to its data page here; an empty table has the 0x03FFFFFF marker
    // instead.
    EXPECT_EQ(u32(b, i + 0x2C), temLinhas ? pagina + 1 : 0x03FFFFFFu);
    EXPECT_EQ(u32(b, i + 0x30), 0x03FFFFFFu);
    EXPECT_EQ(u16(b, i + 0x3A), 0x1FFFu);
    EXPECT_EQ(u32(b, i + 0x3C), 0x1FFFFFF8u);
    EXPECT_EQ(u32(b, i + 0xFE8), 0x1FFFFFF8u);
    EXPECT_EQ(u32(b, i + 0xFEC), 0u);
    // For table 0 the pointer reads candidate 41, last page 2, and page 2 links on to 41. For
    // table 1 the candidate is its blank page 4 and last equals first, 3.
    if (temLinhas) {
      EXPECT_EQ(p.candidata, candidata++);
      EXPECT_EQ(p.ultima, pagina + 1);
      const std::size_t d = pag(pagina + 1);
      EXPECT_EQ(u32(b, d + 0x04), pagina + 1);
      EXPECT_EQ(u32(b, d + 0x08), t);
      EXPECT_EQ(u32(b, d + 0x0C), p.candidata);  // the last data page leads to the candidate
      EXPECT_EQ(u32(b, d + 0x10), t + 1);
      EXPECT_EQ(b[d + 0x1B], 0x24);
    } else {
      EXPECT_EQ(p.candidata, pagina + 1);  // its blank page
      EXPECT_EQ(p.ultima, pagina);
      const Bytes vazia(b.begin() + pag(pagina + 1), b.begin() + pag(pagina + 2));
      EXPECT_EQ(vazia, Bytes(PAGINA, 0));
    }
    // Each table takes exactly two consecutive pages in this layout, whether or not it has rows.
    pagina += 2;
  }
  // All ten tables with rows consumed a candidate, leaving the counter at 51.
  EXPECT_EQ(candidata, 51u);
}

TEST(MontarPdb, PaginaDeDadosComCabecalhoEIndiceDeLinhas) {
  const Bytes b = montarPdb(exportacao(1));
  // The colours: 8 rows of 8 + "Pink" etc. (short strings), each rounded up to 4 bytes.
  const std::size_t d = pag(ponteiro(b, 6).ultima);
  // Three bytes holding 8 in their low 13 bits and again 8 in the bits from 13 upward.
  EXPECT_EQ(b[d + 0x18] | b[d + 0x19] << 8 | b[d + 0x1A] << 16, 8 | 8 << 13);
  const std::uint32_t usado = u16(b, d + 0x1E);
  EXPECT_EQ(usado, 7u * 16 + 12);  // 13- to 15-byte rows take 16, "Red" takes 12
  // Free space is the page less the 0x28 header, the 124 used heap bytes and the row index: 2
  // bytes per row and 4 per group of up to 16. That gives 4096 − 40 − 124 − 20 = 3912.
  EXPECT_EQ(u16(b, d + 0x1C), 4096u - 0x28 - usado - (2 * 8 + 4 * 1));
  EXPECT_EQ(u16(b, d + 0x20), 8u);
  // The group's two 16-bit masks come first from the page end; 0x00FF has one bit per row for its
  // 8 rows. Row offsets then run downward from 4090.
  EXPECT_EQ(u16(b, d + 4094), 0x00FFu);
  EXPECT_EQ(u16(b, d + 4092), 0x00FFu);
  EXPECT_EQ(u16(b, d + 4090), 0u);  // row 0 at the heap start
  // Row 1 starts where row 0 ends, rounded up to 4; "Pink" makes a 13-byte row.
  EXPECT_EQ(u16(b, d + 4088), 16u);
  const std::size_t pink = d + 0x28;
  EXPECT_EQ(b[pink + 4], 1);
  EXPECT_EQ(u16(b, pink + 5), 1u);
  EXPECT_EQ(lerStrDS(b, pink + 8), "Pink");

  // The columns: one full group and one of 11 rows.
  const std::size_t c = pag(ponteiro(b, 16).ultima);
  // 27 rows: a full group of 16, whose masks are 0xFFFF, and a second of 11, whose masks 0x07FF
  // set 11 bits.
  EXPECT_EQ(u16(b, c + 0x20), 27u);
  EXPECT_EQ(u16(b, c + 4094), 0xFFFFu);
  EXPECT_EQ(u16(b, c + 4092), 0xFFFFu);
  // The first group fills the last 36 bytes, 4 of masks and 16 × 2 of offsets, so the second
  // group's masks sit just below it.
  EXPECT_EQ(u16(b, c + 4096 - 36 - 2), 0x07FFu);
  EXPECT_EQ(u16(b, c + 4096 - 36 - 4), 0x07FFu);
  const std::size_t genre = c + 0x28;
  EXPECT_EQ(u16(b, genre), 1u);
  EXPECT_EQ(u16(b, genre + 2), 128u);
  const Bytes nome(b.begin() + genre + 4, b.begin() + genre + 22);
  // The UTF-16 column form wraps "GENRE" in 0xFFFA and 0xFFFB, giving 7 units. The size field 0x12
  // = 18 is 7 × 2 + 4.
  EXPECT_EQ(nome, bytes({0x90, 0x12, 0, 0, 0xFA, 0xFF, 'G', 0, 'E', 0, 'N', 0, 'R', 0, 'E', 0, 0xFB, 0xFF}));
  // Row 16 (id 17, "PLAYLIST") is row 0 of the second group.
  const std::size_t r16 = c + 0x28 + u16(b, c + 4096 - 36 - 6);
  EXPECT_EQ(u16(b, r16), 17u);
  EXPECT_EQ(u16(b, r16 + 2), 132u);

  // Tables 17 and 18: their first and last fixed rows.
  const std::size_t t17 = pag(ponteiro(b, 17).ultima), t18 = pag(ponteiro(b, 18).ultima);
  // Table 17 holds 22 fixed 8-byte rows and table 18 holds 17, laid end to end from the heap
  // start. Only the boundary rows are compared byte for byte.
  EXPECT_EQ(Bytes(b.begin() + t17 + 0x28, b.begin() + t17 + 0x30), bytes({1, 0, 1, 0, 0x63, 1, 0, 0}));
  EXPECT_EQ(Bytes(b.begin() + t17 + 0x28 + 21 * 8, b.begin() + t17 + 0x28 + 22 * 8),
            bytes({0x16, 0, 0x1B, 0, 0x63, 0, 0x0A, 0}));
  EXPECT_EQ(u16(b, t17 + 0x20), 22u);
  EXPECT_EQ(Bytes(b.begin() + t18 + 0x28 + 16 * 8, b.begin() + t18 + 0x28 + 17 * 8),
            bytes({0x0B, 0, 0x0C, 0, 0, 7, 0, 0}));
  EXPECT_EQ(u16(b, t18 + 0x20), 17u);
}

TEST(MontarPdb, LinhaDePropriedades) {
  DescricaoPdb d = exportacao(1);
  d.date = "2026-01-01";
  d.deviceName = "K7 DJ";
  const Bytes b = montarPdb(d);
  const std::size_t p = pag(ponteiro(b, 19).ultima) + 0x28;
  // After a fixed prefix come short-form strings: 0x17 for the 10-character date, 0x0B for "1000"
  // and 0x0D for the 5-character device name, by (length + 1) × 2 + 1. The 4-byte count at offset
  // 4 reads 1.
  Bytes esperado = bytes({0x80, 0x02, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x17});
  esperado = mais(esperado, "2026-01-01");
  esperado.insert(esperado.end(), {0x19, 0x1E, 0x0B});
  esperado = mais(esperado, "1000");
  esperado.push_back(0x0D);
  esperado = mais(esperado, "K7 DJ");
  EXPECT_EQ(Bytes(b.begin() + p, b.begin() + p + esperado.size()), esperado);

  // Without tracks the count still reads 1, and the fixed tables are all there.
  const Bytes vazio = montarPdb({});
  // With nothing to export every table still gets its two pages, so the file keeps the 41-page
  // minimum.
  EXPECT_EQ(vazio.size(), 41 * PAGINA);
  EXPECT_EQ(u32(vazio, pag(ponteiro(vazio, 19).ultima) + 0x28 + 4), 1u);
  EXPECT_EQ(ponteiro(vazio, 0).ultima, ponteiro(vazio, 0).primeira);
  // Table 0 has no data page, so its candidate is its blank page 2 and its last page is its index
  // page 1.
  EXPECT_EQ(ponteiro(vazio, 0).candidata, 2u);
  const LeituraPdb l = lerPdb(vazio);
  const std::map<std::uint32_t, std::size_t> contagens = {
      {0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 8},   {7, 0},   {8, 0},   {9, 0},
      {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 27}, {17, 22}, {18, 17}, {19, 1}};
  EXPECT_EQ(l.tabelas, contagens);
}

TEST(MontarPdb, LinhasSeDistribuemPelasPaginas) {
  struct Caso {
    std::uint32_t faixas, paginas, paginasDeFaixas;
  };
  // 14 rows of 272 take 3808 bytes plus 32 of index, inside the 4056-byte heap; 15 rows would not.
  // So 15 tracks add one page and 200 need ceil(200/14) = 15 track pages, 14 more than the base
  // 41: 55.
  for (const Caso c : {Caso{14, 41, 1}, Caso{15, 42, 2}, Caso{200, 55, 15}}) {
    SCOPED_TRACE(std::to_string(c.faixas) + " faixas");
    const Bytes b = montarPdb(exportacao(c.faixas));
    EXPECT_EQ(b.size(), c.paginas * PAGINA);
    const Ponteiro f = ponteiro(b, 0);
    EXPECT_EQ(f.ultima - f.primeira, c.paginasDeFaixas);
    // 14 rows of 272 bytes to a page; the index shift counts the row's place on its page.
    const std::size_t p1 = pag(f.primeira + 1);
    EXPECT_EQ(u16(b, p1 + 0x20), std::min<std::uint32_t>(c.faixas, 14));
    EXPECT_EQ(u16(b, p1 + 0x1E), 272u * std::min<std::uint32_t>(c.faixas, 14));
    // The offset of row 13 sits 13 slots below 4090 and equals 13 × 272, because every row has the
    // same length.
    EXPECT_EQ(u16(b, p1 + 4090 - 2 * 13), 13u * 272);
    EXPECT_EQ(u16(b, p1 + 0x28 + 13 * 272 + 2), 13u * 0x20);
    // The data pages chain in order, the last one to the candidate.
    for (std::uint32_t k = f.primeira + 1; k < f.ultima; ++k) EXPECT_EQ(u32(b, pag(k) + 0x0C), k + 1);
    EXPECT_EQ(u32(b, pag(f.ultima) + 0x0C), f.candidata);
    // All the playlist entries on one page.
    const Ponteiro e = ponteiro(b, 8);
    EXPECT_EQ(e.ultima, e.primeira + 1);
    // The test expects all entries, up to 200, on a single data page, so the entry table's last
    // page is its first data page.
    EXPECT_EQ(u16(b, pag(e.ultima) + 0x20), c.faixas);
    EXPECT_EQ(lerPdb(b).faixas.size(), c.faixas);
  }
}

TEST(MontarPdb, LidoDeVoltaTrazTudoOQueFoiEscrito) {
  DescricaoPdb d;
  FaixaPdb a = faixaDe272(1);
  a.title = "Água de Beber";
  // The tempo is rounded when written, so 127.996 reads back as exactly 128.0. The duration 245.5
  // likewise comes back as 246.
  a.bpm = 127.996;
  a.duration = 245.5;
  a.keyId = 2;
  a.artistId = 3;
  a.sampleRate = 48000;
  a.filename = "Agua.flac";
  a.filePath = "/Contents/Tom Jobim/Agua.flac";
  FaixaPdb b = faixaDe272(2);
  // A 200-character title and a 130-character artist both exceed the 126-character short form,
  // exercising the long ASCII form through a full round trip.
  b.title = std::string(200, 'x');
  b.sampleRate = 44100;
  b.bpm = 0;
  b.duration = 0;
  d.tracks = {a, b};
  d.artists = {{3, "Tom Jobim"}, {4, std::string(130, 'y')}};
  d.keys = {{1, "8A"}, {2, "11B"}};
  d.genres = {{1, "Bossa"}};
  d.labels = {{1, "Selo"}};
  d.albums = {{1, "Álbum", 3}};
  d.playlists = {{1, "Pasta", 0, 0, true}, {2, "Noite de sexta", 1, 1, false}};
  d.entries = {{1, 2, 2}, {2, 1, 2}};

  // Written and read back in one step; every expectation below compares the reader's view with the
  // description above.
  const LeituraPdb l = lerPdb(montarPdb(d));
  ASSERT_EQ(l.faixas.size(), 2u);
  const FaixaLida& f = l.faixas[0];
  EXPECT_EQ(f.id, 1u);
  EXPECT_DOUBLE_EQ(f.bpm, 128.0);
  EXPECT_EQ(f.keyId, 2u);
  EXPECT_EQ(f.artistId, 3u);
  EXPECT_EQ(f.duration, 246);
  EXPECT_EQ(f.sampleRate, 48000u);
  EXPECT_EQ(f.title, "Água de Beber");
  EXPECT_EQ(f.filename, "Agua.flac");
  EXPECT_EQ(f.filePath, "/Contents/Tom Jobim/Agua.flac");
  EXPECT_EQ(f.analyzePath, "/PIONEER/USBANLZ/P000/00000001/ANLZ0000.DAT");
  EXPECT_EQ(f.comment, "8A - Energia 7");
  EXPECT_EQ(l.faixas[1].title, std::string(200, 'x'));
  EXPECT_EQ(l.faixas[1].bpm, 0);
  EXPECT_EQ(l.faixas[1].duration, 0);
  EXPECT_EQ(l.artistas, (std::map<std::uint32_t, std::string>{{3, "Tom Jobim"}, {4, std::string(130, 'y')}}));
  EXPECT_EQ(l.tons, (std::map<std::uint32_t, std::string>{{1, "8A"}, {2, "11B"}}));
  ASSERT_EQ(l.playlists.size(), 2u);
  EXPECT_EQ(l.playlists[1].id, 2u);
  EXPECT_EQ(l.playlists[1].name, "Noite de sexta");
  EXPECT_EQ(l.itens, (std::vector<ItemPdb>{{1, 2, 2}, {2, 1, 2}}));
  // The single genre, label and album each show up as one row in tables 1, 3 and 4.
  EXPECT_EQ(l.tabelas.at(1), 1u);
  EXPECT_EQ(l.tabelas.at(3), 1u);
  EXPECT_EQ(l.tabelas.at(4), 1u);
}

TEST(MontarPdb, TextoEnormeEhCortadoEALinhaCabeNaPagina) {
  // Every long slot at once, in UTF-16: uncut, the row would not fit on a page.
  auto repetido = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  struct Caso {
    std::string texto, lido;
  };
  const std::string nota = "\xF0\x9F\x8E\xB5";  // two UTF-16 code units
  // Writers cut text at 255 UTF-16 units. 1000 "é" become 255. Surrogate pairs are never split, so
  // 127 pairs use 254 units. "a" plus 127 pairs fills exactly 255. The ASCII and invalid-byte
  // cases also stop at 255 characters.
  for (const auto& c : std::vector<Caso>{{repetido("é", 1000), repetido("é", 255)},
                                         {repetido(nota, 1000), repetido(nota, 127)},
                                         {"a" + repetido(nota, 200), "a" + repetido(nota, 127)},
                                         {std::string(5000, 'a'), std::string(255, 'a')},
                                         // Bytes that are not UTF-8 each become one U+FFFD.
                                         {std::string(1000, '\x80'), repetido("\xEF\xBF\xBD", 255)}}) {
    DescricaoPdb d = exportacao(2);
    auto& f = d.tracks[0];
    // All text slots of track 1 get the oversized text at once, so the row only fits on a page if
    // every slot is cut.
    f.title = f.comment = f.filename = f.filePath = f.analyzePath = f.dateAdded = f.analyzeDate = c.texto;
    d.artists[0].name = d.keys[0].name = d.playlists[0].name = c.texto;
    const LeituraPdb l = lerPdb(montarPdb(d));
    ASSERT_EQ(l.faixas.size(), 2u);
    EXPECT_EQ(l.faixas[0].title, c.lido);
    EXPECT_EQ(l.faixas[0].filePath, c.lido);
    EXPECT_EQ(l.faixas[0].comment, c.lido);
    // Track 2 keeps its normal title, showing that the cut row did not spill into its neighbour.
    EXPECT_EQ(l.faixas[1].title, "Faixa 00002");
    EXPECT_EQ(l.artistas.at(1), c.lido);
    EXPECT_EQ(l.playlists.at(0).name, c.lido);
  }
}

TEST(LerPdb, ArquivoCortadoOuEstragadoNaoPassaDoFim) {
  // 20 tracks put track data on pages 2 and 3, with 14 and 6 rows.
  const Bytes b = montarPdb(exportacao(20));
  // Pages 2 and 3 hold 14 and 6 tracks; a cut ends the walk at the first page it spoils.
  struct Corte {
    std::size_t bytes, faixas;
  };
  // 28 bytes hold the full header prefix but no pages, giving 0 tracks. Page 2 must be complete
  // for its 14 tracks, up to 3 × 4096 bytes. Page 3 must be complete for the other 6.
  for (const Corte c : {Corte{28, 0}, Corte{4096, 0}, Corte{3 * 4096 - 1, 0}, Corte{3 * 4096, 14},
                        Corte{4 * 4096 - 100, 14}, Corte{4 * 4096, 20}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(lerPdb(std::span(b).first(c.bytes)).faixas.size(), c.faixas);
  }
  // 27 bytes are one short of the 0x1C header prefix, and the reader throws.
  EXPECT_THROW(lerPdb(std::span(b).first(27)), std::runtime_error);
  Bytes semPagina = b;
  // Clearing bytes 4 and 5 sets the page size to 0, which the reader rejects with an exception.
  semPagina[4] = 0;
  semPagina[5] = 0;
  EXPECT_THROW(lerPdb(semPagina), std::runtime_error);

  // A data page whose chain turns back on itself: the walk stops after 10 000 pages.
  Bytes laco = b;
  const std::uint32_t p = ponteiro(b, 8).ultima;
  // The entry table's only data page now links to itself.
  laco[pag(p) + 0x0C] = static_cast<std::uint8_t>(p);
  // Setting a last page that the looping chain never reaches keeps the walk going until the page
  // cap stops it.
  laco[0x1C + 16 * 8 + 12] = 0xEE;  // a last page the walk never meets
  const LeituraPdb l = lerPdb(laco);
  // A count of 20 × 9999 means the index page is one of the 10 000 pages, leaving 9999 reads of
  // the looping page.
  EXPECT_EQ(l.tabelas.at(8), 20u * 9999);
  EXPECT_EQ(l.faixas.size(), 20u);

  // Offsets and string positions pointing past the page read as nothing, not as a crash.
  Bytes ruim = b;
  const std::size_t f = pag(ponteiro(b, 0).primeira + 1);
  // Row 0's offset becomes 0xFFFF, pointing far past the page.
  ruim[f + 4090] = 0xFF;
  ruim[f + 4091] = 0xFF;
  // One of track row 0's 16-bit string offsets, at 0x5E + 2 × 17, becomes 0x0FFF, past the end of
  // the page.
  ruim[f + 0x28 + 0x5E + 2 * 17] = 0xFF;
  ruim[f + 0x28 + 0x5E + 2 * 17 + 1] = 0x0F;
  EXPECT_NO_THROW(lerPdb(ruim));
}

// Real exports written by rekordbox.
struct ExportReal {
  const char* pasta;
  std::map<std::uint32_t, std::size_t> linhas;  // tables with rows
  std::size_t paginas;
};

// Names the case in test output instead of dumping the struct's bytes.
void PrintTo(const ExportReal& e, std::ostream* os) {
  *os << e.pasta;
}

class ExportsDoRekordbox : public ::testing::TestWithParam<ExportReal> {};

TEST_P(ExportsDoRekordbox, ContagensDeLinhasDeTodasAsTabelas) {
  const auto& c = GetParam();
  // Fixtures are real export files stored under rekordbox/<pasta>; lerFixture throws
  // std::runtime_error when one is missing.
  const Bytes b = teste::lerFixture(std::string("rekordbox/") + c.pasta + "/PIONEER/rekordbox/export.pdb");
  // The expected page count fixes the exact file size, catching a fixture that was replaced or
  // truncated.
  ASSERT_EQ(b.size(), c.paginas * PAGINA);
  const LeituraPdb l = lerPdb(b);
  // The reader reports all 20 tables, empty ones with a count of 0, so a table absent from linhas
  // must read 0.
  ASSERT_EQ(l.tabelas.size(), 20u);
  for (const auto& [tipo, n] : l.tabelas) {
    SCOPED_TRACE("tabela " + std::to_string(tipo));
    EXPECT_EQ(n, c.linhas.count(tipo) ? c.linhas.at(tipo) : 0);
  }
  // Each decoded list must hold exactly as many items as its table has rows.
  EXPECT_EQ(l.faixas.size(), l.tabelas.at(0));
  EXPECT_EQ(l.artistas.size(), l.tabelas.at(2));
  EXPECT_EQ(l.tons.size(), l.tabelas.at(5));
  EXPECT_EQ(l.playlists.size(), l.tabelas.at(7));
  EXPECT_EQ(l.itens.size(), l.tabelas.at(8));
  // Every entry names a track and a playlist that exist.
  std::set<std::uint32_t> faixas, playlists;
  for (const auto& f : l.faixas) faixas.insert(f.id);
  for (const auto& p : l.playlists) playlists.insert(p.id);
  // Dangling references in a real file would show up here as missing ids.
  for (const auto& e : l.itens) {
    EXPECT_TRUE(faixas.count(e.trackId)) << e.trackId;
    EXPECT_TRUE(playlists.count(e.playlistId)) << e.playlistId;
  }
  for (const auto& f : l.faixas) {
    EXPECT_FALSE(f.title.empty()) << f.id;
    // rfind from position 0 is a prefix test: each path must begin with "/Contents/" and end in
    // the track's file name.
    EXPECT_EQ(f.filePath.rfind("/Contents/", 0), 0u) << f.filePath;
    EXPECT_TRUE(f.filePath.ends_with(f.filename)) << f.filePath;
    // An id of 0 means no key or artist is set, so only non-zero ids must resolve.
    if (f.keyId) {
      EXPECT_TRUE(l.tons.count(f.keyId)) << f.keyId;
    }
    if (f.artistId) {
      EXPECT_TRUE(l.artistas.count(f.artistId)) << f.artistId;
    }
  }
}

// Four fixtures: an empty export matching montarPdb({})'s counts, two small ones and a large one
// of 720 pages.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ExportsDoRekordbox,
    ::testing::Values(
        ExportReal{"rekordcrate-empty", {{6, 8}, {16, 27}, {17, 22}, {18, 17}, {19, 1}}, 41},
        ExportReal{"rekordcrate-demo_tracks",
                   {{0, 2}, {2, 1}, {4, 1}, {5, 5}, {6, 8}, {16, 27}, {17, 22}, {18, 17}, {19, 1}},
                   42},
        ExportReal{"pyrekordbox-export",
                   {{0, 6}, {2, 1}, {4, 1}, {5, 1}, {6, 8}, {7, 3}, {8, 4}, {16, 27}, {17, 22}, {18, 17}, {19, 1}},
                   45},
        ExportReal{"rekordcrate-num_rows",
                   {{0, 3886},
                    {1, 315},
                    {2, 2216},
                    {3, 2226},
                    {4, 688},
                    {5, 67},
                    {6, 8},
                    {7, 104},
                    {8, 7440},
                    {11, 1},
                    {12, 73},
                    {13, 2178},
                    {16, 27},
                    {17, 22},
                    {18, 17},
                    {19, 1}},
                   720}),
    [](const auto& info) {
      // Test parameter names may contain only letters, digits and underscores, so the folder's
      // hyphens are replaced.
      std::string n = info.param.pasta;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

TEST(LerPdb, FaixasDosExportsReais) {
  const std::string raiz = "rekordbox/";
  // The two-track fixture is checked field by field against known values, including the analysis
  // path and sample rate.
  const LeituraPdb demo = lerPdb(teste::lerFixture(raiz + "rekordcrate-demo_tracks/PIONEER/rekordbox/export.pdb"));
  ASSERT_EQ(demo.faixas.size(), 2u);
  const FaixaLida& a = demo.faixas[0];
  EXPECT_EQ(a.id, 1u);
  EXPECT_EQ(a.title, "Demo Track 1");
  EXPECT_EQ(a.filename, "Demo Track 1.mp3");
  EXPECT_EQ(a.filePath, "/Contents/Loopmasters/UnknownAlbum/Demo Track 1.mp3");
  EXPECT_EQ(a.analyzePath, "/PIONEER/USBANLZ/P016/0000875E/ANLZ0000.DAT");
  EXPECT_DOUBLE_EQ(a.bpm, 128);
  EXPECT_EQ(a.duration, 172);
  EXPECT_EQ(a.sampleRate, 44100u);
  EXPECT_EQ(demo.artistas.at(a.artistId), "Loopmasters");
  EXPECT_EQ(demo.tons.at(a.keyId), "Fm");
  EXPECT_EQ(demo.faixas[1].title, "Demo Track 2");
  EXPECT_DOUBLE_EQ(demo.faixas[1].bpm, 120);
  EXPECT_EQ(demo.tons.size(), 5u);

  // The order of titles, playlists and entries must match the file's row order, not any sorting by
  // id.
  const LeituraPdb py = lerPdb(teste::lerFixture(raiz + "pyrekordbox-export/PIONEER/rekordbox/export.pdb"));
  std::vector<std::string> titulos, playlists;
  for (const auto& f : py.faixas) titulos.push_back(f.title);
  for (const auto& p : py.playlists) playlists.push_back(p.name);
  EXPECT_EQ(titulos, (std::vector<std::string>{"SIREN", "Demo Track 1", "Demo Track 2", "HORN", "NOISE", "SINEWAVE"}));
  EXPECT_EQ(playlists, (std::vector<std::string>{"Sub Playlist", "Folder", "Playlist 1"}));
  EXPECT_EQ(py.itens, (std::vector<ItemPdb>{{1, 1, 2}, {2, 2, 2}, {1, 1, 3}, {2, 2, 3}}));

  // Non-ASCII names, fractional tempos and artist rows whose name sits at another offset.
  const LeituraPdb grande = lerPdb(teste::lerFixture(raiz + "rekordcrate-num_rows/PIONEER/rekordbox/export.pdb"));
  const auto robo = std::find_if(grande.faixas.begin(), grande.faixas.end(), [](const auto& f) { return f.id == 1; });
  ASSERT_NE(robo, grande.faixas.end());
  EXPECT_EQ(robo->title, "My So Called Robot Life Part 2 (Heads down acid house)");
  EXPECT_EQ(grande.artistas.at(robo->artistId), "Andreas Gehm");
  EXPECT_EQ(grande.tons.at(robo->keyId), "Emin");
  const auto pilulas =
      std::find_if(grande.faixas.begin(), grande.faixas.end(), [](const auto& f) { return f.id == 3; });
  ASSERT_NE(pilulas, grande.faixas.end());
  // A fractional tempo from a real file must come back exact, 124.32.
  EXPECT_DOUBLE_EQ(pilulas->bpm, 124.32);
  EXPECT_EQ(pilulas->filePath, "/Contents/DJ Plant Texture/1ØPILLS003 MASTER MP3s/1ØPILLS003_mastered_04.mp3");
  for (const auto& [id, nome] : grande.artistas) EXPECT_FALSE(nome.empty()) << id;

  // rekordbox's artwork rows, and the track rows pointing at them.
  ASSERT_FALSE(grande.capas.empty());
  EXPECT_EQ(grande.capas.at(1), "/PIONEER/Artwork/00001/a1.jpg");
  EXPECT_EQ(grande.capas.at(20), "/PIONEER/Artwork/00002/a20.jpg");
  // Every artwork row's path must equal the one caminhoDaCapa builds from its id.
  for (const auto& [id, caminho] : grande.capas) EXPECT_EQ(caminho, caminhoDaCapa(id)) << id;
  int comCapa = 0;
  // At least one track must carry an artwork id, and each such id must name a decoded artwork row.
  for (const auto& f : grande.faixas)
    if (f.artworkId != 0) {
      ++comCapa;
      EXPECT_TRUE(grande.capas.contains(f.artworkId)) << f.id;
    }
  EXPECT_GT(comCapa, 0);
  EXPECT_FALSE(grande.albuns.empty());
  for (const auto& f : grande.faixas)
    if (f.albumId != 0) EXPECT_TRUE(grande.albuns.contains(f.albumId)) << f.id;
}

}  // namespace
}  // namespace k7

namespace k7 {
namespace {

// Damaged copies of a real export: every read stays inside the buffer (the sanitizer build
// checks that) and ends with a result or a finished message.
TEST(LerPdb, CopiasEstragadasDeUmExportReal) {
  const Bytes original =
      teste::lerFixture("rekordbox/pyrekordbox-export/PIONEER/rekordbox/export.pdb");
  // A fixed seed makes the 300 damaged copies the same on every run.
  std::mt19937 sorte(7);
  for (int i = 0; i < 300; ++i) {
    Bytes b = original;
    // The header's table pointers and the track pages are where a fault would lead a reader astray.
    for (int k = 0; k < 8; ++k) {
      // About a third of the 8 writes land in the 320 bytes of table pointers, 20 × 16; the rest
      // fall in the two pages after the header.
      const std::size_t pos = sorte() % 3 == 0 ? 0x1C + sorte() % 320 : PAGINA + sorte() % (2 * PAGINA);
      b[pos] = static_cast<std::uint8_t>(sorte());
    }
    // Also trims up to 4999 bytes from the end, so page walks can also hit a cut page.
    b.resize(b.size() - sorte() % 5000);
    // A runtime_error counts as a finished result; any other exception, or a crash, fails the
    // test.
    try {
      const LeituraPdb l = lerPdb(b);
      EXPECT_LE(l.faixas.size(), 10000u * 400);
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace
}  // namespace k7

TEST(Fixtures, UmaFaltandoFalhaComONomeDoArquivo) {
  try {
    // The fixture does not exist, so lerFixture must throw before reaching FAIL.
    k7::teste::lerFixture("rekordbox/nao-existe/PIONEER/rekordbox/export.pdb");
    FAIL() << "uma fixture ausente deveria lançar";
  } catch (const std::runtime_error& e) {
    // The message must include the missing relative path, so a failing run names the absent file.
    EXPECT_NE(std::string(e.what()).find("nao-existe/PIONEER/rekordbox/export.pdb"), std::string::npos) << e.what();
  }
}
