#include <iostream>
#include <string>
#include <vector>

#include "app/inicio.h"
#include "app/linha_de_comando/subcomandos.h"
#include "base/threads.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <shellapi.h>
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

// argv is in the local code page there, which cannot hold every file name; the subcommands take
// UTF-8, as on the other systems.
static std::vector<std::string> argumentosEmUtf8() {
  std::vector<std::string> r;
  int n = 0;
  LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!w) return r;
  for (int i = 1; i < n; ++i) {
    const int tam = WideCharToMultiByte(CP_UTF8, 0, w[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(tam > 0 ? tam - 1 : 0, '\0');
    if (tam > 1) WideCharToMultiByte(CP_UTF8, 0, w[i], -1, a.data(), tam, nullptr, nullptr);
    r.push_back(std::move(a));
  }
  LocalFree(w);
  return r;
}
#endif

int main(int argc, char** argv) {
  k7::marcarThreadDaUi();
#ifdef _WIN32
  std::vector<std::string> args = argumentosEmUtf8();
  if (!args.empty()) usarConsoleDoPai();
#else
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  // Subcommands run before anything of the window exists, so they work without a display.
  if (auto status = k7::linhaDeComandoDoPrograma().executar(args, std::cout, std::cerr)) return *status;
  return k7::iniciarJanela(argc, argv, args);
}
