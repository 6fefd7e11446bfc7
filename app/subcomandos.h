#pragma once
#include "app/linha_de_comando.h"

namespace k7 {

// The command line with every subcommand the program has.
LinhaDeComando linhaDeComandoDoPrograma();

// `k7dj analisar ARQUIVO...`
Subcomando subcomandoAnalisar();
// `k7dj pendrive PASTA [--playlist NOME] ARQUIVO...`: analyses the files and exports them to a stick.
Subcomando subcomandoPendrive();
// `k7dj mapa ARQUIVO [-o SAIDA]`: a Mixxx mapping or a map of this program as "v7er-mapa/1".
Subcomando subcomandoMapa();

}  // namespace k7
