/*
 * Checks Teclado, which turns key presses and releases, each with a Shift flag and a repeat flag,
 * into (action, value) sends through the callback given at construction. Gravador records every
 * send, so each test compares the full sequence. apertar and soltar return whether the key is
 * bound, and esquecer releases whatever is still held. The last test checks the key table itself
 * and its overlap with the factory MIDI map.
 */
#include "dj/controladora/teclado.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "dj/controladora/mapas.h"

namespace k7 {
namespace {

using Envio = std::pair<std::string, double>;

struct Gravador {
  std::vector<Envio> enviados;
  // The lambda captures this, so a Gravador must stay where it was built: a copy would keep
  // sending into the original's vector.
  Teclado teclado{[this](const std::string& a, double v) { enviados.push_back({a, v}); }};
};

// A held key sends once. Repeats, flagged or not, are dropped until a release, and play sends
// nothing on release.
TEST(Teclado, UmaTeclaSeguraEUmAperto) {
  Gravador g;
  EXPECT_TRUE(g.teclado.apertar("D", false));
  EXPECT_TRUE(g.teclado.apertar("D", false, true));  // the system's repeat
  EXPECT_TRUE(g.teclado.apertar("D", false));        // a repeat not flagged as one
  EXPECT_TRUE(g.teclado.soltar("D"));
  EXPECT_TRUE(g.teclado.apertar("D", false));
  EXPECT_EQ(g.enviados, (std::vector<Envio>{{"deck1.play", 1}, {"deck1.play", 1}}));
}

// Cue sends 1 on press and 0 on release, once each, even when the release arrives repeated.
TEST(Teclado, CueSeguroMandaApertoESolturaUmaVezSo) {
  Gravador g;
  g.teclado.apertar("F", false);
  for (int i = 0; i < 20; ++i) g.teclado.apertar("F", false, true);
  g.teclado.soltar("F", true);  // some systems repeat the release too
  g.teclado.soltar("F");
  g.teclado.apertar(";", false);
  g.teclado.soltar(";");
  EXPECT_EQ(g.enviados, (std::vector<Envio>{{"deck1.cue", 1}, {"deck1.cue", 0}, {"deck2.cue", 1}, {"deck2.cue", 0}}));
}

// Trace: Shift+D sends definircue. Z sends hotcue1, and pressing it with Shift while still held
// sends nothing; after the release, Shift+Z sends apagarcue1. Shift+Left loads deck 1, Up and Down
// browse by -1 and +1, and A and K nudge by -8 and +8.
TEST(Teclado, ShiftEscolheOutraAcaoEASolturaVaiParaOQueFoiApertado) {
  Gravador g;
  g.teclado.apertar("D", true);
  g.teclado.soltar("D");
  g.teclado.apertar("Z", false);
  g.teclado.apertar("Z", true);  // still held: nothing new
  g.teclado.soltar("Z");
  g.teclado.apertar("Z", true);
  g.teclado.apertar("/", false);
  g.teclado.apertar("Left", true);
  g.teclado.soltar("Left");
  EXPECT_FALSE(g.teclado.apertar("Left", false)) << "plain arrows left and right are not bound";
  g.teclado.apertar("Up", false);
  g.teclado.apertar("Down", false);
  g.teclado.apertar("A", false);
  g.teclado.apertar("K", false);
  g.teclado.apertar("F6", false);
  g.teclado.apertar("G", false);
  g.teclado.apertar("T", false);
  EXPECT_EQ(g.enviados, (std::vector<Envio>{{"deck1.definircue", 1},
                                            {"deck1.hotcue1", 1},
                                            {"deck1.apagarcue1", 1},
                                            {"deck2.hotcue4", 1},
                                            {"lib.carregar1", 1},
                                            {"lib.navegar", -1},
                                            {"lib.navegar", 1},
                                            {"deck1.jogbusca", -8},
                                            {"deck2.jogbusca", 8},
                                            {"deck2.tempo", 1},
                                            {"mix.crossfaderpasso", -1},
                                            {"mix.cue1", 1}}));
  // An unbound key returns false on both press and release.
  EXPECT_FALSE(g.teclado.apertar("P", false));
  EXPECT_FALSE(g.teclado.soltar("P"));
}

// esquecer sends a release only for actions that have one, so cue gets 0 and play gets nothing.
TEST(Teclado, PerderOFocoSoltaOQueEstavaSeguro) {
  Gravador g;
  g.teclado.apertar("F", false);
  g.teclado.apertar("D", false);
  g.teclado.esquecer();
  EXPECT_FALSE(g.teclado.soltar("F")) << "already released";
  EXPECT_EQ(g.enviados, (std::vector<Envio>{{"deck1.cue", 1}, {"deck1.play", 1}, {"deck1.cue", 0}}));
}

TEST(Teclado, MapaSemTeclasRepetidasEComRotulos) {
  std::set<std::pair<std::string, bool>> vistas;
  for (const auto& t : MAPA_DO_TECLADO()) {
    EXPECT_TRUE(vistas.insert({t.tecla, t.shift}).second) << rotuloDaTecla(t) << " bound twice";
    EXPECT_FALSE(t.descricao.empty()) << rotuloDaTecla(t);
  }
  // Shifted entries get a Shift+ prefix on their label.
  EXPECT_EQ(rotuloDaTecla(MAPA_DO_TECLADO()[2]), "Shift+D");
  // The MIDI-side ids the keyboard shares with the factory maps exist there too.
  std::set<std::string> midi;
  for (const auto& c : MAPAS_DE_FABRICA.front().controles) midi.insert(c.acao);
  for (const char* a : {"deck1.play", "deck1.cue", "deck1.sync", "deck2.hotcue4", "lib.navegar", "lib.carregar2"})
    EXPECT_TRUE(midi.contains(a)) << a;
}

}  // namespace
}  // namespace k7
