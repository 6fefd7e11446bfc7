#include <iostream>
#include <string>
#include <vector>

#include "app/inicio.h"
#include "app/subcomandos.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

// A windowed program has no console of its own; when started from one for a subcommand,
// it writes to its parent's.
static void usarConsoleDoPai() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
}
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
#ifdef _WIN32
  if (!args.empty()) usarConsoleDoPai();
#endif
  // Subcommands run before anything of the window exists, so they work without a display.
  if (auto status = k7::linhaDeComandoDoPrograma().executar(args, std::cout, std::cerr)) return *status;
  return k7::iniciarJanela(argc, argv);
}
