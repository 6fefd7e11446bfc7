#pragma once
// The computer keyboard as a controller: keys bound to the same action ids as a MIDI map, in
// the layout DJs know from Mixxx's defaults (deck 1 under the left hand, deck 2 mirrored under
// the right). A key sends its press value once when it goes down and, for the keys that act
// while held (CUE), its release value when it comes up; the repeats of a held key send nothing.
// Keys are named as Qt's key sequences print them ("D", "1", ";", "F1", "Up"). UI thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k7 {

struct TeclaDoMapa {
  std::string tecla;  // the key, without Shift
  bool shift = false;
  std::string acao;                 // action id, as in a controller map
  double aperto = 1;                // the value sent when the key goes down
  std::optional<double> soltura;    // the value sent when it comes up, for keys that act while held
  std::string descricao;            // for the panel's table
};

// The factory keyboard map.
const std::vector<TeclaDoMapa>& MAPA_DO_TECLADO();
// "Shift+D", "F1", ";" — how the panel writes a key.
std::string rotuloDaTecla(const TeclaDoMapa& t);

class Teclado {
 public:
  using Executar = std::function<void(const std::string& acao, double valor)>;
  explicit Teclado(Executar executar, const std::vector<TeclaDoMapa>& mapa = MAPA_DO_TECLADO());
  Teclado(const Teclado&) = delete;
  Teclado& operator=(const Teclado&) = delete;

  // A key went down; repeticao: the system's auto-repeat of a held key. Returns whether the key
  // belongs to the map (a repeat of a mapped key counts as handled, and sends nothing).
  bool apertar(std::string_view tecla, bool shift, bool repeticao = false);
  // The key came up; the release goes to the binding the press found, whatever Shift does now.
  bool soltar(std::string_view tecla, bool repeticao = false);
  // The window lost the focus: the releases of held keys will not come, so they are sent now
  // (a CUE held while the DJ switches windows must not preview for ever).
  void esquecer();

 private:
  const TeclaDoMapa* achar(std::string_view tecla, bool shift) const;

  Executar executar_;
  std::vector<TeclaDoMapa> mapa_;
  std::map<std::string, const TeclaDoMapa*, std::less<>> seguras_;
};

}  // namespace k7
