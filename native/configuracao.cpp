/*
 * Builds the program settings in three layers: the built-in defaults of Ajustes, then text fields
 * from an optional JSON file, then two environment variables. Each layer overrides the one before
 * it. A field is replaced only when its layer provides it, so a missing file, section or field
 * leaves the earlier value in place.
 */
#include "native/configuracao.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "base/pastas.h"

namespace k7 {
namespace {

// A present field of any type other than string throws with its dotted name, such as
// "atualizacao.chave"; this includes null.
void texto(const nlohmann::json& obj, const char* secao, const char* campo, std::string& destino,
           const std::string& onde) {
  if (!obj.contains(campo)) return;
  const auto& v = obj.at(campo);
  if (!v.is_string())
    throw std::runtime_error(onde + ": \"" + secao + "." + campo + "\" precisa ser texto");
  destino = v.get<std::string>();
}

void ambiente(const char* nome, std::string& destino) {
  // An unset or empty variable keeps the current value, so setting one to an empty string cannot
  // clear a setting.
  if (const char* v = std::getenv(nome); v && *v) destino = v;
}

}  // namespace

Ajustes lerAjustes(const std::filesystem::path& arquivo) {
  Ajustes a;
  std::error_code ec;
  // An error while checking counts as a missing file, so the defaults apply instead of a throw.
  if (std::filesystem::exists(arquivo, ec)) {
    const std::string onde = "configuração " + arquivo.string();
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) throw std::runtime_error(onde + ": não consegui ler o arquivo");
    std::stringstream ss;
    ss << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error(onde + ": JSON inválido");
    if (j.contains("atualizacao")) {
      const auto& at = j.at("atualizacao");
      if (!at.is_object()) throw std::runtime_error(onde + ": \"atualizacao\" precisa ser um objeto");
      texto(at, "atualizacao", "endereco", a.enderecoAtualizacao, onde);
      texto(at, "atualizacao", "chave", a.chaveAtualizacao, onde);
    }
    if (j.contains("gravacoes")) {
      const auto& g = j.at("gravacoes");
      if (!g.is_object()) throw std::runtime_error(onde + ": \"gravacoes\" precisa ser um objeto");
      texto(g, "gravacoes", "pasta", a.pastaGravacoes, onde);
    }
  }
  ambiente("K7DJ_ATUALIZACAO_ENDERECO", a.enderecoAtualizacao);
  ambiente("K7DJ_ATUALIZACAO_CHAVE", a.chaveAtualizacao);
  return a;
}

Ajustes lerAjustes() {
  return lerAjustes(pastaDeConfiguracao() / "config.json");
}

}  // namespace k7
