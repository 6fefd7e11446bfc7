#pragma once
#include "app/linha_de_comando.h"

namespace k7 {

// The command line with every subcommand the program has.
LinhaDeComando linhaDeComandoDoPrograma();

// `k7dj analisar ARQUIVO...`
Subcomando subcomandoAnalisar();
// `k7dj pendrive PASTA [--playlist NOME] ARQUIVO...`: analyses the files and exports them to a stick.
Subcomando subcomandoPendrive();

}  // namespace k7
