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
// `k7dj mapa ARQUIVO [-o SAIDA]`: a Mixxx mapping or a map of this program as "v7er-mapa/1".
Subcomando subcomandoMapa();
// `k7dj importar ARQUIVO`: a rekordbox collection XML or an M3U list into the stored collection.
Subcomando subcomandoImportar();
// `k7dj xml SAIDA.xml [--playlist NOME]...`: the stored collection as a rekordbox collection XML.
Subcomando subcomandoXml();

}  // namespace k7
