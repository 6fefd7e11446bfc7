#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/linha_de_comando/linha_de_comando.h"

#include "base/arquivos.h"

namespace k7 {

// The command line with every subcommand the program has.
LinhaDeComando linhaDeComandoDoPrograma();

// Arguments are UTF-8 on every system (main converts them on Windows).
inline std::filesystem::path caminhoDoArgumento(const std::string& utf8) {
  return caminhoDeUtf8(utf8);
}

// `k7dj analisar ARQUIVO...`
Subcomando subcomandoAnalisar();
// `k7dj pendrive PASTA [--playlist NOME] [--verificar] [--remover-antigas] ARQUIVO...`: analyses the
// files and exports them to a stick, writing only what the stick does not hold yet; with --colecao,
// the stored collection or its playlists and folders (--playlist/--pasta NOME) instead of files.
Subcomando subcomandoPendrive();
// `k7dj importar PASTA_DO_PENDRIVE [--ligar]`: a CDJ stick into the stored collection.
Subcomando subcomandoImportarPendrive();
int importarPendriveDoTerminal(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// `k7dj mapa ARQUIVO [-o SAIDA]`: a Mixxx mapping or a map of this program as "v7er-mapa/1".
Subcomando subcomandoMapa();

}  // namespace k7
