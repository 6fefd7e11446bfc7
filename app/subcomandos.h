#pragma once
#include "app/linha_de_comando.h"

namespace k7 {

// The command line with every subcommand the program has.
LinhaDeComando linhaDeComandoDoPrograma();

// `k7dj mapa ARQUIVO [-o SAIDA]`: a Mixxx mapping or a map of this program as "v7er-mapa/1".
Subcomando subcomandoMapa();

}  // namespace k7
