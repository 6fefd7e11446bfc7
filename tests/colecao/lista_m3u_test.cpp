/*
 * Tests lerM3u, which turns the text of an M3U list plus the list's own path into a
 * PacoteDeImportacao. The result has a single root-level playlist node whose track indices follow
 * the file's order. The cases cover line endings, comments, relative and Windows-style paths, file
 * URIs, non-file streams, encodings and surrounding spaces. A second test checks that an EXTINF
 * line supplies artist and title only to the file right after it.
 */
#include "dj/colecao/lista_m3u.h"

#include <gtest/gtest.h>

#include "base/arquivos.h"

namespace k7 {
namespace {

// Reads node 0 with at(), so even the empty list must still produce one node, or this throws.
std::vector<std::string> caminhos(const PacoteDeImportacao& p) {
  std::vector<std::string> r;
  // Maps node 0's indices back to each track's path as UTF-8, so the order checked is the
  // playlist's order, not the order of faixas.
  for (int i : p.nos.at(0).faixas) r.push_back(caminhoParaUtf8(p.faixas.at(static_cast<std::size_t>(i)).caminho));
  return r;
}

// Relative lines resolve against the list's folder: "../Dois.flac" from /dj/listas gives
// /dj/Dois.flac. "..\Dois.mp3" from /dj gives /Dois.mp3. A non-file URI is dropped and %20 in a
// file URI becomes a space.
TEST(ListaM3u, PathsOfEveryKindBecomeOnePlaylistInOrder) {
  const struct {
    const char* caso;
    const char* arquivo;
    std::string conteudo;
    std::vector<std::string> esperados;
  } casos[] = {
      {"absolute and relative, CRLF, BOM, comments and blanks", "/dj/listas/Sexta.m3u8",
       "\xEF\xBB\xBF#EXTM3U\r\n/musica/Um.mp3\r\n\r\n# nota\r\n../Dois.flac\r\nsub/Três.wav\r\n",
       {"/musica/Um.mp3", "/dj/Dois.flac", "/dj/listas/sub/Três.wav"}},
      {"Windows separators", "/dj/x.m3u", "Pasta\\Um.mp3\n..\\Dois.mp3\n", {"/dj/Pasta/Um.mp3", "/Dois.mp3"}},
      {"file URIs and streams", "/dj/x.m3u",
       "file:///m/A%20B.mp3\nhttp://radio.example/stream\nfile://localhost/m/C.mp3\n", {"/m/A B.mp3", "/m/C.mp3"}},
      {"Latin-1 in an .m3u", "/dj/x.m3u", "/m/Can\xE7\xE3o.mp3\n", {"/m/Canção.mp3"}},
      {"UTF-8 in an .m3u", "/dj/x.m3u", "/m/Canção.mp3\n", {"/m/Canção.mp3"}},
      {"spaces and no final newline", "/dj/x.m3u", "  /m/Com espaço.mp3  ", {"/m/Com espaço.mp3"}},
      {"empty", "/dj/x.m3u", "#EXTM3U\n", {}},
  };
  for (const auto& c : casos) {
    const auto p = lerM3u(c.conteudo, caminhoDeUtf8(c.arquivo));
    EXPECT_EQ(caminhos(p), c.esperados) << c.caso;
    // Every case leaves pasta empty, so an imported list lands at the top of the tree, not inside
    // a folder.
    EXPECT_TRUE(p.pasta.empty()) << "a list goes to the root";
  }
}

TEST(ListaM3u, ExtinfNamesTheNextFileOnly) {
  // The text after the first comma is split at " - " into artist and title; any later commas stay
  // in the title.
  const auto p = lerM3u("#EXTM3U\n#EXTINF:215,Artista - Título, com vírgula\n/m/a.mp3\n/m/b.mp3\n", "/dj/Noite.m3u");
  ASSERT_EQ(p.nos.size(), 1u);
  // The node is named after the list's file name without extension.
  EXPECT_EQ(p.nos[0].nome, "Noite");
  EXPECT_FALSE(p.nos[0].pasta);
  ASSERT_EQ(p.faixas.size(), 2u);
  EXPECT_EQ(p.faixas[0].artista, "Artista");
  EXPECT_EQ(p.faixas[0].titulo, "Título, com vírgula");
  // The second file had no EXTINF before it, so it gets an empty title instead of the previous
  // one.
  EXPECT_EQ(p.faixas[1].titulo, "");
}

}  // namespace
}  // namespace k7
