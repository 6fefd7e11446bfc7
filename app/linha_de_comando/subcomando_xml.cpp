// `k7dj xml SAIDA.xml [--playlist NOME]...`: the stored collection as a rekordbox collection XML.

#include <nlohmann/json.hpp>

#include "app/linha_de_comando/subcomandos.h"
#include "base/arquivos.h"
#include "base/laco_manual.h"
#include "base/pastas.h"
#include "dj/colecao/biblioteca.h"
#include "dj/colecao/rekordbox_xml.h"

namespace k7 {
namespace fs = std::filesystem;
namespace {

constexpr const char* USO = "Uso: k7dj xml SAIDA.xml [--playlist NOME]...\n";

int rodarXml(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string saida;
  std::vector<std::string> nomes;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--playlist") {
      // A "--playlist" at the end has no name after it to take.
      if (i + 1 >= args.size()) {
        err << "k7dj xml: --playlist sem nome\n" << USO;
        return LinhaDeComando::ERRO_DE_USO;
      }
      nomes.push_back(args[++i]);
    } else if (args[i].starts_with("--")) {
      err << "k7dj xml: opção desconhecida: " << args[i] << '\n' << USO;
      return LinhaDeComando::ERRO_DE_USO;
    } else if (saida.empty()) {
      saida = args[i];
    } else {
      err << "k7dj xml: argumento inesperado: " << args[i] << '\n' << USO;
      return LinhaDeComando::ERRO_DE_USO;
    }
  }
  if (saida.empty()) {
    err << "k7dj xml: faltou o arquivo de saída\n" << USO;
    return LinhaDeComando::ERRO_DE_USO;
  }
  LacoManual laco;
  Biblioteca bib(laco, pastaDeDados());
  // An unavailable store is not a usage mistake, so it exits with 1 and the library's own warning.
  if (!bib.armazenamentoDisponivel()) {
    err << "k7dj xml: " << bib.aviso() << '\n';
    return 1;
  }
  // The stored collection is loaded first, so that the playlist lookups below search it.
  bib.restaurar();
  std::vector<std::int64_t> ids;
  for (const auto& n : nomes) {
    // A playlist or a folder, by name or by path ("Sexta/Pico"); the name must say one.
    auto achados = bib.playlists().procurar(n, false);
    for (auto id : bib.playlists().procurar(n, true)) achados.push_back(id);
    if (achados.size() != 1) {
      err << "k7dj xml: " << (achados.empty() ? "nenhuma playlist ou pasta chamada " : "mais de uma playlist ou pasta chamada ")
          << n << (achados.empty() ? "" : "; use o caminho com \"/\"") << '\n';
      for (auto id : achados) err << "  " << bib.playlists().caminho(id) << '\n';
      return LinhaDeComando::ERRO_DE_USO;
    }
    // The ids keep the order of the "--playlist" arguments; with no "--playlist" the list stays
    // empty.
    ids.push_back(achados[0]);
  }
  try {
    // A failed write becomes exit status 1 with the exception's message.
    gravarXmlDaColecao(caminhoDoArgumento(saida), bib, ids);
  } catch (const std::exception& e) {
    err << "k7dj xml: " << e.what() << '\n';
    return 1;
  }
  std::size_t faixas = 0;
  {
    // What was written, counted as a reader would.
    const auto lido = lerArquivoXmlDoRekordbox(caminhoDoArgumento(saida), {});
    faixas = lido.pacote.faixas.size();
  }
  // One JSON line, such as {"arquivo":"/x/a.xml","faixas":12}.
  out << nlohmann::json{{"arquivo", caminhoParaUtf8(caminhoDoArgumento(saida))}, {"faixas", faixas}}.dump() << '\n';
  return 0;
}

}  // namespace

Subcomando subcomandoXml() {
  // Name, one-line summary, full help text and the runner, in the order Subcomando takes them.
  return {"xml", "grava a coleção (ou playlists) como coleção XML do rekordbox",
          std::string(USO) +
              "\n"
              "Grava a coleção guardada no formato DJ_PLAYLISTS que o rekordbox e outros programas\n"
              "de DJ importam: cada faixa com o caminho do arquivo, etiquetas, tom, a grade (TEMPO,\n"
              "o primeiro tempo forte como Battito 1), hot cues, cues de memória e loops\n"
              "(POSITION_MARK) e a árvore de pastas e playlists. Com --playlist (quantas vezes\n"
              "quiser; vale uma pasta ou um caminho \"Sexta/Pico\"), só essas e suas faixas.\n"
              "O arquivo antigo só é substituído quando o novo está inteiro no disco.\n",
          rodarXml};
}

}  // namespace k7
