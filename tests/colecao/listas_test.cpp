// The three list forms read back as another program would read them.

#include "dj/colecao/listas.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace k7;

namespace {

// RFC 4180 records (quoted fields with doubled quotes, CRLF between records).
std::vector<std::vector<std::string>> lerCsv(std::string_view s) {
  // Starts with one row holding one empty field, and each comma or CRLF opens the next field or
  // row. Any byte outside quotes other than those fails the test, so every non-empty field the
  // writer emits must be quoted. For example, "a","b" CRLF parses to [["a","b"]].
  std::vector<std::vector<std::string>> linhas(1, std::vector<std::string>(1));
  bool aspas = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    auto& campo = linhas.back().back();
    if (aspas) {
      // Inside quotes, a doubled quote adds one quote and skips the second; a single quote closes
      // the field.
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        campo += '"';
        ++i;
      } else if (c == '"') {
        aspas = false;
      } else {
        campo += c;
      }
    } else if (c == '"') {
      aspas = true;
    } else if (c == ',') {
      linhas.back().emplace_back();
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      linhas.emplace_back(1);
    } else {
      ADD_FAILURE() << "byte outside quotes: " << c;
    }
  }
  // A record ending in CRLF leaves an empty last row, which is dropped here.
  if (linhas.back().size() == 1 && linhas.back()[0].empty()) linhas.pop_back();
  return linhas;
}

std::vector<std::string> linhasDe(const std::string& s) {
  std::vector<std::string> r;
  std::istringstream in(s);
  // getline splits on newline and yields no empty entry after a final newline, so a trailing
  // newline from the writer does not change the count.
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

struct Nome {
  std::string artista, titulo, esperadoNaLinha;
};

// The expected line drops the artist and its separator when the artist is empty, and turns a
// newline inside a name into a space.
const std::vector<Nome> NOMES = {
    {"Daft Punk", "One More Time", "Daft Punk - One More Time"},
    {"Earth, Wind & Fire", "September", "Earth, Wind & Fire - September"},
    {"The \"Real\" Band", "Say \"Hi\", \"Bye\"", "The \"Real\" Band - Say \"Hi\", \"Bye\""},
    {"Tom Zé", "Ação, Reação — Coração", "Tom Zé - Ação, Reação — Coração"},
    {"", "Faixa sem artista", "Faixa sem artista"},
    {"-M-", "=SOMA(1;2)", "-M- - =SOMA(1;2)"},
    {"Linha\nQuebrada", "Título", "Linha Quebrada - Título"},
};

// Durations are 180.6 + i, so the M3U8 rounds them to 181 + i. Index 4 has bpm 0 and no key,
// standing for a track not analysed. The others get 120 + 0.25·i bpm.
std::vector<ItemDeLista> itens() {
  std::vector<ItemDeLista> r;
  for (std::size_t i = 0; i < NOMES.size(); ++i) {
    ItemDeLista it;
    it.artista = NOMES[i].artista;
    it.titulo = NOMES[i].titulo;
    it.duracao = 180.6 + static_cast<double>(i);
    it.arquivo = std::filesystem::path("/home/dj/Música") / (NOMES[i].titulo + ".mp3");
    it.bpm = i == 4 ? 0 : 120 + static_cast<double>(i) * 0.25;
    it.tom = i == 4 ? "" : "8A";
    r.push_back(it);
  }
  return r;
}

}  // namespace

TEST(Listas, M3u8ReadsBackWithDurationNamesAndPaths) {
  const auto it = itens();
  const auto linhas = linhasDe(listaM3u8(it, "/home/dj/Listas"));
  // The header plus an EXTINF line and a path line per item.
  ASSERT_EQ(linhas.size(), 1 + 2 * NOMES.size());
  EXPECT_EQ(linhas[0], "#EXTM3U");
  for (std::size_t i = 0; i < NOMES.size(); ++i) {
    const std::string& inf = linhas[1 + 2 * i];
    const auto virgula = inf.find(',');
    ASSERT_TRUE(inf.starts_with("#EXTINF:")) << inf;
    // The duration sits between the 8-character "#EXTINF:" and the first comma.
    EXPECT_EQ(std::stol(inf.substr(8, virgula - 8)), 181 + static_cast<long>(i));
    EXPECT_EQ(inf.substr(virgula + 1), NOMES[i].esperadoNaLinha);
    // From /home/dj/Listas, a file in /home/dj/Música is written as "../Música/…".
    EXPECT_EQ(linhas[2 + 2 * i], "../Música/" + NOMES[i].titulo + ".mp3");
  }
}

// Paths are relative when the list's folder and the file share more than the root. For example,
// /home/dj/Listas/2026 needs two "..". Against /media/dj/PENDRIVE, which shares only "/", the path
// stays absolute. "." and ".." in the file path, and a trailing slash on the folder, are
// normalised away.
TEST(Listas, M3u8PathsRelativeWherePossibleAbsoluteOtherwise) {
  struct Caso {
    std::string arquivo, pasta, esperado;
  };
  const std::vector<Caso> casos = {
      {"/home/dj/Música/a.mp3", "/home/dj/Música", "a.mp3"},
      {"/home/dj/Música/Sexta/b.flac", "/home/dj/Música", "Sexta/b.flac"},
      {"/home/dj/Música/a.mp3", "/home/dj/Listas/2026", "../../Música/a.mp3"},
      // A list on a stick: the music on the computer's disk stays absolute.
      {"/home/dj/Música/a.mp3", "/media/dj/PENDRIVE", "/home/dj/Música/a.mp3"},
      {"/home/dj/./Música/../Música/a.mp3", "/home/dj/Música/", "a.mp3"},
  };
  for (const auto& c : casos) {
    ItemDeLista i{.artista = "A", .titulo = "T", .arquivo = c.arquivo};
    const auto linhas = linhasDe(listaM3u8(std::span(&i, 1), c.pasta));
    ASSERT_EQ(linhas.size(), 3u);
    // An item with no duration is written with -1.
    EXPECT_EQ(linhas[1], "#EXTINF:-1,A - T") << "unknown duration";
    EXPECT_EQ(linhas[2], c.esperado) << c.arquivo << " from " << c.pasta;
  }
  // A track without a file on disk has no line to point at.
  ItemDeLista semArquivo{.titulo = "Só na memória"};
  // An item with no file path is left out entirely, leaving only the header.
  EXPECT_EQ(listaM3u8(std::span(&semArquivo, 1), "/tmp"), "#EXTM3U\n");
}

TEST(Listas, CsvReadsBackFieldForField) {
  auto it = itens();
  // Only the first item gets a play time, so only row 1 has a "tocada" field.
  it[0].tocadaEm = 1'700'000'000;
  const std::string csv = listaCsv(it);
  // The CSV opens with a fixed three-byte prefix, which is cut off before parsing.
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF"));
  const auto linhas = lerCsv(std::string_view(csv).substr(3));
  ASSERT_EQ(linhas.size(), 1 + NOMES.size());
  EXPECT_EQ(linhas[0], (std::vector<std::string>{"posição", "tocada", "artista", "título", "bpm", "tom"}));
  for (std::size_t i = 0; i < NOMES.size(); ++i) {
    const auto& l = linhas[1 + i];
    ASSERT_EQ(l.size(), 6u) << i;
    EXPECT_EQ(l[0], std::to_string(i + 1));
    // A field that a spreadsheet would run as a formula starts with "'".
    const auto guardado = [](const std::string& s) { return s.starts_with('-') || s.starts_with('=') ? "'" + s : s; };
    EXPECT_EQ(l[2], guardado(NOMES[i].artista));
    EXPECT_EQ(l[3], guardado(NOMES[i].titulo));
  }
  // The bpm has one decimal: 120 gives "120.0" and 120.25 gives "120.2".
  EXPECT_EQ(linhas[1][4], "120.0");
  EXPECT_EQ(linhas[2][4], "120.2");
  // Row 5 is item 4, the unanalysed one, whose bpm and key fields are empty.
  EXPECT_EQ(linhas[5][4], "") << "not analysed";
  EXPECT_EQ(linhas[5][5], "");
  EXPECT_EQ(linhas[1][5], "8A");
  // The play time is written as a 19-character local date and time.
  EXPECT_EQ(linhas[1][1].size(), 19u) << linhas[1][1];  // AAAA-MM-DD HH:MM:SS, local
  EXPECT_EQ(linhas[1][1].substr(0, 4), "2023");
  EXPECT_EQ(linhas[2][1], "") << "outside the history";
  // The multi-line artist stays one field.
  EXPECT_EQ(linhas[7][2], "Linha\nQuebrada");
}

TEST(Listas, TextTracklistNumbersEveryLine) {
  const auto linhas = linhasDe(listaTexto(itens()));
  ASSERT_EQ(linhas.size(), NOMES.size());
  for (std::size_t i = 0; i < NOMES.size(); ++i) {
    char n[8];
    // Item i is expected with its number zero-padded to two digits, then ". ", then the same line
    // as in the M3U.
    std::snprintf(n, sizeof n, "%02zu. ", i + 1);
    EXPECT_EQ(linhas[i], n + NOMES[i].esperadoNaLinha);
  }
  // A long night takes a third digit on every line, so the names stay aligned.
  std::vector<ItemDeLista> cem(100, ItemDeLista{.artista = "A", .titulo = "T"});
  const auto longa = linhasDe(listaTexto(cem));
  EXPECT_EQ(longa.front(), "001. A - T");
  EXPECT_EQ(longa.back(), "100. A - T");
  // An empty list gives an empty string, with no trailing newline.
  EXPECT_EQ(listaTexto({}), "");
}
