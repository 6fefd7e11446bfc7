#include <iostream>
#include <string>
#include <vector>

#include "app/inicio.h"
#include "app/subcomandos.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Subcommands run before anything of the window exists, so they work without a display.
  if (auto status = k7::linhaDeComandoDoPrograma().executar(args, std::cout, std::cerr)) return *status;
  return k7::iniciarJanela(argc, argv);
}
