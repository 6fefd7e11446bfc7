#pragma once
// A playlist written out for other programs and for people: an M3U8 playlist, a CSV file for a
// spreadsheet and a plain tracklist. Pure functions; the caller writes the text to the file.

#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dj/faixa.h"

namespace k7 {

// One entry of a list as the three forms need it.
struct ItemDeLista {
  std::string artista;
  std::string titulo;
  double duracao = 0;              // seconds; 0 when unknown
  std::filesystem::path arquivo;   // the audio file; empty when the track has none on disk
  double bpm = 0;                  // 0 when not analysed
  std::string tom;                 // Camelot; empty when not analysed
  std::optional<std::time_t> tocadaEm;  // history entries: when it counted as played
};

ItemDeLista itemDeLista(const Faixa& f, std::optional<std::time_t> tocadaEm = std::nullopt);

enum class FormatoDeLista { m3u8, csv, texto };

// "Artista - Título", or the title alone when there is no artist.
std::string artistaETitulo(const ItemDeLista& i);

// `#EXTM3U`, then per entry `#EXTINF:<whole seconds, -1 unknown>,Artista - Título` and the file's
// path with "/" separators: relative to `pastaDaLista` (the folder the list is saved in) when the
// two share a folder below the file system's root, absolute otherwise (a list on a stick pointing
// at the computer's disk must not climb out of the stick). Entries without a file are left out.
std::string listaM3u8(std::span<const ItemDeLista> itens, const std::filesystem::path& pastaDaLista);

// UTF-8 with a byte-order mark (a spreadsheet then reads the accents right), CRLF line ends,
// every field quoted: posição, tocada (local "AAAA-MM-DD HH:MM:SS", empty outside the history),
// artista, título, bpm (one decimal, "." as the separator; empty when unknown), tom.
std::string listaCsv(std::span<const ItemDeLista> itens);

// "01. Artista - Título" per line; the number takes as many digits as the last one needs (two
// at least).
std::string listaTexto(std::span<const ItemDeLista> itens);

std::string lista(FormatoDeLista formato, std::span<const ItemDeLista> itens, const std::filesystem::path& pastaDaLista);

// The file name's extension of a form, with its dot.
std::string_view extensaoDaLista(FormatoDeLista formato);

}  // namespace k7
