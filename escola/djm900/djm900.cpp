#include "escola/djm900/djm900.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "audio/montagem.h"
#include "audio/nos.h"
#include "base/ascii.h"

namespace k7 {

// ---------------------------------------------------------------------------------------------
// Valor

double Valor::numero() const {
  if (auto d = std::get_if<double>(&v_)) return *d;
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  if (auto s = std::get_if<std::string>(&v_)) {
    // from_chars, unlike strtod, reads "0.5" whatever the user's locale.
    const char* ini = s->data() + (s->starts_with('+') ? 1 : 0);
    const char* fim = s->data() + s->size();
    double d = 0;
    auto [p, erro] = std::from_chars(ini, fim, d);
    if (erro == std::errc() && p == fim && ini != fim && std::isfinite(d)) return d;
  }
  return 0;
}

const std::string& Valor::texto() const {
  static const std::string vazio;
  if (auto s = std::get_if<std::string>(&v_)) return *s;
  return vazio;
}

bool Valor::booleano() const {
  if (auto b = std::get_if<bool>(&v_)) return *b;
  if (auto d = std::get_if<double>(&v_)) return *d != 0;
  if (auto s = std::get_if<std::string>(&v_)) return !s->empty();
  return !vazio();
}

BandasFx Valor::bandas() const {
  if (auto b = std::get_if<BandasFx>(&v_)) return *b;
  return {};
}

bool Valor::operator==(const Valor& o) const {
  if (v_.index() != o.v_.index()) return false;
  if (auto a = std::get_if<BandasFx>(&v_)) {
    auto b = std::get_if<BandasFx>(&o.v_);
    return a->low == b->low && a->mid == b->mid && a->hi == b->hi;
  }
  if (auto a = std::get_if<Plugue>(&v_)) return *a == *std::get_if<Plugue>(&o.v_);
  if (auto a = std::get_if<bool>(&v_)) return *a == *std::get_if<bool>(&o.v_);
  if (auto a = std::get_if<double>(&v_)) return *a == *std::get_if<double>(&o.v_);
  if (auto a = std::get_if<std::string>(&v_)) return *a == *std::get_if<std::string>(&o.v_);
  return true;  // both empty
}

// ---------------------------------------------------------------------------------------------
// Catalogue and laws

int faseDoControle(std::string_view id) {
  for (const auto& f : FASE_DO_CONTROLE)
    if (f.id == id) return f.fase;
  return 99;
}

namespace {

constexpr std::array<std::string_view, 9> POR_CANAL{"input", "trim", "hi",    "mid",   "low",
                                                    "cor",   "cue",  "fader", "assign"};

// Defaults of the global controls (fxbeat lives in passoFx, corfx starts with none).
std::vector<std::pair<std::string, Valor>> padroesGlobais() {
  return {{"crossfader", 0.5},    {"curvafader", 1},   {"curvacross", 1}, {"master", 0.8},     {"booth", 0.5},
          {"mastercue", false},   {"phones", 0.5},     {"mixing", 0.5},   {"split", "STEREO"}, {"mic", 0.0},
          {"mic2", 0.0},          {"michi", 0.5},      {"miclow", 0.5},   {"micon", "OFF"},    {"corfx", Valor()},
          {"parametro", 0.5},     {"beatfx", "echo"},  {"fxnivel", 0.5},  {"fxon", false},     {"fxcanal", "MASTER"},
          {"fxfreq", BandasFx{}}, {"autotap", "AUTO"}, {"tap", 0.0}};
}

std::string maiusculas(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The three input jack types of a channel (0-based).
std::array<std::string_view, 3> tiposDeJack(int k) {
  if (k == 0 || k == 3) return {"digital", "cd", "line"};
  return {"digital", "cd", "phono"};
}

std::string nomeJack(int k, std::string_view tipo) {
  return "ch" + std::to_string(k + 1) + "-" + std::string(tipo);
}

const std::vector<std::string>& JACKS() {
  static const std::vector<std::string> j = [] {
    std::vector<std::string> v{"ac",   "power",  "master1", "master2", "booth", "rec",  "digout",
                               "send", "return", "gnd",     "link",    "usb",   "mic1", "mic2"};
    for (int k = 0; k < 4; ++k)
      for (auto t : tiposDeJack(k)) v.push_back(nomeJack(k, t));
    return v;
  }();
  return j;
}

double balistica(double novo, double mostrado, double dt) {
  return std::max(novo, mostrado - 26 * dt);
}

// Always a point: the screen must not follow the user's locale, as printf would.
std::string umaDecimal(double v) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 1);
  return std::string(b, r.ptr);
}

// The step of a value for an effect: a text is a label or a number, a number is a fraction or
// a percent; anything else is no step.
std::optional<int> passoDoValor(const EfeitoBeat& e, const Valor& v) {
  if (v.ehTexto()) return indicePasso(e, v.texto());
  if (v.ehNumero()) return indicePasso(e, v.numero());
  return std::nullopt;
}

}  // namespace

double leiTrimDb(double v) {
  if (v >= 0.5) return 18 * (v - 0.5);
  if (v <= 0.005) return -120;
  return 40 * std::log10(v / 0.5);
}

double leiEqDb(double v) {
  if (v <= 0.02) return -70;
  if (v < 0.5) return -26 * (1 - v / 0.5);
  return 6 * (v - 0.5) / 0.5;
}

double curvaFader(double curva, double v) {
  if (curva == 0) return std::pow(v, 2.6);
  if (curva == 1) return std::pow(v, 1.6);
  if (curva == 2) return 1 - std::pow(1 - v, 5);
  return v;
}

std::pair<double, double> curvaCross(double curva, double x) {
  if (curva == 0) return {1 - x, x};
  if (curva == 2) return {x > 0.97 ? (1 - x) / 0.03 : 1.0, x < 0.03 ? x / 0.03 : 1.0};
  return {std::cos(x * std::numbers::pi / 2), std::sin(x * std::numbers::pi / 2)};
}

bool DJM900::porCanal(std::string_view c) {
  return std::find(POR_CANAL.begin(), POR_CANAL.end(), c) != POR_CANAL.end();
}

bool DJM900::ehJack(std::string_view nome) {
  const auto& j = JACKS();
  return std::find(j.begin(), j.end(), nome) != j.end();
}

// ---------------------------------------------------------------------------------------------
// Construction

DJM900::DJM900(OpcoesDJM opc) : opc_(std::move(opc)) {
  for (auto& l : opc_.ligacao) l = maiusculas(l);
  fase_ = opc_.fase;
  vista_ = opc_.vista;

  for (auto& [id, v] : padroesGlobais()) val_[id] = v;
  const std::array<std::pair<std::string_view, Valor>, 8> padroesCanal{{{"trim", 0.5},
                                                                        {"hi", 0.5},
                                                                        {"mid", 0.5},
                                                                        {"low", 0.5},
                                                                        {"cor", 0.5},
                                                                        {"cue", false},
                                                                        {"fader", 0.0},
                                                                        {"assign", "THRU"}}};
  for (auto& [id, v] : padroesCanal) canal_[std::string(id)].fill(v);
  for (int k = 0; k < 4; ++k) canal_["input"][k] = opc_.ligacao[k];
  for (const auto& e : EFEITOS_BEAT) passoFx_[std::string(e.id)] = e.ini;

  for (const auto& j : JACKS()) cabos_[j] = false;
  cabos_["ac"] = cabos_["power"] = cabos_["master1"] = true;
  cabos_["booth"] = opc_.booth != nullptr;
  cabos_["mic1"] = !opc_.mic.empty() && opc_.mic[0] != nullptr;
  cabos_["mic2"] = opc_.mic.size() > 1 && opc_.mic[1] != nullptr;
  for (int k = 0; k < 4; ++k) {
    const std::string tipo = minusculasAscii(opc_.ligacao[k]);
    for (auto t : tiposDeJack(k)) cabos_[nomeJack(k, t)] = (t == tipo);
  }

  for (auto& [id, ini] : opc_.inicial) {
    if (auto lista = std::get_if<std::vector<Valor>>(&ini)) {
      if (porCanal(id)) {
        for (std::size_t k = 0; k < lista->size() && k < 4; ++k) canal_[id][k] = (*lista)[k];
      } else if (!lista->empty()) {
        val_[id] = lista->front();
      }
      continue;
    }
    const Valor& v = std::get<Valor>(ini);
    if (porCanal(id)) {
      canal_[id].fill(v);
    } else if (id == "fxbeat") {
      // The step belongs to the selected effect, as with definir.
      const auto& e = efeitoAtual();
      if (auto i = passoDoValor(e, v)) passoFx_[std::string(e.id)] = *i;
    } else {
      val_[id] = v;
    }
  }
  for (auto& [jack, plugado] : opc_.cabos)
    if (ehJack(jack)) cabos_[jack] = plugado;

  ligadoAplicado_ = ligado();
  if (opc_.ctx) {
    montarAudio();
  }
  aplicarTudo();
}

DJM900::~DJM900() = default;

double DJM900::agora() const {
  if (opc_.laco) return opc_.laco->agoraMs();
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void DJM900::pintar(std::string_view parte, std::optional<int> canal) {
  if (aoPintar) aoPintar(parte, canal);
}

const Valor& DJM900::global(std::string_view c) const {
  static const Valor nada;
  auto it = val_.find(c);
  return it == val_.end() ? nada : it->second;
}

const Valor& DJM900::doCanal(std::string_view c, int k) const {
  static const Valor nada;
  auto it = canal_.find(c);
  return it == canal_.end() ? nada : it->second[k];
}

const EfeitoBeat& DJM900::efeitoAtual() const {
  const EfeitoBeat* e = efeitoBeat(global("beatfx").texto());
  return e ? *e : EFEITOS_BEAT[1];
}

int DJM900::passo(const EfeitoBeat& e) const {
  auto it = passoFx_.find(e.id);
  const int i = it == passoFx_.end() ? e.ini : it->second;
  if (e.percentual()) return std::clamp(i, 0, static_cast<int>(e.pct.size()) - 1);
  return std::clamp(i, e.de, e.ate);
}

// ---------------------------------------------------------------------------------------------
// Audio graph

void DJM900::montarAudio() {
  grafo_ = std::make_unique<GrafoDJM>(*opc_.ctx, opc_);
}

// The controls whose change reaches the audio graph, looked up once per change instead of
// compared name by name.
DJM900::ControleDJM DJM900::controleDJM(std::string_view nome) {
  static const std::unordered_map<std::string_view, ControleDJM> TABELA = {
      {"trim", ControleDJM::trim},           {"hi", ControleDJM::hi},
      {"mid", ControleDJM::mid},             {"low", ControleDJM::low},
      {"cue", ControleDJM::cue},             {"fader", ControleDJM::fader},
      {"assign", ControleDJM::assign},       {"cor", ControleDJM::cor},
      {"input", ControleDJM::input},         {"curvafader", ControleDJM::curvafader},
      {"crossfader", ControleDJM::crossfader}, {"curvacross", ControleDJM::curvacross},
      {"master", ControleDJM::master},       {"booth", ControleDJM::booth},
      {"mastercue", ControleDJM::mastercue}, {"phones", ControleDJM::phones},
      {"mixing", ControleDJM::mixing},       {"split", ControleDJM::split},
      {"mic", ControleDJM::mic},             {"mic2", ControleDJM::mic},
      {"michi", ControleDJM::mic},           {"miclow", ControleDJM::mic},
      {"micon", ControleDJM::mic},           {"corfx", ControleDJM::corfx},
      {"parametro", ControleDJM::corfx},     {"traseiro", ControleDJM::traseiro},
      {"fxnivel", ControleDJM::fx},          {"fxcanal", ControleDJM::fx},
      {"fxfreq", ControleDJM::fx},           {"tap", ControleDJM::fx},
      {"autotap", ControleDJM::fx},          {"beatfx", ControleDJM::fxReinicia},
      {"fxbeat", ControleDJM::fxReinicia},   {"fxon", ControleDJM::fxReinicia},
  };
  const auto it = TABELA.find(nome);
  return it == TABELA.end() ? ControleDJM::outro : it->second;
}

void DJM900::aplicarTudo() {
  if (grafo_) {
    for (int k = 0; k < 4; ++k)
      for (auto c : {ControleDJM::trim, ControleDJM::hi, ControleDJM::mid, ControleDJM::low, ControleDJM::cue})
        aplicarCanal(c, k);
    for (auto c : {"master", "booth", "mastercue", "phones", "mixing"}) aplicar(c, std::nullopt);
    aplicarMic();
    aplicarFader();
    aplicarCross();
    for (int k = 0; k < 4; ++k) aplicarCor(k);
    aplicarCabos();
    aplicarFx(false);
  }
  pintar("tudo");
}

void DJM900::aplicarCanal(ControleDJM c, int k) {
  GrafoDJM& g = *grafo_;
  switch (c) {
    case ControleDJM::trim:
      g.definirTrim(k, std::pow(10.0, leiTrimDb(doCanal("trim", k).numero()) / 20));
      break;
    case ControleDJM::hi:
      g.definirEq(k, EqBand::high, leiEqDb(doCanal("hi", k).numero()));
      break;
    case ControleDJM::mid:
      g.definirEq(k, EqBand::mid, leiEqDb(doCanal("mid", k).numero()));
      break;
    case ControleDJM::low:
      g.definirEq(k, EqBand::low, leiEqDb(doCanal("low", k).numero()));
      break;
    case ControleDJM::cue:
      g.definirCue(k, doCanal("cue", k).booleano());
      break;
    case ControleDJM::fader:
      aplicarFader();
      break;
    case ControleDJM::assign:
      aplicarCross();
      break;
    case ControleDJM::cor:
      aplicarCor(k);
      break;
    case ControleDJM::input:
      aplicarCabos();
      break;
    default:
      break;
  }
}

void DJM900::aplicarFader() {
  const double curva = global("curvafader").numero();
  for (int k = 0; k < 4; ++k) grafo_->definirFader(k, curvaFader(curva, doCanal("fader", k).numero()));
}

void DJM900::aplicarCross() {
  auto [a, b] = curvaCross(global("curvacross").numero(), global("crossfader").numero());
  for (int k = 0; k < 4; ++k) {
    const std::string& lado = doCanal("assign", k).texto();
    if (lado == "A")
      grafo_->definirCross(k, XfAssign::a, a);
    else if (lado == "B")
      grafo_->definirCross(k, XfAssign::b, b);
    else
      grafo_->definirCross(k, XfAssign::thru, 1.0);
  }
}

void DJM900::aplicar(std::string_view nome, std::optional<int> k) {
  if (!grafo_) return;
  GrafoDJM& g = *grafo_;
  const ControleDJM c = controleDJM(nome);
  switch (c) {
    case ControleDJM::fader:
    case ControleDJM::assign:
    case ControleDJM::input:
      aplicarCanal(c, k.value_or(0));  // these apply to every channel at once
      if (c == ControleDJM::assign) aplicarFx(false);
      return;
    case ControleDJM::trim:
    case ControleDJM::hi:
    case ControleDJM::mid:
    case ControleDJM::low:
    case ControleDJM::cue:
    case ControleDJM::cor:
      if (k)
        aplicarCanal(c, *k);
      else
        for (int i = 0; i < 4; ++i) aplicarCanal(c, i);
      return;
    case ControleDJM::curvafader:
      aplicarFader();
      return;
    case ControleDJM::crossfader:
    case ControleDJM::curvacross:
      aplicarCross();
      return;
    case ControleDJM::master:
      g.definirMaster(global("master").numero());
      return;
    case ControleDJM::booth: {
      const double b = global("booth").numero();
      g.definirBooth(ligado() && cabos_["booth"] ? b * b : 0.0);
      return;
    }
    case ControleDJM::mastercue:
      g.definirMasterCue(global("mastercue").booleano());
      return;
    case ControleDJM::phones: {
      const double p = global("phones").numero();
      g.definirFone(ligado() ? 1.6 * p * p : 0.0);
      return;
    }
    case ControleDJM::mixing:
    case ControleDJM::split:
      g.definirMonitor(global("split").texto() == "MONO SPLIT", global("mixing").numero());
      return;
    case ControleDJM::mic:
      aplicarMic();
      return;
    case ControleDJM::corfx:
      for (int i = 0; i < 4; ++i) aplicarCor(i);
      return;
    case ControleDJM::traseiro:
      aplicarCabos();
      return;
    case ControleDJM::fx:
      aplicarFx(false);
      return;
    case ControleDJM::fxReinicia:
      aplicarFx(true);
      return;
    case ControleDJM::outro:
      return;
  }
}

void DJM900::aplicarCabos() {
  if (!grafo_) return;
  GrafoDJM& g = *grafo_;
  const bool on = ligado();
  for (int k = 0; k < 4; ++k) g.definirEntrada(k, soa(k + 1));
  g.definirEnergia(on);
  g.definirSaidaMaster(on && (cabos_["master1"] || cabos_["master2"]));
  const double b = global("booth").numero();
  g.definirBooth(on && cabos_["booth"] ? b * b : 0.0, 0.006);
  const double p = global("phones").numero();
  g.definirFone(on ? 1.6 * p * p : 0.0, 0.006);
  aplicarMic();
  if (on != ligadoAplicado_) {
    ligadoAplicado_ = on;
    aplicarFx(false);
  }
}

void DJM900::aplicarMic() {
  if (!grafo_) return;
  GrafoDJM& g = *grafo_;
  const bool on = ligado();
  const double m1 = global("mic").numero(), m2 = global("mic2").numero();
  g.definirMic(0, on && cabos_["mic1"] ? 3 * m1 * m1 : 0.0);
  g.definirMic(1, on && cabos_["mic2"] ? 3 * m2 * m2 : 0.0);
  g.definirMicEq(24 * (global("michi").numero() - 0.5), 24 * (global("miclow").numero() - 0.5));
  g.definirMicLigado(global("micon").texto() != "OFF");
}

void DJM900::aplicarCor(int k) {
  if (!grafo_) return;
  grafo_->definirCor(k, global("corfx").texto(), doCanal("cor", k).numero(), global("parametro").numero(), bpmFx());
}

void DJM900::aplicarFx(bool reiniciar) {
  if (!grafo_) return;
  GrafoDJM& g = *grafo_;
  const std::string& f = global("fxcanal").texto();
  for (int k = 0; k < 4; ++k) {
    const std::string& lado = doCanal("assign", k).texto();
    g.definirEnvioCanal(k, f == std::to_string(k + 1) || (f == "XF-A" && lado == "A") || (f == "XF-B" && lado == "B"));
  }
  g.definirEnvioMic(f == "MIC");
  g.definirEnvioMaster(f == "MASTER");

  const BeatAtual b = beatAtual();
  ConfigFx c;
  c.efeito = b.efeito;
  c.bpm = b.bpm;
  c.beats = b.fracao.value_or(1);
  if (!b.fracao) c.pct = static_cast<int>(b.beat.numero());
  c.T = 60 / c.bpm * c.beats;
  c.nivel = b.nivel;
  c.on = b.ligado && ligado();
  c.bandas = b.freq;
  c.reiniciar = reiniciar;
  g.configurarFx(c);
  if (global("corfx").texto() == "dubecho")
    for (int k = 0; k < 4; ++k) aplicarCor(k);
}

// ---------------------------------------------------------------------------------------------
// Changes

void DJM900::definir(std::string_view controle, Valor v, std::optional<int> canal, bool avisar) {
  if (canal && (*canal < 1 || *canal > 4)) return;  // no such channel: nothing to change
  std::optional<int> k;
  if (canal) k = *canal - 1;
  const std::string id(controle);
  if (id == "fxbeat") {
    const EfeitoBeat& e = efeitoAtual();
    const std::optional<int> i = passoDoValor(e, v);
    if (!i) return;
    passoFx_[std::string(e.id)] = *i;
    v = valor("fxbeat");
  } else if (porCanal(id)) {
    auto& a = canal_[id];
    if (k)
      a[*k] = v;
    else
      a.fill(v);
  } else {
    val_[id] = v;
  }
  if (grafo_) aplicar(id, k);
  pintar(id, canal);
  if (id == "beatfx" || id == "fxbeat") pintar("botoesbeat");
  if (avisar) avisarMudanca(id, v, canal);
}

void DJM900::mexer(std::string_view controle, Valor v, std::optional<int> indice) {
  std::optional<int> canal;
  if (indice) canal = *indice + 1;
  definir(controle, std::move(v), canal, true);
}

void DJM900::avisarMudanca(const std::string& controle, const Valor& v, std::optional<int> canal) {
  if (opc_.aoMexer) opc_.aoMexer(controle, v, canal);
  emit("mexer", Mexida{controle, v, canal});
}

Valor DJM900::valor(std::string_view controle, int canal) const {
  if (controle == "fxbeat") {
    const EfeitoBeat& e = efeitoAtual();
    const int i = passo(e);
    if (e.percentual()) return static_cast<double>(e.pct[static_cast<std::size_t>(i)]);
    return rotuloPasso(e, i);
  }
  if (porCanal(controle)) return doCanal(controle, std::clamp(canal, 1, 4) - 1);
  return global(controle);
}

void DJM900::setBpm(double bpm) {
  bpmAuto_ = bpm > 0 ? bpm : 0;
  if (grafo_) aplicarFx(false);
}

double DJM900::bpmFx() const {
  if (global("autotap").texto() == "TAP" && bpmTap_ != 0) return bpmTap_;
  double b = 0;
  if (opc_.bpmDe) b = opc_.bpmDe(global("fxcanal").texto());
  if (b == 0 || !std::isfinite(b)) b = bpmAuto_;
  return b > 0 ? b : 128;
}

BeatAtual DJM900::beatAtual() const {
  const EfeitoBeat& e = efeitoAtual();
  BeatAtual b;
  b.efeito = std::string(e.id);
  b.nome = std::string(e.nome);
  b.beat = valor("fxbeat");
  b.bpm = bpmFx();
  if (!e.percentual()) {
    b.fracao = BEATS[static_cast<std::size_t>(passo(e))].fracao;
    b.ms = static_cast<int>(std::lround(60000 / b.bpm * *b.fracao));
  }
  b.canal = global("fxcanal").texto();
  b.ligado = global("fxon").booleano();
  b.nivel = global("fxnivel").numero();
  b.modo = global("autotap").texto();
  b.freq = global("fxfreq").bandas();
  return b;
}

bool DJM900::fxLigado() const {
  return global("fxon").booleano();
}

bool DJM900::ligado() const {
  auto plugado = [&](const char* j) {
    auto it = cabos_.find(j);
    return it != cabos_.end() && it->second;
  };
  return plugado("ac") && plugado("power");
}

bool DJM900::soa(int canal) const {
  if (canal < 1 || canal > 4) return false;
  const int k = canal - 1;
  if (!ligado() || !opc_.entradas[k]) return false;
  if (doCanal("input", k).texto() != opc_.ligacao[k]) return false;
  auto it = cabos_.find(nomeJack(k, minusculasAscii(opc_.ligacao[k])));
  return it != cabos_.end() && it->second;
}

void DJM900::plugar(std::string_view jack, bool plugado, bool avisar) {
  if (!ehJack(jack)) return;
  cabos_[std::string(jack)] = plugado;
  aplicarCabos();
  pintar("traseiro");
  pintar("tudo");
  if (avisar) avisarMudanca("traseiro", Plugue{std::string(jack), plugado}, std::nullopt);
}

void DJM900::vista(std::string_view v) {
  vista_ = std::string(v);
  pintar("vista");
}

void DJM900::definirFase(int fase) {
  fase_ = fase;
  pintar("fase");
}

bool DJM900::aberto(std::string_view c) const {
  return faseDoControle(c) <= fase_;
}

bool DJM900::novo(std::string_view c) const {
  for (const auto& f : FASE_DO_CONTROLE)
    if (f.id == c) return f.fase == fase_;
  return false;
}

void DJM900::destruir() {
  if (destruido_) return;
  destruido_ = true;
  if (grafo_) grafo_->calarSaida();
  pintar("destruir");
}

// ---------------------------------------------------------------------------------------------
// Buttons

void DJM900::baterTap() {
  const double agora = this->agora();
  std::erase_if(toques_, [&](double t) { return agora - t >= 2200; });
  toques_.push_back(agora);
  if (toques_.size() > 5) toques_.erase(toques_.begin(), toques_.end() - 5);
  if (toques_.size() >= 2) {
    const double media = (toques_.back() - toques_.front()) / static_cast<double>(toques_.size() - 1);
    bpmTap_ = std::round(600000 / media) / 10;
  }
  flashTap_ = agora;
  if (global("autotap").texto() != "TAP") definir("autotap", "TAP");
  definir("tap", bpmTap_, std::nullopt, true);
}

bool DJM900::apertarBeat(std::string_view rotulo) {
  if (efeitoAtual().percentual()) return false;
  mexer("fxbeat", rotulo);
  return true;
}

void DJM900::passoBeat(int delta) {
  const EfeitoBeat& e = efeitoAtual();
  mexer("fxbeat", rotuloPasso(e, passo(e) + delta));
}

void DJM900::apertarCor(std::string_view id) {
  if (global("corfx").texto() == id)
    mexer("corfx", Valor());
  else
    mexer("corfx", id);
}

void DJM900::alternarBanda(std::string_view banda) {
  BandasFx b = global("fxfreq").bandas();
  if (banda == "low") b.low = !b.low;
  if (banda == "mid") b.mid = !b.mid;
  if (banda == "hi") b.hi = !b.hi;
  mexer("fxfreq", b);
}

// ---------------------------------------------------------------------------------------------
// Meters

void DJM900::medir() {
  if (!grafo_) return;
  GrafoDJM& g = *grafo_;
  const double agora = this->agora();
  const double dt = med_.t ? std::clamp((agora - *med_.t) / 1000, 0.0, 0.2) : 0.0;
  med_.t = agora;
  // Panel dB; silence stays at the floor rather than 5 dB above it.
  auto painel = [](double p) { return p <= -120 ? -120 : p + REF_MEDIDOR; };
  auto clip = [&](double p, double& clipT, int& clips) {
    if (p < DB_CLIP) return;
    // Uninterrupted clipping counts once.
    if (agora - clipT > 300) ++clips;
    clipT = agora;
  };
  for (int k = 0; k < 4; ++k) {
    auto& c = med_.canais[k];
    const double p = painel(g.picoCanal(k));
    c.db = balistica(p, c.db, dt);
    clip(p, c.clipT, c.clips);
    c.grave = g.graveCanal(k);
  }
  const double pl = painel(g.picoMasterL());
  const double pr = painel(g.picoMasterR());
  med_.L = balistica(pl, med_.L, dt);
  med_.R = balistica(pr, med_.R, dt);
  clip(std::max(pl, pr), med_.clipT, med_.clips);
  med_.grave = g.graveMaster();
  med_.mic = g.picoMic();

  // Talk over ducks the dry channels while the microphone speaks.
  const bool duck = global("micon").texto() == "TALK OVER" && med_.mic > -40;
  if (duck != duck_) {
    duck_ = duck;
    g.abaixarCanais(duck);
  }
}

void DJM900::medirSePreciso() {
  if (!grafo_) return;
  if (!med_.t || agora() - *med_.t > 15) medir();
}

double DJM900::nivel(int canal) {
  if (canal < 1 || canal > 4) return -120;
  medirSePreciso();
  return med_.canais[canal - 1].db;
}

double DJM900::nivelMaster() {
  medirSePreciso();
  return std::max(med_.L, med_.R);
}

bool DJM900::clipou(int canal, double janelaMs) {
  if (canal < 1 || canal > 4) return false;
  medirSePreciso();
  return agora() - med_.canais[canal - 1].clipT < janelaMs;
}

bool DJM900::clipouMaster(double janelaMs) {
  medirSePreciso();
  return agora() - med_.clipT < janelaMs;
}

ContagemClips DJM900::contagemClips() {
  medirSePreciso();
  ContagemClips c;
  for (int k = 0; k < 4; ++k) c.canais[k] = med_.canais[k].clips;
  c.master = med_.clips;
  return c;
}

void DJM900::zerarClips() {
  for (auto& c : med_.canais) c.clips = 0;
  med_.clips = 0;
}

double DJM900::grave(int canal) {
  if (canal < 1 || canal > 4) return -120;
  medirSePreciso();
  return med_.canais[canal - 1].grave;
}

double DJM900::graveMaster() {
  medirSePreciso();
  return med_.grave;
}

std::vector<int> DJM900::canaisComGrave(double limite) {
  medirSePreciso();
  std::vector<int> r;
  for (int k = 0; k < 4; ++k)
    if (med_.canais[k].grave > limite) r.push_back(k + 1);
  return r;
}

bool DJM900::somouGrave(double limite) {
  return canaisComGrave(limite).size() >= 2;
}

EstadoDJM DJM900::estado() {
  EstadoDJM e;
  e.fase = fase_;
  e.ligado = ligado();
  for (int k = 0; k < 4; ++k) {
    auto& c = e.canais[k];
    c.canal = k + 1;
    c.input = doCanal("input", k).texto();
    c.trim = doCanal("trim", k).numero();
    c.hi = doCanal("hi", k).numero();
    c.mid = doCanal("mid", k).numero();
    c.low = doCanal("low", k).numero();
    c.cor = doCanal("cor", k).numero();
    c.cue = doCanal("cue", k).booleano();
    c.fader = doCanal("fader", k).numero();
    c.assign = doCanal("assign", k).texto();
    c.soa = soa(k + 1);
    c.nivel = nivel(k + 1);
    c.clip = clipou(k + 1);
    c.grave = grave(k + 1);
  }
  e.crossfader = global("crossfader").numero();
  e.curvafader = global("curvafader").numero();
  e.curvacross = global("curvacross").numero();
  e.master = global("master").numero();
  e.booth = global("booth").numero();
  e.mastercue = global("mastercue").booleano();
  e.phones = global("phones").numero();
  e.mixing = global("mixing").numero();
  e.split = global("split").texto();
  e.mic = {global("mic").numero(), global("mic2").numero(), global("michi").numero(), global("miclow").numero(),
           global("micon").texto()};
  e.corfx = global("corfx");
  e.parametro = global("parametro").numero();
  e.fx = beatAtual();
  e.cabos = cabos_;
  e.nivelMaster = nivelMaster();
  e.clipMaster = clipouMaster();
  e.graveMaster = graveMaster();
  e.somouGrave = somouGrave();
  return e;
}

// ---------------------------------------------------------------------------------------------
// Frame update

void DJM900::desenhar() {
  medir();
  const double agora = this->agora();
  const bool on = ligado();

  auto segmentos = [&](double db, double clipT) {
    if (!on) return 0;
    if (agora - clipT < 1000) return static_cast<int>(SEGMENTOS.size());
    return static_cast<int>(std::count_if(SEGMENTOS.begin(), SEGMENTOS.end(), [&](double s) { return s <= db; }));
  };
  std::array<int, 6> n{};
  for (int k = 0; k < 4; ++k) n[k] = segmentos(med_.canais[k].db, med_.canais[k].clipT);
  n[4] = segmentos(med_.L, med_.clipT);
  n[5] = segmentos(med_.R, med_.clipT);
  for (int i = 0; i < 6; ++i)
    if (n[i] != quadro_.segmentos[i]) {
      quadro_.segmentos[i] = n[i];
      pintar("medidor", i + 1);
    }

  // The beat phase runs from the clock, not from a deck's grid.
  const double bpm = bpmFx();
  const double p = 60000 / bpm;
  const double fase = std::fmod(agora, p) / p;
  quadro_.faseBeat = fase < 0 ? fase + 1 : fase;
  const double f = quadro_.faseBeat;
  const std::string& micon = global("micon").texto();
  const bool tap = on && (f < 0.18 || agora - flashTap_ < 90);
  const bool fxOn = on && fxLigado() && f < 0.75;
  const bool mic = on && (micon == "ON" || (micon == "TALK OVER" && f < 0.5));
  if (tap != quadro_.tap) quadro_.tap = tap, pintar("tap");
  if (fxOn != quadro_.fxOn) quadro_.fxOn = fxOn, pintar("fxon");
  if (mic != quadro_.mic) quadro_.mic = mic, pintar("miclampada");

  std::array<std::string, 6> t{};
  if (on) {
    const BeatAtual b = beatAtual();
    t[0] = b.nome;
    t[1] = b.canal == "MASTER" ? "MST" : b.canal;
    t[2] = umaDecimal(b.bpm);
    t[3] = b.modo;
    if (b.beat.ehNumero()) {
      const int pct = static_cast<int>(b.beat.numero());
      t[4] = (pct > 0 ? "+" : "") + std::to_string(pct) + "%";
      t[5] = "LEVEL " + std::to_string(std::lround(100 * b.nivel));
    } else {
      t[4] = b.beat.texto();
      t[5] = std::to_string(b.ms.value_or(0)) + " ms";
    }
  }
  const bool aceso = on && fxLigado();
  bool mudou = aceso != quadro_.efeitoAceso;
  quadro_.efeitoAceso = aceso;
  for (int i = 0; i < 6; ++i)
    if (t[i] != quadro_.tela[i]) {
      quadro_.tela[i] = t[i];
      mudou = true;
    }
  if (mudou) pintar("tela");
}

}  // namespace k7
