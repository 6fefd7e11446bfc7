/*
 * Maps the analysis records to and from nlohmann::json. Key and section fields are read with
 * get_to. Every waveform value must be an integer within its LimitesDeOnda bound, and anything
 * else throws other_error 501 with the field's path and the reason.
 */
#include "analysis/registros_json.h"

#include <nlohmann/json.hpp>

namespace k7 {
namespace {

using nlohmann::json;

[[noreturn]] void recusar(const std::string& campo, const std::string& porque) {
  // Builds other_error 501 with a message of the form "field: reason".
  throw json::other_error::create(501, campo + ": " + porque, nullptr);
}

// Floats are refused even when whole. The bound is checked on the long long before it is narrowed
// to one byte.
std::uint8_t pequeno(const json& v, int maximo, const std::string& campo) {
  if (!v.is_number_integer()) recusar(campo, "esperava um inteiro");
  const auto n = v.get<long long>();
  if (n < 0 || n > maximo) recusar(campo, "fora da faixa 0.." + std::to_string(maximo));
  return static_cast<std::uint8_t>(n);
}

std::vector<std::uint8_t> lista(const json& j, int maximo, const std::string& campo) {
  if (!j.is_array()) recusar(campo, "esperava uma lista");
  std::vector<std::uint8_t> r;
  r.reserve(j.size());
  for (const auto& v : j) r.push_back(pequeno(v, maximo, campo));
  return r;
}

template <std::size_t N>
std::vector<std::array<std::uint8_t, N>> tuplas(const json& j, const std::array<std::uint8_t, N>& maximos,
                                                const std::string& campo) {
  if (!j.is_array()) recusar(campo, "esperava uma lista");
  std::vector<std::array<std::uint8_t, N>> r;
  r.reserve(j.size());
  for (const auto& e : j) {
    // Each entry must be a list of exactly N values.
    if (!e.is_array() || e.size() != N) recusar(campo, "esperava listas de " + std::to_string(N) + " valores");
    std::array<std::uint8_t, N> t;
    // Each position has its own maximum: the fourth value of a colour allows 31, the first three
    // 7.
    for (std::size_t i = 0; i < N; ++i) t[i] = pequeno(e[i], maximos[i], campo);
    r.push_back(t);
  }
  return r;
}

}  // namespace

void to_json(json& j, const Tom& t) {
  j = json{
      {"nome", t.nome}, {"tonica", t.tonica}, {"menor", t.menor}, {"camelot", t.camelot}, {"confianca", t.confianca}};
}

void from_json(const json& j, Tom& t) {
  j.at("nome").get_to(t.nome);
  j.at("tonica").get_to(t.tonica);
  // Only tonica is range-checked; the other key fields need only the right JSON type.
  if (t.tonica < 0 || t.tonica > 11) recusar("tom.tonica", "fora da faixa 0..11");
  j.at("menor").get_to(t.menor);
  j.at("camelot").get_to(t.camelot);
  j.at("confianca").get_to(t.confianca);
}

void to_json(json& j, const Secao& s) {
  j = json{{"ms", s.ms}, {"nome", s.nome}};
}

// The section name is not checked against the known names.
void from_json(const json& j, Secao& s) {
  j.at("ms").get_to(s.ms);
  j.at("nome").get_to(s.nome);
}

void to_json(json& j, const Ondas& o) {
  j = json{{"detalhe", {{"h", o.detalhe.h}, {"w", o.detalhe.w}}},
           {"cor", o.cor},
           {"prev400", {{"h", o.prev400.h}, {"w", o.prev400.w}}},
           {"prev100", {{"h", o.prev100.h}}}};
  // The colour overview is written only when present.
  if (o.prev1200) j["prev1200"] = *o.prev1200;
}

void from_json(const json& j, Ondas& o) {
  o.detalhe.h = lista(j.at("detalhe").at("h"), LimitesDeOnda::ALTURA, "ondas.detalhe.h");
  o.detalhe.w = lista(j.at("detalhe").at("w"), LimitesDeOnda::BRILHO, "ondas.detalhe.w");
  o.cor = tuplas<4>(j.at("cor"), LimitesDeOnda::COR, "ondas.cor");
  o.prev400.h = lista(j.at("prev400").at("h"), LimitesDeOnda::ALTURA, "ondas.prev400.h");
  o.prev400.w = lista(j.at("prev400").at("w"), LimitesDeOnda::BRILHO, "ondas.prev400.w");
  o.prev100.h = lista(j.at("prev100").at("h"), LimitesDeOnda::ALTURA_PREV100, "ondas.prev100.h");
  // Cleared first, so an Ondas being reused keeps no earlier overview when the JSON has none.
  o.prev1200.reset();
  // Older records have no colour overview; the analysis files are then written without one.
  if (j.contains("prev1200")) o.prev1200 = tuplas<6>(j.at("prev1200"), LimitesDeOnda::PREV1200, "ondas.prev1200");
}

}  // namespace k7
