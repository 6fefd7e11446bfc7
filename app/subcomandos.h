#pragma once
#include "app/linha_de_comando.h"

namespace k7 {

// The command line with every subcommand the program has.
LinhaDeComando linhaDeComandoDoPrograma();

// `k7dj analisar ARQUIVO...`
Subcomando subcomandoAnalisar();

}  // namespace k7
