/*
 * Turns playlist entries into three text forms: an M3U8 playlist, a CSV table and a numbered
 * tracklist. itemDeLista builds each entry from a Faixa, artistaETitulo gives the display name the
 * forms share, and lista and extensaoDaLista pick the writer and the file extension from
 * FormatoDeLista.
 */
#include "dj/colecao/listas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/arquivos.h"
#include "base/csv.h"
#include "base/tempo_curto.h"

namespace k7 {

namespace fs = std::filesystem;

ItemDeLista itemDeLista(const Faixa& f, std::optional<std::time_t> tocadaEm) {
  ItemDeLista i;
  i.artista = f.artista;
  // A track without a title shows its file name instead.
  i.titulo = f.titulo.empty() ? f.arquivo : f.titulo;
  i.duracao = f.duracao;
  i.arquivo = f.audio.caminho;
  i.bpm = f.bpm;
  if (f.tom) i.tom = f.tom->camelot;
  i.tocadaEm = tocadaEm;
  return i;
}

std::string artistaETitulo(const ItemDeLista& i) {
  return i.artista.empty() ? i.titulo : i.artista + " - " + i.titulo;
}

namespace {

// One line of the list per field: a line break inside a tag would start a new entry.
std::string numaLinha(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// Example: file /home/u/Music/a.mp3 and list folder /home/u/Listas share "home", giving
// "../Music/a.mp3"; against /media/stick they share only the root, so the absolute path stays.
std::string caminhoNaLista(const fs::path& arquivo, const fs::path& pasta) {
  const fs::path a = arquivo.lexically_normal();
  const fs::path p = pasta.lexically_normal();
  std::string r = caminhoParaUtf8(a);
  if (a.is_absolute() && p.is_absolute() && a.root_name() == p.root_name()) {
    // Sharing only the root (a stick mounted under /media against a file in /home) the relative
    // path would climb to the root and back: the absolute path says the same, plainly.
    auto ia = a.relative_path().begin();
    auto ip = p.relative_path().begin();
    const bool partilham = ia != a.relative_path().end() && ip != p.relative_path().end() && *ia == *ip;
    if (partilham) {
      const fs::path rel = a.lexically_relative(p);
      // An empty result from lexically_relative keeps the absolute path.
      if (!rel.empty()) r = caminhoParaUtf8(rel);
    }
  }
  // Backslashes become "/" on every platform, so a list made on Windows reads elsewhere too.
  for (char& c : r)
    if (c == '\\') c = '/';
  return numaLinha(r);
}

std::string horaNaLista(std::time_t t) {
  const std::tm tm = horaLocal(t);
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return s;
}

}  // namespace

std::string listaM3u8(std::span<const ItemDeLista> itens, const fs::path& pastaDaLista) {
  std::string r = "#EXTM3U\n";
  for (const ItemDeLista& i : itens) {
    if (i.arquivo.empty()) continue;
    // Durations round to whole seconds (185.6 gives 186); an unknown duration writes -1.
    const long segundos = i.duracao > 0 ? std::lround(i.duracao) : -1;
    r += "#EXTINF:" + std::to_string(segundos) + "," + numaLinha(artistaETitulo(i)) + "\n";
    r += caminhoNaLista(i.arquivo, pastaDaLista) + "\n";
  }
  return r;
}

std::string listaCsv(std::span<const ItemDeLista> itens) {
  std::string r =
      "\xEF\xBB\xBF"
      "\"posição\",\"tocada\",\"artista\",\"título\",\"bpm\",\"tom\"\r\n";
  int n = 0;
  for (const ItemDeLista& i : itens) {
    char bpm[32] = "";
    // An unanalysed tempo leaves the field empty instead of writing "0.0".
    if (i.bpm > 0) std::snprintf(bpm, sizeof bpm, "%.1f", i.bpm);
    r += campoCsv(std::to_string(++n)) + "," + campoCsv(i.tocadaEm ? horaNaLista(*i.tocadaEm) : "") + "," +
         campoCsv(i.artista) + "," + campoCsv(i.titulo) + "," + campoCsv(bpm) + "," + campoCsv(i.tom) + "\r\n";
  }
  return r;
}

std::string listaTexto(std::span<const ItemDeLista> itens) {
  // The width follows the entry count, two digits at least: 9 entries give "01.", 120 give "001.".
  const int digitos = std::max<int>(2, static_cast<int>(std::to_string(itens.size()).size()));
  std::string r;
  int n = 0;
  for (const ItemDeLista& i : itens) {
    char numero[32];
    // "%0*d" takes its width from `digitos` and pads the number with zeros.
    std::snprintf(numero, sizeof numero, "%0*d. ", digitos, ++n);
    r += numero + numaLinha(artistaETitulo(i)) + "\n";
  }
  return r;
}

std::string lista(FormatoDeLista formato, std::span<const ItemDeLista> itens, const fs::path& pastaDaLista) {
  switch (formato) {
    case FormatoDeLista::m3u8: return listaM3u8(itens, pastaDaLista);
    case FormatoDeLista::csv: return listaCsv(itens);
    case FormatoDeLista::texto: return listaTexto(itens);
  }
  // Reached only by a value outside the enum's three members, which yields empty text.
  return {};
}

std::string_view extensaoDaLista(FormatoDeLista formato) {
  switch (formato) {
    case FormatoDeLista::m3u8: return ".m3u8";
    case FormatoDeLista::csv: return ".csv";
    case FormatoDeLista::texto: return ".txt";
  }
  // Any value outside the three members gets ".txt".
  return ".txt";
}

}  // namespace k7
