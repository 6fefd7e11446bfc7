/*
 * Assembles the program's command line. The "config" and "atualizacao" runners are defined here;
 * the others come from their own files and are registered next to them in
 * linhaDeComandoDoPrograma. Each runner takes the arguments after the subcommand name plus an
 * output and an error stream, and returns the exit status. A bad argument gives
 * LinhaDeComando::ERRO_DE_USO, results go to out as JSON, and progress messages go to err.
 */
#include "app/linha_de_comando/subcomandos.h"

#include "base/arquivos.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/armazem.h"
#include "base/pastas.h"
#include "native/atualizador.h"
#include "native/configuracao.h"
#include "native/http.h"

namespace k7 {
namespace {

int subcomandoConfig(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // "config" takes no arguments at all.
  if (!args.empty()) {
    err << "k7dj config: argumento inesperado: " << args.front() << '\n';
    return LinhaDeComando::ERRO_DE_USO;
  }
  // The update address and key come from the saved settings; the other fields come from
  // compiled-in constants and the data and config folders.
  const Ajustes a = lerAjustes();
  nlohmann::json j = {
      {"produto", config::PRODUTO},
      {"versao", config::VERSAO},
      {"descricao", config::DESCRICAO},
      {"identificador", config::IDENTIFICADOR},
      {"dados", (pastaDeDados() / Armazem::ARQUIVO).string()},
      {"configuracao", (pastaDeConfiguracao() / "config.json").string()},
      {"atualizacao", {{"endereco", a.enderecoAtualizacao}, {"chave", a.chaveAtualizacao}}},
  };
  // Indented with two spaces.
  out << j.dump(2) << '\n';
  return 0;
}

int subcomandoAtualizacao(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool instalar = false;
  // "--instalar" is the only argument accepted, and repeating it changes nothing.
  for (const auto& a : args) {
    if (a == "--instalar") {
      instalar = true;
    } else {
      err << "k7dj atualizacao: argumento inesperado: " << a << '\n';
      return LinhaDeComando::ERRO_DE_USO;
    }
  }
  ClienteHttp http;
  Atualizador atualizador(lerAjustes(), http);
  const auto nova = atualizador.verificar();
  // An empty result from verificar means no newer version, reported as {"atual":true} with the
  // running version.
  if (!nova) {
    out << nlohmann::json{{"atual", true}, {"versao", config::VERSAO}}.dump() << '\n';
    return 0;
  }
  nlohmann::json j = {{"atual", false}, {"versao", nova->versao}, {"url", nova->url}, {"notas", nova->notas}};
  if (instalar) {
    const auto destino = Atualizador::executavelAtual();
    // Progress goes to err, so out holds only the JSON.
    err << "Baixando a atualização...\n";
    // The install target is the running executable's own path, which is then reported under
    // "instalada".
    atualizador.baixarEInstalar(*nova, destino);
    j["instalada"] = destino.string();
  }
  out << j.dump() << '\n';
  return 0;
}

}  // namespace

LinhaDeComando linhaDeComandoDoPrograma() {
  LinhaDeComando l;
  l.adicionar({"config", "mostra a configuração e onde ficam os dados, em JSON",
               "Uso: k7dj config\n\nMostra em JSON a versão, a pasta de dados, o arquivo de configuração e o\n"
               "endereço e a chave de atualização em uso.\n",
               subcomandoConfig});
  l.adicionar(
      {"atualizacao", "procura uma versão nova; com --instalar, baixa, confere e instala",
       "Uso: k7dj atualizacao [--instalar]\n\nConsulta o manifesto de versões e responde em JSON se há versão nova.\n"
       "Com --instalar, baixa o pacote, confere a assinatura com a chave configurada e\n"
       "substitui este executável; um pacote sem assinatura válida é recusado.\n",
       subcomandoAtualizacao});
  l.adicionar(subcomandoAnalisar());
  l.adicionar(subcomandoPendrive());
  l.adicionar(subcomandoMapa());
  l.adicionar(subcomandoImportar());
  l.adicionar(subcomandoXml());
  return l;
}

}  // namespace k7
