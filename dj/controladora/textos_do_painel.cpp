/*
 * Formats the controller panel's texts from the controller's state and its maps, each function
 * standing alone without widgets.
 */
#include "dj/controladora/textos_do_painel.h"

#include <cstdio>

#include "base/ascii.h"
#include "base/plural.h"

namespace k7 {

PilulaDaControladora pilulaDaControladora(const Controladora& c) {
  const std::string nome = c.mapa() && c.mapa()->nome ? *c.mapa()->nome : std::string();
  // A MIDI error wins over a recorded port, so the pill is never green while the system's MIDI is
  // closed.
  if (c.erroDoMidi()) return {"MIDI indisponível · " + nome, false};
  if (c.porta()) return {*c.porta() + " · " + nome, true};
  return {"mapa: " + nome, false};
}

std::string avisoDeMidiFechado(const std::string& erro) {
  return "Não consegui abrir o MIDI do sistema: " + erro;
}

std::string opcaoDoMapa(const Mapa& m) {
  return m.nome.value_or("") + " (" + contagem(m.controles.size(), "controle", "controles") + ")";
}

std::string bytesEmHex(const MensagemMidi& m) {
  std::string r;
  char par[4];
  for (const std::uint8_t b : m.bytes) {
    // Each byte needs two hex digits plus the terminator, which the 4-byte buffer holds; the bytes
    // 0x90 0x3C 0x7F give "90 3c 7f".
    std::snprintf(par, sizeof par, "%02x", b);
    if (!r.empty()) r += ' ';
    r += par;
  }
  return r;
}

std::string vinculoDaAcao(const Mapa* mapa, std::string_view acao) {
  if (!mapa) return "—";
  for (const Controle& c : mapa->controles) {
    if (c.acao != acao || !c.valido()) continue;
    char d1[4];
    // Masking keeps d1 at two digits in the 4-byte buffer. Every status other than NOTE_ON is
    // labelled CC, and channel 0 prints as "canal 1".
    std::snprintf(d1, sizeof d1, "%02x", c.d1 & 0xFF);
    std::string r = std::string(c.st == midi::NOTE_ON ? "nota" : "CC") + " " + d1 + " · canal " + std::to_string(c.ch + 1);
    if (c.lsb) r += " · 14 bits";
    return r;
  }
  return "—";
}

std::string avisoDeImportado(const MapaImportado& r) {
  std::string t = "Importado: " + contagem(r.mapa.controles.size(), "controle", "controles");
  if (!r.fora.empty())
    t += "; " + contagem(r.fora.size(), "ficou de fora", "ficaram de fora") + " (script ou função que o K7 DJ ainda não tem)";
  return t + ".";
}

std::string nomeDoArquivoDoMapa(const Mapa& m) {
  return nomeDeArquivoAscii(m.nome.value_or("")) + ".k7map.json";
}

std::string textoDoMapa(const Mapa& m) {
  return mapaParaJson(m).dump(1);
}

}  // namespace k7
