/*
 * Dispatches the command line: version and help come first, then a subcommand is looked up by
 * name. Usage errors give status 2, and an exception from a subcommand gives 1. With no arguments
 * the result is empty, which tells the caller to open the window.
 */
#include "app/linha_de_comando.h"

#include <algorithm>
#include <sstream>

#include "native/configuracao.h"

namespace k7 {

void LinhaDeComando::adicionar(Subcomando s) {
  subcomandos_.push_back(std::move(s));
  // Sorting on every add means neither ajuda nor the lookup depends on the order of registration.
  std::sort(subcomandos_.begin(), subcomandos_.end(), [](const auto& a, const auto& b) { return a.nome < b.nome; });
}

std::string LinhaDeComando::ajuda() const {
  std::ostringstream o;
  o << config::PRODUTO << ' ' << config::VERSAO << " — " << config::DESCRICAO << "\n\n"
    << "Uso:\n"
    << "  k7dj                       abre a janela\n"
    << "  k7dj SUBCOMANDO [ARGS...]  trabalha sem janela nem placa de som\n"
    << "  k7dj SUBCOMANDO --help     explica um subcomando\n"
    << "  k7dj --version             mostra a versão\n"
    << "  k7dj --help                mostra esta ajuda\n\n"
    << "Subcomandos:\n";
  // Pads names to the longest plus three: with names of 3 and 7 letters, the short one gets 7
  // spaces and the long one 3.
  std::size_t largura = 0;
  for (const auto& s : subcomandos_) largura = std::max(largura, s.nome.size());
  for (const auto& s : subcomandos_)
    o << "  " << s.nome << std::string(largura - s.nome.size() + 3, ' ') << s.resumo << '\n';
  o << "\nResultados em JSON na saída padrão; mensagens na saída de erro; status diferente de 0 em caso de falha.\n";
  return o.str();
}

std::optional<int> LinhaDeComando::executar(const std::vector<std::string>& args, std::ostream& out,
                                            std::ostream& err) const {
  if (args.empty()) return std::nullopt;
  const std::string& primeiro = args.front();
  if (primeiro == "--version" || primeiro == "-V") {
    out << config::PRODUTO << ' ' << config::VERSAO << '\n';
    return 0;
  }
  if (primeiro == "--help" || primeiro == "-h" || primeiro == "ajuda") {
    out << ajuda();
    return 0;
  }
  // Any other leading dash is rejected before the lookup, so an option is never taken for a
  // subcommand name.
  if (!primeiro.empty() && primeiro.front() == '-') {
    err << "k7dj: opção desconhecida: " << primeiro << "\nUse k7dj --help para ver as opções.\n";
    return ERRO_DE_USO;
  }
  auto it = std::find_if(subcomandos_.begin(), subcomandos_.end(), [&](const auto& s) { return s.nome == primeiro; });
  if (it == subcomandos_.end()) {
    err << "k7dj: subcomando desconhecido: " << primeiro << "\nUse k7dj --help para ver os subcomandos.\n";
    return ERRO_DE_USO;
  }
  std::vector<std::string> resto(args.begin() + 1, args.end());
  // A --help anywhere after the subcommand name wins over running it.
  if (std::find(resto.begin(), resto.end(), "--help") != resto.end()) {
    out << it->uso;
    return 0;
  }
  try {
    return it->rodar(resto, out, err);
  } catch (const std::exception& e) {
    // The message is prefixed with the subcommand name so it tells which one failed.
    err << "k7dj " << it->nome << ": " << e.what() << '\n';
    return 1;
  }
}

}  // namespace k7
