/*
 * Draws one progress line on standard error and rewrites it in place with a carriage return and
 * the ANSI erase-to-end-of-line sequence. An inactive line draws nothing, but messages still pass
 * through.
 */
#include "app/linha_de_comando/progresso_terminal.h"

#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace k7 {

bool ehTerminal(const std::ostream& err) {
  // Any other stream, such as a test's string stream, counts as no terminal.
  if (&err != &std::cerr) return false;
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) != 0;
#endif
}

LinhaDeProgresso::LinhaDeProgresso(std::ostream& err, bool ativa) : err_(err), ativa_(ativa) {}

LinhaDeProgresso::~LinhaDeProgresso() {
  apagar();
}

void LinhaDeProgresso::mostrar(double feito, double total, std::string_view rotulo, std::string_view atual) {
  if (!ativa_) return;
  const double passados = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_).count();
  std::string linha(rotulo);
  if (!atual.empty()) linha += std::string(": ") + std::string(atual);
  linha += " — " + tempoCurto(passados) + " passados";
  // The time left scales the time spent by the share still to do: 30 s for 10 of 40 gives 30 × 30
  // / 10 = 90 s.
  if (feito > 0 && total > feito) linha += ", faltam ~" + tempoCurto(passados * (total - feito) / feito);
  // Long names would wrap and leave the line behind on every redraw.
  if (linha.size() > 150) linha = linha.substr(0, 147) + "...";
  ultima_ = linha;
  err_ << "\r\x1b[K" << linha << std::flush;
  visivel_ = true;
}

void LinhaDeProgresso::mensagem(std::string_view texto) {
  // The line is erased before the message and redrawn after it, so the message keeps a line of its
  // own.
  if (visivel_) err_ << "\r\x1b[K";
  err_ << texto << '\n';
  if (visivel_) err_ << ultima_;
  err_ << std::flush;
}

void LinhaDeProgresso::apagar() {
  if (!visivel_) return;
  err_ << "\r\x1b[K" << std::flush;
  visivel_ = false;
}

}  // namespace k7
