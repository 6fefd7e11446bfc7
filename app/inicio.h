#pragma once
#include <memory>
#include <string>
#include <vector>

#include "base/armazem.h"
#include "native/configuracao.h"

namespace k7 {

// What start-up builds before the window opens: the settings and the user's store.
struct ContextoApp {
  Ajustes ajustes;
  std::unique_ptr<Armazem> armazem;
};

// Reads the settings and opens the store. Throws std::runtime_error with a finished
// message when the settings file is unreadable.
ContextoApp montarContexto();

// The whole windowed start: services, native state, commands, context, the booth, window, event
// loop. `args`: the arguments without the program's name, in UTF-8 (see OpcoesDaJanela). A
// start-up failure is shown in a dialog as well as on standard error. Returns the exit status.
int iniciarJanela(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace k7
