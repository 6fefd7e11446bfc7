#pragma once
// A CDJ stick into the collection: the stick read whole (leitura_do_pendrive.h), made into the
// package every import from another DJ program hands the collection, and imported in one
// transaction. The tracks then go through the analysis as any new track, keeping the stick's
// grid and cues as set by hand.

#include <filesystem>
#include <string>
#include <vector>

#include "dj/colecao/biblioteca.h"
#include "dj/colecao/origens_de_importacao.h"
#include "dj/colecao/relatorio_importacao.h"
#include "dj/exportacao/leitura_do_pendrive.h"

namespace k7 {

// The folder the stick's tree goes under: "Pendrive (AAAA-MM-DD)".
std::string pastaDoPendrive(const std::string& data);

// The package of a stick read: every track with its audio on the stick, its grid and cues; the
// tree under `pasta`. A track whose audio path leaves the stick is not in it.
PacoteDeImportacao pacoteDoPendrive(const LeituraDoPendrive& l, std::string pasta);

// The stick at `raiz` read into a package, what its damage lost as naoTomados. `data` names the
// folder (empty: today). Throws std::runtime_error with a message for the DJ when the folder holds
// no readable export.pdb. Touches no collection, so a caller reads before it opens one.
OrigemLida lerPendriveParaImportar(const std::filesystem::path& raiz, const std::string& data = {});

// "Ligar às músicas do computador quando houver": each track whose file a folder under `pastas`
// holds, by the same name and size, is pointed at that file instead of the stick's (one walk of
// the folders, links not followed). How many moved.
int ligarAsMusicasDoComputador(PacoteDeImportacao& p, const std::vector<std::filesystem::path>& pastas);

struct PedidoDoPendrive {
  std::filesystem::path raiz;  // holds PIONEER/rekordbox/export.pdb
  bool ligarAoComputador = false;
  std::string data;  // of the import, for the folder's name; empty: today
};

struct ImportacaoDoPendrive {
  std::string erro;  // a finished message when nothing could be imported
  RelatorioDeImportacao relatorio;
  int ligadas = 0;  // tracks linked to the computer's files
  bool ok() const { return erro.empty(); }
};

// The whole import on the collection's thread, linked to the collection's folders when asked.
ImportacaoDoPendrive importarPendrive(Biblioteca& bib, const PedidoDoPendrive& pedido);

}  // namespace k7
