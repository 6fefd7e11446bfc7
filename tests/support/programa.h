#pragma once
// The real program run from a test (`K7DJ_BIN`, defined for the app tests): its status, standard
// output and standard error.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/arquivos_de_teste.h"

namespace k7::teste {

struct Execucao {
  int status;
  std::string saida, erro;
};

// A word for the shell, whatever it holds.
inline std::string aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// `k7dj ARGS` (already quoted for the shell); standard error passes through `rascunho`.
inline Execucao rodarPrograma(const std::string& args, const std::filesystem::path& rascunho) {
  const std::string cmd = "'" K7DJ_BIN "' " + args + " 2>" + aspas(rascunho.string());
  FILE* p = popen(cmd.c_str(), "r");
  std::string saida;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) saida.append(buf.data(), n);
  const int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, saida, lerTexto(rascunho)};
}

}  // namespace k7::teste
