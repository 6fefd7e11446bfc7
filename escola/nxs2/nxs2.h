#pragma once
// The on-screen CDJ-2000NXS2 front panel without its drawing: it turns pointer gestures (in
// screen pixels over a panel of a given width) and named button presses into operations on one
// Deck, keeps the player's own settings the deck does not hold (tempo range and slider, tempo
// reset, time mode, jog mode and weight, the VINYL SPEED ADJUST knobs), and works out once per
// frame everything the drawing shows: lights, display texts, screen waveform and jog wheel.
// The Qt drawing paints from quadro() and forwards the pointer here.
//
// UI thread only. Times (jog rates, idle timers, blinking) come from the Laco.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/laco.h"
#include "engine/deck.h"
#include "escola/nxs2/controles.h"

namespace k7 {

struct RangeTempo {
  std::string_view nome;
  double max;    // percent
  double passo;  // percent
};

inline constexpr std::array<RangeTempo, 4> RANGES{
    {{"±6", 6, 0.02}, {"±10", 10, 0.05}, {"±16", 16, 0.05}, {"WIDE", 100, 0.5}}};

// One turn of the jog platter is this many seconds of the track.
inline constexpr double REV_SEC = 1.8;

struct OpcoesNXS2 {
  int fase = 99;  // lesson stage; at 99 every control is live
  std::string nome = "CDJ · sem faixa";
  std::string cor = "#ff3b3b";  // accent colour of the jog's edge ring
  Deck* outro = nullptr;        // target of BEAT SYNC
};

enum class ToqueJog { nenhum, borda, topo };

// One column of the screen waveform, on its 700 × 170 surface.
struct BarraOnda {
  float x, y0, y1;
  bool tocada;  // left of the play line
};
struct LinhaBeat {
  float x, largura, altura;
};

// Everything one frame shows beyond the fixed body picture.
struct QuadroNXS2 {
  static constexpr int MAX_BARRAS = 234;  // columns every 3 units across 700
  static constexpr int MAX_LINHAS = 9;

  // Lights of each piece of CONTROLES: the state and the brightness the drawing uses (0..1,
  // following the state within 0.1 s).
  std::array<bool, nxs2::CONTROLES.size()> aceso{};
  std::array<float, nxs2::CONTROLES.size()> luz{};
  int pressionada = -1;  // piece under a held pointer, drawn brighter
  // Knob turns in degrees (vinyltouch, vinylrelease, jogadjust), easing to the value in 0.05 s.
  std::array<float, 3> knobGraus{-135, -135, 0};
  double cursorY = 997;  // tempo slider cursor, grid units

  // Display.
  std::string nome, tempo = "0:00.0", bpm = "---.-", tempoTexto = "+0.00";
  // The loaded track's cover as a JPEG, shown where the player shows artwork; none without one.
  std::shared_ptr<const std::vector<std::uint8_t>> capa;
  std::string_view range = "±10";
  bool mt = false;
  bool temOnda = false;
  int nBarras = 0, nLinhas = 0;
  std::array<BarraOnda, MAX_BARRAS> barras{};
  std::array<LinhaBeat, MAX_LINHAS> linhas{};

  // Jog wheel.
  bool temFaixa = false, tocando = false, vinyl = true;
  ToqueJog toque = ToqueJog::nenhum;
  double giro = 0;                  // radians the platter has turned
  double posAnel = 0;               // 0..1 round the position ring
  std::optional<double> cueAngulo;  // radians, from twelve o'clock clockwise minus π/2
  std::string tempoJog;             // "3:07"
  bool piscaLigado = true;          // blink phase of this frame

  // Segment i of the 60 of the position ring: how far (in segments) it lies behind the lit one.
  double atras(int i) const;
  // The one lit segment.
  int segmentoAceso() const;
};

class NXS2 {
 public:
  static constexpr int KNOB_TOUCH = 0, KNOB_RELEASE = 1, KNOB_JOG = 2;

  NXS2(Deck& deck, Laco& laco, OpcoesNXS2 opc = {});
  ~NXS2();
  NXS2(const NXS2&) = delete;
  NXS2& operator=(const NXS2&) = delete;

  // Per frame: lights, display texts, waveform and jog wheel into quadro().
  void desenhar();
  const QuadroNXS2& quadro() const { return q_; }

  // --- tempo ---
  void setTempo(double pct);
  void mostrarTempo();
  const RangeTempo& range() const { return RANGES[static_cast<std::size_t>(r_)]; }
  int indiceRange() const { return r_; }
  double tempoPct = 0;  // slider value, percent; the controller writes it after a sync

  // --- settings the panel holds ---
  bool tempoReset() const { return tempoReset_; }
  bool restante() const { return restante_; }
  bool vinyl() const { return vinyl_; }
  double jogAjuste() const { return knob_[KNOB_JOG]; }
  double knob(int i) const { return knob_[static_cast<std::size_t>(i)]; }
  ToqueJog toqueJog() const { return toque_; }
  const OpcoesNXS2& opcoes() const { return opc_; }
  Deck& deck() { return deck_; }

  // The display's track-name field (the loader writes title and key here).
  void definirNome(std::string nome) { q_.nome = std::move(nome); }
  void definirCapa(std::shared_ptr<const std::vector<std::uint8_t>> jpeg) { q_.capa = std::move(jpeg); }
  const std::string& nome() const { return q_.nome; }

  // --- named operations (the pointer and the controller both land here) ---
  // A control that acts on press: "play" toggles, "cue" presses CUE.
  void apertar(std::string_view id);
  // Release of a press control: "cue" lets CUE go.
  void soltar(std::string_view id);
  // A click: any control id of the panel; `indice` picks the hot cue pad 0..3. Inert controls
  // and unknown ids do nothing.
  void clicar(std::string_view id, bool shift = false, int indice = 0);
  // A knob (KNOB_TOUCH, KNOB_RELEASE, KNOB_JOG) set to 0..1, with its effect.
  void definirKnob(int i, double v);

  // --- pointer, in screen pixels from the panel's top-left corner ---
  void definirLargura(double px);  // the panel's width on screen; the height follows the grid
  double escala() const { return escala_; }
  void ponteiroAbaixo(double x, double y, bool shift = false);
  void ponteiroMove(double x, double y);
  void ponteiroAcima(double x, double y);
  void ponteiroCancelado();
  // The piece of CONTROLES under a grid point, topmost first, or -1.
  static int pecaEm(double gx, double gy);

 private:
  enum class Gesto { nenhum, botao, knob, slider, jog, vazio };
  void aplicarTempo();
  void sliderEm(double yTela);
  void jogAbaixo(double a, double raio);
  void jogMove(double a);
  void jogSolto();
  void atualizarTela();
  void atualizarOnda();
  void atualizarJog();
  void atualizarLuzes(double dt);

  Deck& deck_;
  Laco& laco_;
  OpcoesNXS2 opc_;
  int r_ = 1;
  bool tempoReset_ = false, restante_ = false, vinyl_ = true;
  std::array<double, 3> knob_{0, 0, 0.5};
  ToqueJog toque_ = ToqueJog::nenhum;
  double escala_ = 1;

  Gesto gesto_ = Gesto::nenhum;
  int peca_ = -1;
  bool shift_ = false;
  double yKnob_ = 0, vKnob_ = 0;
  int knobPegado_ = 0;
  double jogAngulo_ = 0, jogMs_ = 0;
  Temporizador ocioso_;  // the one pending jog idle timer; cancelled before the panel goes

  double ultimoQuadroMs_;
  QuadroNXS2 q_;
};

}  // namespace k7
