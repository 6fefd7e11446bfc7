#pragma once
// `k7dj SUBCOMANDO ...`: batch work without a window or sound card. Results go to standard
// output as JSON, messages to standard error, and failure gives a non-zero exit status.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace k7 {

struct Subcomando {
  std::string nome;
  std::string resumo;  // one line for the help listing
  std::string uso;     // full usage, shown by `k7dj NOME --help`
  std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)> rodar;
};

// What `k7dj [--mudo] [--gravar ARQUIVO] [ARQUIVO...]` asks of the window.
struct OpcoesDaJanela {
  bool mudo = false;                   // no sound reaches the device
  std::optional<std::string> gravar;   // record the mix into this file from the start
  std::vector<std::string> arquivos;   // music files for the collection
};

// True when the arguments are the window's rather than a subcommand's: none, a window option,
// or a first argument that names a file.
bool argumentosDaJanela(const std::vector<std::string>& args);
// The window's options; a bad option gives nullopt and a message in `err`.
std::optional<OpcoesDaJanela> opcoesDaJanela(const std::vector<std::string>& args, std::ostream& err);

class LinhaDeComando {
 public:
  static constexpr int ERRO_DE_USO = 2;

  void adicionar(Subcomando s);
  // args without the program name. Empty optional: the arguments ask for the window.
  std::optional<int> executar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) const;
  std::string ajuda() const;
  const std::vector<Subcomando>& subcomandos() const { return subcomandos_; }

 private:
  std::vector<Subcomando> subcomandos_;
};

}  // namespace k7
