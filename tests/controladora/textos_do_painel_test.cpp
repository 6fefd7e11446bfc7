/*
 * Checks the panel's text helpers: the hex monitor line, how an action's binding is described, the
 * map's menu entry, its file name and JSON text, and the notice shown after an import.
 */
#include "dj/controladora/textos_do_painel.h"

#include <gtest/gtest.h>

namespace k7 {
namespace {

TEST(PainelDaControladora, TextosDoMonitorDaTabelaDoArquivoEDoAviso) {
  MensagemMidi m;
  m.bytes = {0x90, 0x0b, 0x7f};
  EXPECT_EQ(bytesEmHex(m), "90 0b 7f");

  Mapa mapa;
  mapa.nome = "Pioneer DDJ-400";
  // Channels print one-based and numbers in lowercase hex: CC 0x13 on channel 0 reads CC 13 ·
  // canal 1, with the 14-bit mark coming from the lsb.
  mapa.controles = {controleDe(midi::CONTROL_CHANGE, 0, 0x13, "deck1.pitch", "abs14", 0x33),
                    controleDe(midi::NOTE_ON, 1, 0x0b, "deck2.play", "botao"),
                    controleDe(midi::NOTE_ON, 0, 0x0c, "deck2.play", "botao")};
  EXPECT_EQ(vinculoDaAcao(&mapa, "deck1.pitch"), "CC 13 · canal 1 · 14 bits");
  EXPECT_EQ(vinculoDaAcao(&mapa, "deck2.play"), "nota 0b · canal 2") << "the first entry";
  EXPECT_EQ(vinculoDaAcao(&mapa, "deck1.cue"), "—");
  EXPECT_EQ(vinculoDaAcao(nullptr, "deck1.cue"), "—");
  EXPECT_EQ(opcaoDoMapa(mapa), "Pioneer DDJ-400 (3 controles)");

  // Each run of spaces, brackets or accented letters becomes one underscore, including at the end.
  // "Ação  nº 1" gives A_o_n_1.
  const std::pair<const char*, const char*> nomes[] = {{"Pioneer DDJ-400", "Pioneer_DDJ-400.k7map.json"},
                                                       {"Pioneer DDJ-FLX4", "Pioneer_DDJ-FLX4.k7map.json"},
                                                       {"Aprendido (DDJ-FLX4)", "Aprendido_DDJ-FLX4_.k7map.json"},
                                                       {"Ação  nº 1", "A_o_n_1.k7map.json"}};
  for (const auto& [nome, arquivo] : nomes) {
    mapa.nome = nome;
    EXPECT_EQ(nomeDoArquivoDoMapa(mapa), arquivo);
  }
  EXPECT_EQ(textoDoMapa(mapa).substr(0, 3), "{\n ") << "one space per level";

  MapaImportado r;
  r.mapa = mapa;
  // The left-out count is added only when fora is not empty.
  EXPECT_EQ(avisoDeImportado(r), "Importado: 3 controles.");
  r.fora = {"a", "b"};
  EXPECT_EQ(avisoDeImportado(r), "Importado: 3 controles; 2 ficaram de fora (script ou função que o K7 DJ ainda não tem).");
}

}  // namespace
}  // namespace k7
