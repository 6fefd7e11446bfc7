#pragma once
// The four-channel DJM-900NXS2 panel without its drawing: the control catalogue and lesson
// stages, the change operation and its event, the level meters and the state every display
// frame shows. It keeps the controls' values and hands the work on: the audio graph around the
// Mixer engine (grafo_djm.h, wired from the controls in fiacao_djm.cpp), the back panel's
// cables (cabos_djm.h), the microphones with talk over (microfone_djm.h) and the tap tempo
// (tap_tempo.h). The Qt drawing paints from this state and turns pointer gestures into `mexer`
// calls.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/emissor.h"
#include "base/laco.h"
#include "engine/mixer.h"
#include "escola/djm900/beat_insert.h"
#include "escola/djm900/cabos_djm.h"
#include "escola/djm900/cor_canal.h"
#include "escola/djm900/grafo_djm.h"
#include "escola/djm900/microfone_djm.h"
#include "escola/djm900/selecoes_djm.h"
#include "escola/djm900/tap_tempo.h"

namespace k7 {

// A jack of the back panel and whether it is plugged (the value of a "traseiro" change).
struct Plugue {
  std::string jack;
  bool plugado = false;
  bool operator==(const Plugue&) const = default;
};

// The value of one control: a number (knobs, faders, switch positions, tempos), a text
// ("filter", "XF-A", "1/2"), a boolean (buttons), the FX FREQUENCY bands, a jack change, or
// nothing (no colour effect selected).
class Valor {
 public:
  Valor() = default;
  Valor(bool b) : v_(b) {}
  Valor(double d) : v_(d) {}
  Valor(int i) : v_(static_cast<double>(i)) {}
  Valor(const char* s) : v_(std::string(s)) {}
  Valor(std::string s) : v_(std::move(s)) {}
  Valor(std::string_view s) : v_(std::string(s)) {}
  Valor(BandasFx b) : v_(b) {}
  Valor(Plugue p) : v_(std::move(p)) {}

  bool vazio() const { return std::holds_alternative<std::monostate>(v_); }
  bool ehNumero() const { return std::holds_alternative<double>(v_); }
  bool ehTexto() const { return std::holds_alternative<std::string>(v_); }
  bool ehBooleano() const { return std::holds_alternative<bool>(v_); }
  bool ehBandas() const { return std::holds_alternative<BandasFx>(v_); }

  // A number (a boolean counts 0 or 1, a text holding a number is read), else 0.
  double numero() const;
  // The text, or "" for anything else.
  const std::string& texto() const;
  // A boolean, a non-zero number or a non-empty text.
  bool booleano() const;
  // The bands (all lit when the value holds none).
  BandasFx bandas() const;
  const Plugue* plugue() const { return std::get_if<Plugue>(&v_); }

  bool operator==(const Valor& o) const;

 private:
  std::variant<std::monostate, bool, double, std::string, BandasFx, Plugue> v_;
};

// The change event "mexer": the control, its new value and the channel 1..4 or none.
struct Mexida {
  std::string controle;
  Valor valor;
  std::optional<int> canal;
};

struct FaseDoControle {
  std::string_view id;
  int fase;
};

// Lesson stage of each control; an id not listed has stage 99.
inline constexpr std::array<FaseDoControle, 36> FASE_DO_CONTROLE{{
    {"fader", 6},      {"trim", 6},     {"hi", 6},     {"mid", 6},    {"low", 6},        {"cue", 6},
    {"mastercue", 6},  {"phones", 6},   {"mixing", 6}, {"master", 6}, {"medidor", 6},    {"crossfader", 6},
    {"assign", 6},     {"traseiro", 7}, {"booth", 7},  {"input", 7},  {"curvafader", 7}, {"curvacross", 7},
    {"split", 7},      {"beatfx", 9},   {"fxbeat", 9}, {"tap", 9},    {"autotap", 9},    {"fxnivel", 9},
    {"fxon", 9},       {"fxcanal", 9},  {"fxfreq", 9}, {"fxtela", 9}, {"corfx", 10},     {"cor", 10},
    {"parametro", 10}, {"mic", 13},     {"mic2", 13},  {"michi", 13}, {"miclow", 13},    {"micon", 13},
}};
int faseDoControle(std::string_view id);

// INPUT SELECT positions of channels 1 to 4, in selector order.
inline constexpr std::array<std::array<std::string_view, 4>, 4> ENTRADAS{{
    {"USB", "DIGITAL", "CD", "LINE"},
    {"USB", "DIGITAL", "CD", "PHONO"},
    {"USB", "DIGITAL", "CD", "PHONO"},
    {"USB", "DIGITAL", "CD", "LINE"},
}};

// Meter segments, bottom to top, in panel dB (peak dBFS + REF_MEDIDOR).
inline constexpr std::array<double, 15> SEGMENTOS{-24, -18, -15, -12, -9, -6, -4, -2, 0, 1, 2, 4, 6, 8, 10};
inline constexpr double REF_MEDIDOR = 5;
inline constexpr double DB_CLIP = 10;

// The control laws, as pure functions of the knob values.
double leiTrimDb(double v);                                    // -120 .. +9 dB
double leiEqDb(double v);                                      // -70 (kill), -26 .. +6 dB
double curvaFader(double curva, double v);                     // channel fader gain
std::pair<double, double> curvaCross(double curva, double x);  // gains of sides A and B

struct OpcoesDJM {
  // Without one the panel only keeps and paints state. The panel must go before its context.
  Contexto* ctx = nullptr;
  std::array<AudioNode*, 4> entradas{};  // source of each channel, or null
  AudioNode* saida = nullptr;            // receives the master output
  AudioNode* fone = nullptr;             // receives the headphone output
  AudioNode* booth = nullptr;            // receives the booth output
  std::vector<AudioNode*> mic;           // [mic 1] or [mic 1, mic 2]
  int fase = 6;
  bool travado = false;        // the drawing ignores the pointer
  std::string vista = "topo";  // "topo", "traseira" or "ambas"
  std::array<std::string, 4> ligacao{"CD", "CD", "CD", "CD"};
  // Initial values: control id → one value (all four channels for a per-channel control) or a
  // list (the first channels, in order); and cable states merged over the defaults.
  std::vector<std::pair<std::string, std::variant<Valor, std::vector<Valor>>>> inicial;
  std::map<std::string, bool, std::less<>> cabos;
  std::function<double(std::string_view fxcanal)> bpmDe;
  std::function<void(const std::string& controle, const Valor& valor, std::optional<int> canal)> aoMexer;
  Laco* laco = nullptr;  // clock of taps, clips and the beat phase; a steady clock when absent
};

struct BeatAtual {
  std::string efeito;
  std::string nome;
  Valor beat;                    // the step label, or the percent as a number
  std::optional<double> fracao;  // none for percent effects
  double bpm = 0;
  std::optional<int> ms;  // none for percent effects
  std::string canal;
  bool ligado = false;
  double nivel = 0;
  std::string modo;
  BandasFx freq;
};

struct EstadoCanal {
  int canal = 0;
  std::string input;
  double trim = 0, hi = 0, mid = 0, low = 0, cor = 0;
  bool cue = false;
  double fader = 0;
  std::string assign;
  bool soa = false;
  double nivel = -120;
  bool clip = false;
  double grave = -120;
};

struct EstadoMic {
  double mic = 0, mic2 = 0, michi = 0, miclow = 0;
  std::string micon;
};

struct EstadoDJM {
  int fase = 0;
  bool ligado = false;
  std::array<EstadoCanal, 4> canais;
  double crossfader = 0, curvafader = 0, curvacross = 0, master = 0, booth = 0;
  bool mastercue = false;
  double phones = 0, mixing = 0;
  std::string split;
  EstadoMic mic;
  Valor corfx;
  double parametro = 0;
  BeatAtual fx;
  std::map<std::string, bool, std::less<>> cabos;
  double nivelMaster = -120;
  bool clipMaster = false;
  double graveMaster = -120;
  bool somouGrave = false;
};

struct ContagemClips {
  std::array<int, 4> canais{};
  int master = 0;
};

inline constexpr double LONGE_NO_PASSADO = -1e12;

// The meters, in panel dB (levels) and dBFS RMS (bass).
struct Medidores {
  struct Canal {
    double db = -120, clipT = LONGE_NO_PASSADO, grave = -120;
    int clips = 0;
  };
  std::array<Canal, 4> canais;
  double L = -120, R = -120, clipT = LONGE_NO_PASSADO, grave = -120;
  int clips = 0;
  double mic = -120;
  std::optional<double> t;  // time of the last measurement, ms
};

// What one display frame shows beyond the controls themselves.
struct Quadro {
  std::array<int, 6> segmentos{};  // lit segments of channels 1-4, master L, master R
  bool tap = false, fxOn = false, mic = false;
  double faseBeat = 0;
  // BEAT FX screen: line 1 left/right, line 2 left/right, line 3 left/right.
  std::array<std::string, 6> tela{"ECHO", "MASTER", "128.0", "AUTO", "1", "469 ms"};
  bool efeitoAceso = false;  // the effect name in the screen's "on" colour
};

class DJM900 {
 public:
  // Every change of a control through `mexer` or a notifying `definir`.
  Evento<DJM900, Mexida> mexeu;

  // Panel sizes in millimetres: top view and back view.
  static constexpr double W = 330.6, H = 385.1, WT = 330.6, HT = 92;

  explicit DJM900(OpcoesDJM opc);
  ~DJM900();
  DJM900(const DJM900&) = delete;

  // Sets a control; channel 1..4, or none for all four channels of a per-channel control.
  // Notifies ("mexer" and aoMexer) only when `avisar`.
  void definir(std::string_view controle, Valor v, std::optional<int> canal = std::nullopt, bool avisar = false);
  // A gesture of the drawing: `definir` with notification; `indice` is the 0-based channel.
  void mexer(std::string_view controle, Valor v, std::optional<int> indice = std::nullopt);
  // Per-channel controls: that channel's value; "fxbeat": the step of the selected effect.
  Valor valor(std::string_view controle, int canal = 1) const;

  void desenhar();
  void setBpm(double bpm);
  double bpmFx() const;
  BeatAtual beatAtual() const;
  bool fxLigado() const;
  void plugar(std::string_view jack, bool plugado, bool avisar = false);
  bool ligado() const;
  bool soa(int canal) const;  // channel 1..4 sounds
  void vista(std::string_view v);
  const std::string& vista() const { return vista_; }
  void definirFase(int fase);
  int fase() const { return fase_; }
  bool travado() const { return opc_.travado; }
  bool aberto(std::string_view controle) const;  // its stage is open
  bool novo(std::string_view controle) const;    // its stage is the panel's
  void destruir();
  bool destruido() const { return destruido_; }

  // Buttons of the drawing.
  void baterTap();
  // A direct beat button: false (and no change) for a percent effect.
  bool apertarBeat(std::string_view rotulo);
  // ◀ (-1) and ▶ (+1): the neighbouring step, stopping at the ends.
  void passoBeat(int delta);
  // A colour effect button: selects it, or clears the selection when it is selected.
  void apertarCor(std::string_view id);
  // An FX FREQUENCY button: "low", "mid" or "hi".
  void alternarBanda(std::string_view banda);

  // Queries; each measures first when the last measurement is older than 15 ms.
  double nivel(int canal);
  double nivelMaster();
  bool clipou(int canal, double janelaMs = 1500);
  bool clipouMaster(double janelaMs = 1500);
  ContagemClips contagemClips();
  void zerarClips();
  double grave(int canal);
  double graveMaster();
  std::vector<int> canaisComGrave(double limite = -24);
  bool somouGrave(double limite = -24);
  EstadoDJM estado();

  const Medidores& medidores() const { return med_; }
  const Quadro& quadro() const { return quadro_; }
  const std::map<std::string, bool, std::less<>>& cabos() const { return cabos_.mapa(); }
  const std::array<std::string, 4>& ligacao() const { return opc_.ligacao; }
  double bpmAuto() const { return bpmAuto_; }
  double bpmTap() const { return tap_.bpm(); }
  double flashTap() const { return tap_.ultimoToque(); }

  // Tells the drawing what to repaint: a control id (with its channel 1..4, or none), "medidor"
  // (1..4 the channels, 5 and 6 master L and R), "tela", "tap", "fxon", "miclampada",
  // "botoesbeat", "traseiro", "vista", "fase", "destruir" or "tudo".
  std::function<void(std::string_view parte, std::optional<int> canal)> aoPintar;

  // The audio graph, for tests and measurement; null without an audio context.
  GrafoDJM* grafo() const { return grafo_.get(); }

  static bool porCanal(std::string_view controle);
  static bool ehJack(std::string_view nome) { return CabosDJM::ehJack(nome); }

 private:
  double agora() const;
  void pintar(std::string_view parte, std::optional<int> canal = std::nullopt);
  void avisarMudanca(const std::string& controle, const Valor& v, std::optional<int> canal);
  const Valor& global(std::string_view c) const;
  const Valor& doCanal(std::string_view c, int k) const;
  const EfeitoBeat& efeitoAtual() const;
  // The stored step of an effect, clamped into its range.
  int passo(const EfeitoBeat& e) const;
  // Reads the closed choices (assign, input, mic switch, tempo mode, headphone mode, effect
  // channel) from their stored texts into sel_, after a change of any of them.
  void resolverSelecoes();

  void montarAudio();
  void aplicarTudo();
  // What a control's change does to the audio graph (fiacao_djm.cpp).
  enum class ControleDJM {
    trim, hi, mid, low, cue, fader, assign, cor, input,  // per channel
    curvafader, crossfader, curvacross, master, booth, mastercue, phones, mixing, split,
    mic, corfx, traseiro,
    fx,          // the beat effect's settings
    fxReinicia,  // the beat effect's choice or switch: starts it afresh
    outro,       // nothing to apply
  };
  static ControleDJM controleDJM(std::string_view nome);
  void aplicar(std::string_view controle, std::optional<int> k);
  void aplicarCanal(ControleDJM controle, int k);
  void aplicarFader();
  void aplicarCross();
  void aplicarCabos();
  void aplicarMic();
  void aplicarCor(int k);
  void aplicarFx(bool reiniciar);
  void medir();
  void medirSePreciso();

  OpcoesDJM opc_;
  int fase_;
  std::string vista_;
  std::map<std::string, Valor, std::less<>> val_;
  std::map<std::string, std::array<Valor, 4>, std::less<>> canal_;
  std::map<std::string, int, std::less<>> passoFx_;
  CabosDJM cabos_;
  bool ligadoAplicado_ = true;

  // The closed choices as ids, kept in step with their texts in val_ and canal_.
  struct Selecoes {
    std::array<XfAssign, 4> lado{XfAssign::thru, XfAssign::thru, XfAssign::thru, XfAssign::thru};
    std::array<std::optional<Entrada>, 4> entrada{};
    ModoMic mic = ModoMic::desligado;
    ModoDoTempo tempo = ModoDoTempo::automatico;
    ModoDoFone fone = ModoDoFone::estereo;
    DestinoFx fx;
  };
  Selecoes sel_;
  // The source type each channel is wired to (opc_.ligacao), as an id.
  std::array<std::optional<Entrada>, 4> ligacao_{};

  double bpmAuto_ = 0;
  TapTempo tap_;
  MicrofoneDJM mic_;

  Medidores med_;
  Quadro quadro_;
  bool destruido_ = false;

  std::unique_ptr<GrafoDJM> grafo_;
};

}  // namespace k7
