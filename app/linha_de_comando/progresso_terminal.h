#pragma once
// The progress line of long subcommands: files done of total, the current file, the time spent
// and the time left, redrawn in place on standard error. Only when standard error is a terminal:
// a script reading it, or a test, sees exactly the messages it saw before.

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "base/tempo_curto.h"

namespace k7 {

// True when `err` is the process's standard error and that is a terminal.
bool ehTerminal(const std::ostream& err);

class LinhaDeProgresso {
 public:
  LinhaDeProgresso(std::ostream& err, bool ativa);
  ~LinhaDeProgresso();
  LinhaDeProgresso(const LinhaDeProgresso&) = delete;
  LinhaDeProgresso& operator=(const LinhaDeProgresso&) = delete;

  // `feito` of `total` units done (files, or bytes when files differ much in size); `rotulo` as
  // "Gravando 3 de 200" and the current file's name.
  void mostrar(double feito, double total, std::string_view rotulo, std::string_view atual);
  // A message line of its own: the progress line is cleared, the message written, the line redrawn.
  void mensagem(std::string_view texto);
  void apagar();

 private:
  std::ostream& err_;
  bool ativa_;
  bool visivel_ = false;
  std::string ultima_;
  std::chrono::steady_clock::time_point inicio_ = std::chrono::steady_clock::now();
};

}  // namespace k7
