/*
 * Builds the factory keyboard map once and drives it. Teclado keeps its own copy of a map. On each
 * press it finds the first entry matching key and Shift, records it as held under the key's name
 * and sends its press value. The release looks the key up among the held ones, so it reaches the
 * same entry whatever Shift does then. Held entries are pointers into the copy, which never
 * changes after construction and cannot be copied, so they stay valid for the object's life.
 */
#include "dj/controladora/teclado.h"

namespace k7 {
namespace {

// Only entries given a soltura send anything on release; the factory map gives one (0) to CUE
// alone, so every other key acts once per press.
TeclaDoMapa tecla(std::string t, bool shift, std::string acao, std::string descricao, double aperto = 1,
                  std::optional<double> soltura = std::nullopt) {
  return TeclaDoMapa{std::move(t), shift, std::move(acao), aperto, soltura, std::move(descricao)};
}

// Each deck yields 20 entries (12 single keys, then 4 hot cues each with its Shift erase), and 8
// shared ones follow: 48 in all. Shift on the play key sets the cue point.
std::vector<TeclaDoMapa> fabrica() {
  std::vector<TeclaDoMapa> m;
  struct Mao {
    int deck;
    const char *play, *cue, *sync, *loopin, *loopout, *reloop, *beatloop, *tras, *frente, *menos, *mais;
    const char* cues[4];
  };
  // Deck 1 under the left hand, deck 2 mirrored under the right.
  const Mao maos[] = {{1, "D", "F", "1", "2", "3", "4", "Q", "A", "S", "F1", "F2", {"Z", "X", "C", "V"}},
                      {2, "L", ";", "6", "7", "8", "9", "U", "J", "K", "F5", "F6", {"M", ",", ".", "/"}}};
  for (const Mao& h : maos) {
    const std::string d = "deck" + std::to_string(h.deck);
    const std::string n = " (CDJ " + std::to_string(h.deck) + ")";
    m.push_back(tecla(h.play, false, d + ".play", "PLAY/PAUSE" + n));
    m.push_back(tecla(h.cue, false, d + ".cue", "CUE" + n, 1, 0));
    m.push_back(tecla(h.play, true, d + ".definircue", "marcar o CUE aqui" + n));
    m.push_back(tecla(h.sync, false, d + ".sync", "BEAT SYNC" + n));
    m.push_back(tecla(h.loopin, false, d + ".loopin", "LOOP IN" + n));
    m.push_back(tecla(h.loopout, false, d + ".loopout", "LOOP OUT" + n));
    m.push_back(tecla(h.reloop, false, d + ".reloop", "RELOOP/EXIT" + n));
    m.push_back(tecla(h.beatloop, false, d + ".beatloopN4", "loop de 4 batidas" + n));
    // A press searches two seconds (eight steps of a quarter second) back or forth.
    m.push_back(tecla(h.tras, false, d + ".jogbusca", "voltar 2 s" + n, -8));
    m.push_back(tecla(h.frente, false, d + ".jogbusca", "avançar 2 s" + n, 8));
    m.push_back(tecla(h.menos, false, d + ".tempo", "TEMPO − um passo" + n, -1));
    m.push_back(tecla(h.mais, false, d + ".tempo", "TEMPO + um passo" + n, 1));
    for (int k = 0; k < 4; ++k) {
      // k = 2 on deck 2 gives the key ".", the action "deck2.hotcue3" and the label "HOT CUE C
      // (CDJ 2)"; Shift on the same key erases that hot cue.
      m.push_back(tecla(h.cues[k], false, d + ".hotcue" + std::to_string(k + 1), "HOT CUE " + std::string(1, "ABCD"[k]) + n));
      m.push_back(tecla(h.cues[k], true, d + ".apagarcue" + std::to_string(k + 1),
                        "apagar HOT CUE " + std::string(1, "ABCD"[k]) + n));
    }
  }
  m.push_back(tecla("Up", false, "lib.navegar", "música anterior na coleção", -1));
  m.push_back(tecla("Down", false, "lib.navegar", "próxima música na coleção", 1));
  m.push_back(tecla("Left", true, "lib.carregar1", "carregar a selecionada no CDJ 1"));
  m.push_back(tecla("Right", true, "lib.carregar2", "carregar a selecionada no CDJ 2"));
  m.push_back(tecla("G", false, "mix.crossfaderpasso", "crossfader para o lado A", -1));
  m.push_back(tecla("H", false, "mix.crossfaderpasso", "crossfader para o lado B", 1));
  m.push_back(tecla("T", false, "mix.cue1", "CUE de fone do canal 1"));
  m.push_back(tecla("Y", false, "mix.cue2", "CUE de fone do canal 2"));
  return m;
}

}  // namespace

// Built by the first call and shared by every later one; it is also the default map a Teclado
// copies.
const std::vector<TeclaDoMapa>& MAPA_DO_TECLADO() {
  static const std::vector<TeclaDoMapa> m = fabrica();
  return m;
}

std::string rotuloDaTecla(const TeclaDoMapa& t) {
  return (t.shift ? "Shift+" : "") + t.tecla;
}

Teclado::Teclado(Executar executar, const std::vector<TeclaDoMapa>& mapa)
    : executar_(std::move(executar)), mapa_(mapa) {}

const TeclaDoMapa* Teclado::achar(std::string_view tecla, bool shift) const {
  for (const auto& t : mapa_)
    if (t.shift == shift && t.tecla == tecla) return &t;
  return nullptr;
}

bool Teclado::apertar(std::string_view tecla, bool shift, bool repeticao) {
  // The held check is by key name alone, so Shift+D while D is held is swallowed too, and a second
  // down event for a held key sends nothing.
  if (const auto it = seguras_.find(tecla); it != seguras_.end()) return true;  // held: nothing new
  const TeclaDoMapa* t = achar(tecla, shift);
  if (!t) return false;
  // A repeat with no recorded press is claimed but not recorded, so its later release returns
  // false.
  if (repeticao) return true;
  seguras_.emplace(std::string(tecla), t);
  if (executar_) executar_(t->acao, t->aperto);
  return true;
}

bool Teclado::soltar(std::string_view tecla, bool repeticao) {
  const auto it = seguras_.find(tecla);
  if (it == seguras_.end()) return false;
  if (repeticao) return true;
  const TeclaDoMapa* t = it->second;
  seguras_.erase(it);
  // Keys without a soltura are dropped silently, since their press already did all their work.
  if (t->soltura && executar_) executar_(t->acao, *t->soltura);
  return true;
}

void Teclado::esquecer() {
  // clear() is needed because a moved-from map is only guaranteed valid, not empty; after this no
  // key counts as held.
  auto seguras = std::move(seguras_);
  seguras_.clear();
  for (const auto& [_, t] : seguras)
    if (t->soltura && executar_) executar_(t->acao, *t->soltura);
}

}  // namespace k7
