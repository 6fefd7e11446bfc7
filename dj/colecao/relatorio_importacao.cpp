/*
 * Turns an import's report into the two forms its ends need: a JSON object with fixed keys for the
 * command line, and a few Portuguese lines for the window's message. Both only read the report,
 * and the counts are printed as they stand.
 */
#include "dj/colecao/relatorio_importacao.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace k7 {

std::string relatorioEmJson(const RelatorioDeImportacao& r) {
  // The three lists start as empty arrays so their keys appear even when nothing was missing,
  // merged or left out.
  nlohmann::json j = {{"faixas", r.faixas},         {"hotCues", r.hotCues}, {"cuesDeMemoria", r.cuesDeMemoria},
                      {"loops", r.loops},           {"playlists", r.playlists}, {"pastas", r.pastas},
                      {"sumidas", nlohmann::json::array()}, {"mescladas", nlohmann::json::array()},
                      {"naoTomados", nlohmann::json::array()}};
  // Paths come from outside and may not be UTF-8; the JSON must be.
  for (const auto& s : r.sumidas) j["sumidas"].push_back(utf8Reparado(s));
  for (const auto& s : r.mescladas) j["mescladas"].push_back(utf8Reparado(s));
  for (const auto& n : r.naoTomados)
    j["naoTomados"].push_back({{"onde", utf8Reparado(n.onde)}, {"motivo", utf8Reparado(n.motivo)}});
  return j.dump();
}

std::string resumoDoRelatorio(const RelatorioDeImportacao& r) {
  std::string s = std::to_string(r.faixas) + " músicas novas, " + std::to_string(r.hotCues) + " hot cues, " +
                  std::to_string(r.cuesDeMemoria) + " cues de memória, " + std::to_string(r.loops) + " loops, " +
                  std::to_string(r.playlists) + " playlists.";
  // Each extra line appears only when its list has entries, so an import with nothing merged,
  // missing or left out yields a single sentence.
  if (!r.mescladas.empty())
    s += "\n" + std::to_string(r.mescladas.size()) + " músicas já estavam na coleção e ganharam o que faltava.";
  if (!r.sumidas.empty())
    s += "\n" + std::to_string(r.sumidas.size()) + " arquivos não foram encontrados (use Localizar... para ligá-los).";
  if (!r.naoTomados.empty()) {
    s += "\nNão importado:";
    // At most ten reasons are listed; with 13, ten lines follow and then "e mais 3.".
    const std::size_t mostrar = std::min<std::size_t>(r.naoTomados.size(), 10);
    for (std::size_t i = 0; i < mostrar; ++i) s += "\n  " + r.naoTomados[i].onde + ": " + r.naoTomados[i].motivo;
    if (r.naoTomados.size() > mostrar) s += "\n  e mais " + std::to_string(r.naoTomados.size() - mostrar) + ".";
  }
  return s;
}

}  // namespace k7
