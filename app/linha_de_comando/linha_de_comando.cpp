/*
 * Splits the command line between the window and the batch subcommands. executar answers version
 * and help, then runs a subcommand found by name. When the first argument is no subcommand but
 * belongs to the window (a known option or a file), executar only checks it with opcoesDaJanela.
 * It then returns an empty optional so the caller opens the window. Usage errors give status 2,
 * and a subcommand's exception gives 1.
 */
#include "app/linha_de_comando/linha_de_comando.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "base/arquivos.h"
#include "native/configuracao.h"

namespace k7 {

void LinhaDeComando::adicionar(Subcomando s) {
  subcomandos_.push_back(std::move(s));
  // Kept sorted by name, so help lists subcommands alphabetically in whatever order they were
  // added.
  std::sort(subcomandos_.begin(), subcomandos_.end(), [](const auto& a, const auto& b) { return a.nome < b.nome; });
}

std::string LinhaDeComando::ajuda() const {
  std::ostringstream o;
  o << config::PRODUTO << ' ' << config::VERSAO << " — " << config::DESCRICAO << "\n\n"
    << "Uso:\n"
    << "  k7dj [ARQUIVO...]          abre a janela (os arquivos entram na coleção)\n"
    << "  k7dj --mudo                abre a janela sem som (também K7DJ_MUDO=1)\n"
    << "  k7dj --gravar ARQUIVO      abre a janela e grava o master em ARQUIVO (WAV)\n"
    << "  k7dj SUBCOMANDO [ARGS...]  trabalha sem janela nem placa de som\n"
    << "  k7dj SUBCOMANDO --help     explica um subcomando\n"
    << "  k7dj --version             mostra a versão\n"
    << "  k7dj --help                mostra esta ajuda\n\n"
    << "Subcomandos:\n";
  // Column width is the longest name plus three: names of 3 and 7 letters get 7 and 3 spaces.
  std::size_t largura = 0;
  for (const auto& s : subcomandos_) largura = std::max(largura, s.nome.size());
  for (const auto& s : subcomandos_)
    o << "  " << s.nome << std::string(largura - s.nome.size() + 3, ' ') << s.resumo << '\n';
  o << "\nResultados em JSON na saída padrão; mensagens na saída de erro; status diferente de 0 em caso de falha.\n";
  return o.str();
}

bool argumentosDaJanela(const std::vector<std::string>& args) {
  if (args.empty()) return true;
  const std::string& a = args.front();
  if (a == "--mudo" || a == "--gravar" || a.rfind("--gravar=", 0) == 0) return true;
  // An empty first argument or any other option falls to the subcommand side, which reports it.
  if (a.empty() || a.front() == '-') return false;
  // Subcommand names are plain words; anything with a dot or a folder in it is a file.
  std::error_code ec;
  // exists is called with an error_code, so a bad path gives false instead of throwing. For
  // example, "mix.mp3" counts as a file even when absent, while "faixas" counts only when it
  // exists.
  return a.find_first_of("./\\") != std::string::npos || std::filesystem::exists(caminhoDeUtf8(a), ec);
}

std::optional<OpcoesDaJanela> opcoesDaJanela(const std::vector<std::string>& args, std::ostream& err) {
  OpcoesDaJanela o;
  bool soArquivos = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--", every argument is a file, as is anything not starting with '-', so "-- -x"
    // passes a file named "-x".
    if (soArquivos || a.empty() || a.front() != '-') {
      o.arquivos.push_back(a);
    } else if (a == "--") {
      soArquivos = true;
    } else if (a == "--mudo") {
      o.mudo = true;
    } else if (a == "--gravar" || a.rfind("--gravar=", 0) == 0) {
      // "--gravar" is 8 characters. In "--gravar=x.wav" the name starts at position 9, while the
      // bare form takes the next argument instead.
      std::string arquivo = a.size() > 8 ? a.substr(9) : "";
      if (a.size() == 8) {
        if (i + 1 >= args.size()) {
          err << "k7dj: --gravar precisa do nome do arquivo\n";
          return std::nullopt;
        }
        arquivo = args[++i];
      }
      // "--gravar=" with nothing after it is refused, the same as a missing name.
      if (arquivo.empty()) {
        err << "k7dj: --gravar precisa do nome do arquivo\n";
        return std::nullopt;
      }
      // A repeated --gravar keeps the last file.
      o.gravar = arquivo;
    } else {
      err << "k7dj: opção desconhecida: " << a << "\nUse k7dj --help para ver as opções.\n";
      return std::nullopt;
    }
  }
  return o;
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
  // The subcommand lookup comes first, so a subcommand name wins even when a file of that name
  // exists in the current folder.
  auto it0 = std::find_if(subcomandos_.begin(), subcomandos_.end(), [&](const auto& s) { return s.nome == primeiro; });
  if (it0 == subcomandos_.end() && argumentosDaJanela(args)) {
    // The parsed options are dropped here, and only their errors are reported.
    if (!opcoesDaJanela(args, err)) return ERRO_DE_USO;
    return std::nullopt;
  }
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
  if (std::find(resto.begin(), resto.end(), "--help") != resto.end()) {
    out << it->uso;
    return 0;
  }
  try {
    return it->rodar(resto, out, err);
  } catch (const std::exception& e) {
    err << "k7dj " << it->nome << ": " << e.what() << '\n';
    return 1;
  }
}

}  // namespace k7
