#pragma once
// What the program does with a Spotify playlist once it has been read: matching its tracks
// against the collection, the shop search links, the list of what is missing as a CSV file and
// the hand-off of the matched tracks to the stick export. All pure: values in, values out.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dj/faixa.h"

namespace k7 {

// One track of a Spotify list: only its description, never its audio.
struct FaixaSpotify {
  std::string titulo;
  std::vector<std::string> artistas;
  double duracao = 0;  // seconds; 0 when unknown
  std::string isrc;    // empty when none
  std::string link;    // the track's Spotify page, empty when none
};

// A Spotify track and the collection track that matches it (none when missing).
struct Cruzamento : FaixaSpotify {
  std::shared_ptr<Faixa> tenho;
  double nota = 0;  // the winning score (0..1), 0 when nothing came close
};

// Text reduced for comparison: lower case, accents removed (Unicode canonical decomposition,
// combining marks U+0300..U+036F dropped), the usual mix tags dropped, every run of characters
// other than a-z and 0-9 turned into one space, trimmed.
std::string normalizar(std::string_view s);
// The distinct words of the normalised text, without one-letter words and filler words.
std::vector<std::string> palavras(std::string_view s);
// Shared words over the size of the smaller word set, 0..1; 0 when either text has no words.
double semelhanca(std::string_view a, std::string_view b);

// One result per Spotify track, in the same order. The collection's word sets are built once
// per call, so a long playlist against a large collection stays fast.
std::vector<Cruzamento> cruzar(const std::vector<FaixaSpotify>& doSpotify,
                               const std::vector<std::shared_ptr<Faixa>>& colecao);

// Search pages of the two download shops. The hosts are settings with the shops' own as defaults.
struct Lojas {
  std::string beatport = "https://www.beatport.com";
  std::string bandcamp = "https://bandcamp.com";
};
struct OndeComprar {
  std::string beatport;
  std::string bandcamp;
};
OndeComprar ondeComprar(const FaixaSpotify& s, const Lojas& lojas = {});

// A text encoded as one URL component: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) as %XX of
// its UTF-8 bytes (invalid UTF-8 is repaired first).
std::string componenteDeUrl(std::string_view s);

// The missing tracks as a CSV file for a spreadsheet: UTF-8 with a byte-order mark, ";" between
// fields, every field quoted, lines ended by a line feed.
std::string csvDoQueFalta(const std::vector<Cruzamento>& cruzado, const Lojas& lojas = {});
// "faltam-<name>.csv", the name with every run of characters other than ASCII letters, digits,
// "_" and "-" turned into one "_".
std::string nomeDoCsv(std::string_view nomePlaylist);

// What the export receives: the playlist's name and the distinct matched collection tracks in
// the order of their first match. `nomeNoCampo` is the name as the export's playlist-name field
// takes it: its first 60 characters.
struct SelecaoParaPendrive {
  std::string nome;
  std::vector<std::shared_ptr<Faixa>> faixas;
  std::string nomeNoCampo;
};
SelecaoParaPendrive selecaoParaPendrive(std::string_view nomePlaylist, const std::vector<Cruzamento>& cruzado);

// The first n characters (code points) of a UTF-8 text.
std::string primeirosCaracteres(std::string_view s, std::size_t n);

}  // namespace k7
