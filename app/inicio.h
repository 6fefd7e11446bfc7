#pragma once
#include <memory>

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

// The whole windowed start: services, native state, commands, context, window, event loop.
// Returns the process exit status.
int iniciarJanela(int argc, char** argv);

}  // namespace k7
