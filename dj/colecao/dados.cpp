#include "dj/colecao/dados.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "analysis/registros_json.h"

namespace k7 {
using nlohmann::json;

std::string dadosDe(const Faixa& f) {
  json j{{"ordem", f.ordem},
         {"chave", f.chave},
         {"arquivo", f.arquivo},
         {"titulo", f.titulo},
         {"artista", f.artista},
         {"estado", textoDoEstado(f)},
         {"bpm", f.bpm},
         {"primeiroMs", f.primeiroMs},
         {"duracao", f.duracao},
         {"hotCues", json::array()},
         {"memoria", json::array()}};
  j["tom"] = f.tom ? json(*f.tom) : json(nullptr);
  for (const auto& h : f.hotCues) {
    json c{{"hot", h.hot}, {"ms", h.ms}, {"nome", h.nome}};
    if (h.cor) c["cor"] = *h.cor;
    if (h.fimMs) c["fimMs"] = *h.fimMs;
    j["hotCues"].push_back(std::move(c));
  }
  for (const auto& m : f.memoria) {
    json c{{"ms", m.ms}};
    if (!m.nome.empty()) c["nome"] = m.nome;
    if (m.fimMs) c["fimMs"] = *m.fimMs;
    j["memoria"].push_back(std::move(c));
  }
  if (f.cuesAuto) j["cuesAuto"] = *f.cuesAuto;
  if (f.energia) j["energia"] = *f.energia;
  if (f.origem) j["origem"] = *f.origem;
  if (!f.album.empty()) j["album"] = f.album;
  if (!f.genero.empty()) j["genero"] = f.genero;
  if (f.ano > 0) j["ano"] = f.ano;
  if (!f.capa.empty()) j["capa"] = f.capa;
  if (!f.aviso.empty()) j["aviso"] = f.aviso;
  if (f.manuais != Faixa::Manuais{}) {
    json m = json::array();
    if (f.manuais.bpm) m.push_back("bpm");
    if (f.manuais.grade) m.push_back("grade");
    if (f.manuais.tom) m.push_back("tom");
    if (f.manuais.etiquetas) m.push_back("etiquetas");
    j["manuais"] = std::move(m);
  }
  return j.dump();
}

void lerDados(const std::string& texto, Faixa& f) {
  const json j = json::parse(texto);
  if (!j.is_object()) throw std::runtime_error("dados sem campos");
  f.ordem = j.value("ordem", 0.0);
  f.arquivo = j.value("arquivo", std::string());
  f.titulo = j.value("titulo", std::string());
  f.artista = j.value("artista", std::string());
  lerEstado(j.value("estado", std::string("na fila")), f);
  f.bpm = j.value("bpm", 0.0);
  f.primeiroMs = j.value("primeiroMs", 0.0);
  f.duracao = j.value("duracao", 0.0);
  if (j.contains("tom") && !j["tom"].is_null()) f.tom = j["tom"].get<Tom>();
  if (j.contains("hotCues"))
    for (const auto& h : j.at("hotCues")) {
      const int hot = h.at("hot").get<int>();
      if (hot < 1 || hot > 8) throw std::runtime_error("hot cue fora de 1..8");
      HotCue c{hot, h.at("ms").get<double>(), h.value("nome", std::string())};
      if (h.contains("cor")) c.cor = h["cor"].get<std::uint32_t>();
      if (h.contains("fimMs")) c.fimMs = h["fimMs"].get<double>();
      f.hotCues.push_back(std::move(c));
    }
  if (j.contains("memoria"))
    for (const auto& m : j.at("memoria")) {
      CueDeMemoria c{m.at("ms").get<double>(), m.value("nome", std::string())};
      if (m.contains("fimMs")) c.fimMs = m["fimMs"].get<double>();
      f.memoria.push_back(std::move(c));
    }
  if (j.contains("cuesAuto")) f.cuesAuto = j["cuesAuto"].get<bool>();
  if (j.contains("energia")) f.energia = j["energia"].get<int>();
  if (j.contains("origem")) f.origem = j["origem"].get<std::string>();
  // Rows stored before tags were read have none of these: they come empty.
  f.album = j.value("album", std::string());
  f.genero = j.value("genero", std::string());
  f.ano = j.value("ano", 0);
  f.capa = j.value("capa", std::string());
  f.aviso = j.value("aviso", std::string());
  if (j.contains("manuais"))
    for (const auto& m : j.at("manuais")) {
      const auto nome = m.get<std::string>();
      f.manuais.bpm |= nome == "bpm";
      f.manuais.grade |= nome == "grade";
      f.manuais.tom |= nome == "tom";
      f.manuais.etiquetas |= nome == "etiquetas";
    }
}

}  // namespace k7
