#pragma once
// The whole export as the command line and the export panel run it, in one sequence: the tracks
// assembled into the stick's files, written staged (gravarPendrive), the database read back as a
// player will read it, the previous export's tracks this one left out offered for removal, and
// the report. Each caller brings its tracks, its own sink for the progress (a terminal line, a
// panel's log) and its own way of asking. Synchronous; a window runs it on a worker thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dj/exportacao/gravacao_no_pendrive.h"
#include "dj/exportacao/montagem_do_pendrive.h"

namespace k7 {

// A track the export left out, and why ("não analisada", "a análise falhou", "o arquivo sumiu").
struct FaixaDeixada {
  std::string nome;
  std::string motivo;
};

struct PedidoDeExportacao {
  std::filesystem::path raiz;  // the stick's folder
  std::vector<FaixaDoPendrive> faixas;
  OpcoesDoPendrive opcoes;    // playlist or the tree of playlists, date, device name
  std::vector<FaixaDeixada> deixadas;  // carried to the report
  OpcoesDaGravacao gravacao;  // the comparison, the free space, the stop, and the progress sink
  // Asked once the stick is written, with the previous export's audio files this one left out
  // (paths from the root): true removes them now. None, or false: they stay on the stick.
  std::function<bool(const std::vector<std::string>& antigas)> removerAntigas;
};

struct ResultadoDaExportacao {
  std::string erro;          // a finished message; empty on success
  std::size_t arquivos = 0;  // files of the stick's layout
  ResultadoDaGravacao gravacao;
  std::size_t faixasLidas = 0;  // in the database read back
  std::string playlistLida;     // its first playlist
  std::size_t playlistsLidas = 0;  // its playlists, folders not counted
  std::vector<FaixaDeixada> deixadas;
  std::optional<ResultadoDaRemocao> remocao;  // when the caller asked for the removal
  bool ok() const { return erro.empty(); }
};

ResultadoDaExportacao exportar(PedidoDeExportacao pedido);

// The report of a finished export, sentence by sentence: "Pendrive pronto.", what was written,
// what was read back, the tracks left out and why, the audio files found different, where the
// previous export went.
std::vector<std::string> frasesDoRelatorio(const ResultadoDaExportacao& r);

}  // namespace k7
