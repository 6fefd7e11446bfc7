#pragma once
// A CDJ stick into the collection: the stick read whole (leitura_do_pendrive.h), made into the
// package every import from another DJ program hands the collection, and imported in one
// transaction. The tracks then go through the analysis as any new track, keeping the stick's
// grid and cues as set by hand.

#include <filesystem>
#include <optional>
#include <string>

#include "dj/colecao/biblioteca.h"
#include "dj/colecao/relatorio_importacao.h"
#include "dj/exportacao/leitura_do_pendrive.h"

namespace k7 {

// The folder the stick's tree goes under: "Pendrive (AAAA-MM-DD)".
std::string pastaDoPendrive(const std::string& data);

// The package of a stick read: every track with its audio on the stick (or linked), its grid and
// cues; the tree under `pasta`.
PacoteDeImportacao pacoteDoPendrive(const LeituraDoPendrive& l, std::string pasta);

struct PedidoDoPendrive {
  std::filesystem::path raiz;  // holds PIONEER/rekordbox/export.pdb
  // "Ligar às músicas do computador quando houver": a file of the same name and size under the
  // collection's folders is referenced instead of the stick's.
  bool ligarAoComputador = false;
  std::string data;  // of the import, for the folder's name; empty: today
};

struct ImportacaoDoPendrive {
  std::string erro;  // a finished message when nothing could be imported
  RelatorioDeImportacao relatorio;
  int ligadas = 0;  // tracks linked to the computer's files
  bool ok() const { return erro.empty(); }
};

// UI thread (the collection's). What the stick lost to damage goes to the report's naoTomados.
ImportacaoDoPendrive importarPendrive(Biblioteca& bib, const PedidoDoPendrive& pedido);

}  // namespace k7
