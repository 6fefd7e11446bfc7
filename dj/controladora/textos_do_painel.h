#pragma once
// What the controller panel and the status pill show, without widgets: the texts of the pill,
// the map selector, the MIDI monitor and the learn table, the notice after an import, and the
// file name of an exported map.

#include <string>
#include <string_view>

#include "dj/controladora/controladora.h"

namespace k7 {

// "porta · mapa" (shown green) once a port is recorded, else "mapa: " and the map's name; while
// the system's MIDI could not be opened, "MIDI indisponível · " and the map's name.
struct PilulaDaControladora {
  std::string texto;
  bool conectada = false;
};
PilulaDaControladora pilulaDaControladora(const Controladora& c);

// "Não consegui abrir o MIDI do sistema: " and the system's reason.
std::string avisoDeMidiFechado(const std::string& erro);
// "Nome (93 controles)".
std::string opcaoDoMapa(const Mapa& m);
// The bytes in two-digit lower-case hexadecimal, one space apart.
std::string bytesEmHex(const MensagemMidi& m);
// What the active map binds to the action (its first entry): "CC 13 · canal 1 · 14 bits",
// "nota 0b · canal 2"; "—" when unbound.
std::string vinculoDaAcao(const Mapa* mapa, std::string_view acao);
// "Importado: 93 controles." or "Importado: 40 controles; 3 ficaram de fora (...)."
std::string avisoDeImportado(const MapaImportado& r);
// The map's name with every run of other than ASCII letters, digits, "_" and "-" as one "_",
// then ".k7map.json".
std::string nomeDoArquivoDoMapa(const Mapa& m);
// The exported map: the file form with one space of indentation per level.
std::string textoDoMapa(const Mapa& m);

}  // namespace k7
