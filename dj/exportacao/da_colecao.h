#pragma once
// What an export takes from the collection: its records made into the stick's tracks (whole
// waveforms, the file the audio is copied from, the cover), each track once, and the chosen
// playlists and folders as the stick's tree. The export panel and `k7dj pendrive --colecao`
// both gather through here, on the UI thread, before the writing starts on a thread of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dj/colecao/biblioteca.h"
#include "dj/exportacao/exportar.h"

namespace k7 {

struct ExportacaoDaColecao {
  std::vector<FaixaDoPendrive> faixas;
  // One per track: how to read audio that lives only in memory (call it on the writing thread
  // and put the result in `bytes`); empty for tracks copied from a file.
  std::vector<std::function<std::vector<std::uint8_t>()>> leitores;
  // None: the tracks as one playlist.
  std::optional<std::vector<NoDoPendrive>> arvore;
  std::vector<FaixaDeixada> deixadas;  // with why, each track once
};

// The records in this order, each once. Only analysed tracks whose audio can be had go; the
// others are left out with the reason ("sem análise", "com erro na análise", "sem o arquivo").
ExportacaoDaColecao reunirFaixas(Biblioteca& bib, const std::vector<Biblioteca::Ref>& faixas);

// The collection's playlists and folders `nos` (ids of its tree), each with what it holds, at
// the stick's root in this order. Every entry keeps its place in its playlist; a track left out
// leaves its entries out. Unknown ids are skipped.
ExportacaoDaColecao reunirArvore(Biblioteca& bib, const std::vector<std::int64_t>& nos);

// The collection's tree cut down to what was ticked, in the tree's own order: a ticked node goes
// with all it holds; a folder not ticked goes when something under it is, holding only that, so
// two playlists ticked in "Sexta" stay in a folder "Sexta" on the stick.
ExportacaoDaColecao reunirMarcadas(Biblioteca& bib, const std::vector<std::int64_t>& marcadas);

}  // namespace k7
