/*
 * Implements the panel's state and how it changes: Valor's conversions, the control laws,
 * construction from OpcoesDJM, the change path, the meters and the per-frame update. A change goes
 * through definir. It stores the value in val_, canal_ or passoFx_, refreshes sel_ when a
 * selection text changed, applies it to the audio graph when one exists, asks the drawing to
 * repaint and optionally notifies. The meter queries share med_, and each measures at most once
 * per 15 ms. desenhar compares what a frame should show against quadro_ and repaints only the
 * parts that differ.
 */
#include "escola/djm900/djm900.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <numbers>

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
    // The whole text must be consumed and the result finite. So "0.5x", "" and "inf" all give 0.
    if (erro == std::errc() && p == fim && ini != fim && std::isfinite(d)) return d;
  }
  return 0;
}

const std::string& Valor::texto() const {
  // A function-local static, so the reference returned for a non-text value stays valid after the
  // call.
  static const std::string vazio;
  if (auto s = std::get_if<std::string>(&v_)) return *s;
  return vazio;
}

bool Valor::booleano() const {
  if (auto b = std::get_if<bool>(&v_)) return *b;
  if (auto d = std::get_if<double>(&v_)) return *d != 0;
  if (auto s = std::get_if<std::string>(&v_)) return !s->empty();
  // Only the empty value, bands and a plug reach here: the empty value is false, while bands and a
  // plug count as true.
  return !vazio();
}

BandasFx Valor::bandas() const {
  // Anything that is not bands gives a default-constructed BandasFx.
  if (auto b = std::get_if<BandasFx>(&v_)) return *b;
  return {};
}

bool Valor::operator==(const Valor& o) const {
  // Different alternatives are never equal: the number 1, the boolean true and the text "1" all
  // differ.
  if (v_.index() != o.v_.index()) return false;
  if (auto a = std::get_if<BandasFx>(&v_)) {
    auto b = std::get_if<BandasFx>(&o.v_);
    return a->low == b->low && a->mid == b->mid && a->hi == b->hi;
  }
  if (auto a = std::get_if<Plugue>(&v_)) return *a == *std::get_if<Plugue>(&o.v_);
  if (auto a = std::get_if<bool>(&v_)) return *a == *std::get_if<bool>(&o.v_);
  if (auto a = std::get_if<double>(&v_)) return *a == *std::get_if<double>(&o.v_);
  if (auto a = std::get_if<std::string>(&v_)) return *a == *std::get_if<std::string>(&o.v_);
  // Only std::monostate is left, and two empty values are equal.
  return true;  // both empty
}

// ---------------------------------------------------------------------------------------------
// Catalogue and laws

int faseDoControle(std::string_view id) {
  // First match wins; an unlisted id gets 99, which keeps it closed at any stage below 99.
  for (const auto& f : FASE_DO_CONTROLE)
    if (f.id == id) return f.fase;
  return 99;
}

namespace {

// The controls stored per channel in canal_, four values each; all other ids live in val_.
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
  // ASCII only, so "cd" becomes "CD" and other bytes pass unchanged.
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

double balistica(double novo, double mostrado, double dt) {
  // Rises at once but falls at most 26 dB per second. With -6 shown, -30 measured and dt 0.1 s,
  // the result is max(-30, -8.6) = -8.6.
  return std::max(novo, mostrado - 26 * dt);
}

// Always a point: the screen must not follow the user's locale, as printf would.
std::string umaDecimal(double v) {
  char b[32];
  // Fixed notation with one decimal: 128 gives "128.0".
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 1);
  return std::string(b, r.ptr);
}

// The step of a value for an effect: a text is a label or a number, a number is a fraction or
// a percent; anything else is no step.
std::optional<int> passoDoValor(const EfeitoBeat& e, const Valor& v) {
  // A text is read as a step label, a number as a fraction or a percent; indicePasso decides which
  // step matches.
  if (v.ehTexto()) return indicePasso(e, v.texto());
  if (v.ehNumero()) return indicePasso(e, v.numero());
  return std::nullopt;
}

}  // namespace

double leiTrimDb(double v) {
  // The upper half is linear from 0 to +9 dB. The lower half is 40·log10(v/0.5): v = 0.25 gives
  // about -12 dB. At v ≤ 0.005 it drops straight to the -120 floor.
  if (v >= 0.5) return 18 * (v - 0.5);
  if (v <= 0.005) return -120;
  return 40 * std::log10(v / 0.5);
}

double leiEqDb(double v) {
  // At or below 0.02 the band is killed. Below the centre it is linear from -26 to 0 (v = 0.25
  // gives -13); above it, 0 to +6 (v = 0.75 gives +3).
  if (v <= 0.02) return -70;
  if (v < 0.5) return -26 * (1 - v / 0.5);
  return 6 * (v - 0.5) / 0.5;
}

double curvaFader(double curva, double v) {
  // At v = 0.5, curve 0 gives about 0.165, curve 1 about 0.33 and curve 2 about 0.97; any other
  // curve value is linear.
  if (curva == 0) return std::pow(v, 2.6);
  if (curva == 1) return std::pow(v, 1.6);
  if (curva == 2) return 1 - std::pow(1 - v, 5);
  return v;
}

std::pair<double, double> curvaCross(double curva, double x) {
  // Curve 0 crossfades linearly. Curve 2 keeps both sides at full except in the last 3% before the
  // far end: x = 0.985 gives A = 0.5. Any other curve is constant power: x = 0.5 gives about 0.707
  // on each side.
  if (curva == 0) return {1 - x, x};
  if (curva == 2) return {x > 0.97 ? (1 - x) / 0.03 : 1.0, x < 0.03 ? x / 0.03 : 1.0};
  return {std::cos(x * std::numbers::pi / 2), std::sin(x * std::numbers::pi / 2)};
}

bool DJM900::porCanal(std::string_view c) {
  return std::find(POR_CANAL.begin(), POR_CANAL.end(), c) != POR_CANAL.end();
}

// ---------------------------------------------------------------------------------------------
// Construction

DJM900::DJM900(OpcoesDJM opc)
    : opc_(std::move(opc)),
      cabos_(opc_.ligacao, opc_.booth != nullptr, !opc_.mic.empty() && opc_.mic[0] != nullptr,
             opc_.mic.size() > 1 && opc_.mic[1] != nullptr) {
  // Uppercased so the wiring matches selector texts such as "CD"; ligacao_ holds the resulting
  // ids.
  for (auto& l : opc_.ligacao) l = maiusculas(l);
  for (int k = 0; k < 4; ++k) ligacao_[k] = entrada(opc_.ligacao[k]);
  fase_ = opc_.fase;
  vista_ = opc_.vista;

  // Global defaults first, then each per-channel default copied to all four channels.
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
  // Each selector starts on the type its channel is wired to.
  for (int k = 0; k < 4; ++k) canal_["input"][k] = opc_.ligacao[k];
  for (const auto& e : EFEITOS_BEAT) passoFx_[std::string(e.id)] = e.ini;

  for (auto& [id, ini] : opc_.inicial) {
    // A list fills a per-channel control from channel 1 and ignores entries past the fourth. For a
    // global control it uses only the first entry, and an empty list is ignored.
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
  // Cable states go over the constructor's defaults; a name that is no jack is rejected by plugar.
  for (auto& [jack, plugado] : opc_.cabos) cabos_.plugar(jack, plugado);
  // Runs after all initial texts are in place, so sel_ reflects the final assign, input, mic,
  // tempo, split and fxcanal.
  resolverSelecoes();

  // Records the power state before the graph is built and the controls applied.
  ligadoAplicado_ = ligado();
  if (opc_.ctx) {
    montarAudio();
  }
  aplicarTudo();
}

DJM900::~DJM900() = default;

double DJM900::agora() const {
  // The injected loop's clock when given. Otherwise steady_clock milliseconds, which only mean
  // something as differences.
  if (opc_.laco) return opc_.laco->agoraMs();
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void DJM900::pintar(std::string_view parte, std::optional<int> canal) {
  if (aoPintar) aoPintar(parte, canal);
}

const Valor& DJM900::global(std::string_view c) const {
  // Unknown ids read as the empty value: 0 as a number, "" as text.
  static const Valor nada;
  auto it = val_.find(c);
  return it == val_.end() ? nada : it->second;
}

const Valor& DJM900::doCanal(std::string_view c, int k) const {
  static const Valor nada;
  auto it = canal_.find(c);
  // k is not checked; callers pass 0..3.
  return it == canal_.end() ? nada : it->second[k];
}

const EfeitoBeat& DJM900::efeitoAtual() const {
  const EfeitoBeat* e = efeitoBeat(global("beatfx").texto());
  // An unknown beatfx name falls back to EFEITOS_BEAT[1].
  return e ? *e : EFEITOS_BEAT[1];
}

void DJM900::resolverSelecoes() {
  for (int k = 0; k < 4; ++k) {
    sel_.lado[k] = ladoDoCross(doCanal("assign", k).texto());
    sel_.entrada[k] = entrada(doCanal("input", k).texto());
  }
  sel_.mic = modoMic(global("micon").texto());
  sel_.tempo = modoDoTempo(global("autotap").texto());
  sel_.fone = modoDoFone(global("split").texto());
  sel_.fx = destinoFx(global("fxcanal").texto());
}

int DJM900::passo(const EfeitoBeat& e) const {
  auto it = passoFx_.find(e.id);
  // The stored index is clamped only on reading. Percent effects clamp to an index into pct;
  // others clamp to de..ate.
  const int i = it == passoFx_.end() ? e.ini : it->second;
  if (e.percentual()) return std::clamp(i, 0, static_cast<int>(e.pct.size()) - 1);
  return std::clamp(i, e.de, e.ate);
}

// ---------------------------------------------------------------------------------------------
// Changes

void DJM900::definir(std::string_view controle, Valor v, std::optional<int> canal, bool avisar) {
  // Channels are 1-based here; 0 or 5 changes nothing and sends nothing.
  if (canal && (*canal < 1 || *canal > 4)) return;  // no such channel: nothing to change
  std::optional<int> k;
  if (canal) k = *canal - 1;
  const std::string id(controle);
  if (id == "fxbeat") {
    const EfeitoBeat& e = efeitoAtual();
    const std::optional<int> i = passoDoValor(e, v);
    // A value that names no step is dropped: no change, no repaint and no notice.
    if (!i) return;
    passoFx_[std::string(e.id)] = *i;
    // The stored index may be out of range, but the event carries the clamped step as valor
    // reports it.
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
  // The selection texts: sel_ must be refreshed before aplicar, so the graph sees the new ids.
  if (id == "assign" || id == "input" || id == "micon" || id == "autotap" || id == "split" || id == "fxcanal")
    resolverSelecoes();
  if (grafo_) aplicar(id, k);
  pintar(id, canal);
  // The beat buttons depend on both the effect and its step.
  if (id == "beatfx" || id == "fxbeat") pintar("botoesbeat");
  if (avisar) avisarMudanca(id, v, canal);
}

void DJM900::mexer(std::string_view controle, Valor v, std::optional<int> indice) {
  std::optional<int> canal;
  // The drawing's index is 0-based: index 0 is channel 1.
  if (indice) canal = *indice + 1;
  definir(controle, std::move(v), canal, true);
}

void DJM900::avisarMudanca(const std::string& controle, const Valor& v, std::optional<int> canal) {
  // The options callback runs before the event's listeners.
  if (opc_.aoMexer) opc_.aoMexer(controle, v, canal);
  mexeu.emit(Mexida{controle, v, canal});
}

Valor DJM900::valor(std::string_view controle, int canal) const {
  if (controle == "fxbeat") {
    const EfeitoBeat& e = efeitoAtual();
    const int i = passo(e);
    if (e.percentual()) return static_cast<double>(e.pct[static_cast<std::size_t>(i)]);
    return rotuloPasso(e, i);
  }
  // Out-of-range channels are clamped: 0 reads channel 1 and 9 reads channel 4.
  if (porCanal(controle)) return doCanal(controle, std::clamp(canal, 1, 4) - 1);
  return global(controle);
}

void DJM900::setBpm(double bpm) {
  // Zero or negative is stored as 0, so bpmFx skips this source.
  bpmAuto_ = bpm > 0 ? bpm : 0;
  if (grafo_) aplicarFx(false);
}

double DJM900::bpmFx() const {
  // Priority: the tap tempo in tap mode, then bpmDe for the effect channel, then the automatic
  // tempo, then 128. A NaN or 0 from bpmDe moves on to the next source.
  if (sel_.tempo == ModoDoTempo::tap && tap_.bpm() != 0) return tap_.bpm();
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
    // At 128 bpm with fraction 1, 60000/128 = 468.75, which rounds to 469 ms.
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
  return cabos_.ligado();
}

bool DJM900::soa(int canal) const {
  if (canal < 1 || canal > 4) return false;
  const int k = canal - 1;
  if (!ligado() || !opc_.entradas[k]) return false;
  // The selector must point at the source's type, and that type's jack hold the cable.
  if (!sel_.entrada[k] || sel_.entrada[k] != ligacao_[k]) return false;
  return cabos_.plugado(CabosDJM::jackDaEntrada(k, opc_.ligacao[k]));
}

void DJM900::plugar(std::string_view jack, bool plugado, bool avisar) {
  // A name that is no jack changes nothing, repaints nothing and sends nothing.
  if (!cabos_.plugar(jack, plugado)) return;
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
  // Open when the control's stage is at or below the panel's; unlisted ids (99) stay closed at
  // lower stages.
  return faseDoControle(c) <= fase_;
}

bool DJM900::novo(std::string_view c) const {
  for (const auto& f : FASE_DO_CONTROLE)
    if (f.id == c) return f.fase == fase_;
  return false;
}

void DJM900::destruir() {
  // Runs once: later calls return early, and the graph's output is silenced before the last
  // repaint.
  if (destruido_) return;
  destruido_ = true;
  if (grafo_) grafo_->calarSaida();
  pintar("destruir");
}

// ---------------------------------------------------------------------------------------------
// Buttons

void DJM900::baterTap() {
  // The mode switches to TAP without its own notice before the tempo is stored, so only the "tap"
  // change is announced.
  tap_.bater(agora());
  if (sel_.tempo != ModoDoTempo::tap) definir("autotap", "TAP");
  definir("tap", tap_.bpm(), std::nullopt, true);
}

bool DJM900::apertarBeat(std::string_view rotulo) {
  if (efeitoAtual().percentual()) return false;
  mexer("fxbeat", rotulo);
  return true;
}

void DJM900::passoBeat(int delta) {
  const EfeitoBeat& e = efeitoAtual();
  // Steps from the clamped current step.
  mexer("fxbeat", rotuloPasso(e, passo(e) + delta));
}

void DJM900::apertarCor(std::string_view id) {
  if (global("corfx").texto() == id)
    mexer("corfx", Valor());
  else
    mexer("corfx", id);
}

void DJM900::alternarBanda(std::string_view banda) {
  // An unknown band name toggles nothing but still sends the bands as a change.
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
  // dt is in seconds, capped at 0.2, so after a pause the meter falls at most 5.2 dB. On the first
  // measurement dt is 0 and the level only rises.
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
  // The master clip follows the louder side.
  clip(std::max(pl, pr), med_.clipT, med_.clips);
  med_.grave = g.graveMaster();
  med_.mic = g.picoMic();

  mic_.acompanhar(g, sel_.mic, med_.mic);
}

void DJM900::medirSePreciso() {
  if (!grafo_) return;
  // Queries within 15 ms of a measurement reuse it; estado's many queries measure once.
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
  // clipT starts at LONGE_NO_PASSADO, so nothing has clipped before the first clip.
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
  // True when at least two channels are above the limit at the same time.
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
  e.cabos = cabos_.mapa();
  e.nivelMaster = nivelMaster();
  e.clipMaster = clipouMaster();
  e.graveMaster = graveMaster();
  e.somouGrave = somouGrave();
  return e;
}

// ---------------------------------------------------------------------------------------------
// Frame update

void DJM900::desenhar() {
  // Unlike the queries, the frame always measures.
  medir();
  const double agora = this->agora();
  const bool on = ligado();

  auto segmentos = [&](double db, double clipT) {
    if (!on) return 0;
    // A clip in the last second lights all 15 segments. Otherwise the lit count is the segments at
    // or below the level: -5 dB lights 6.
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
      // Numbered as aoPintar's "medidor": 1..4 the channels, 5 and 6 master L and R.
      pintar("medidor", i + 1);
    }

  // The beat phase runs from the clock, not from a deck's grid.
  const double bpm = bpmFx();
  const double p = 60000 / bpm;
  const double fase = std::fmod(agora, p) / p;
  // fmod keeps the sign of a negative clock, so the phase is moved back into 0..1; at 128 bpm one
  // beat is 468.75 ms.
  quadro_.faseBeat = fase < 0 ? fase + 1 : fase;
  const double f = quadro_.faseBeat;
  // Lit for the first 18% of each beat, or for 90 ms after a tap.
  const bool tap = on && (f < 0.18 || agora - tap_.ultimoToque() < 90);
  const bool fxOn = on && fxLigado() && f < 0.75;
  const bool mic = MicrofoneDJM::lampada(on, sel_.mic, f);
  if (tap != quadro_.tap) quadro_.tap = tap, pintar("tap");
  if (fxOn != quadro_.fxOn) quadro_.fxOn = fxOn, pintar("fxon");
  if (mic != quadro_.mic) quadro_.mic = mic, pintar("miclampada");

  std::array<std::string, 6> t{};
  if (on) {
    const BeatAtual b = beatAtual();
    t[0] = b.nome;
    t[1] = sel_.fx.tipo == DestinoFx::Tipo::master ? "MST" : b.canal;
    t[2] = umaDecimal(b.bpm);
    t[3] = b.modo;
    if (b.beat.ehNumero()) {
      const int pct = static_cast<int>(b.beat.numero());
      // Only positive percents get a sign: 25 shows "+25%", -25 shows "-25%", 0 shows "0%".
      t[4] = (pct > 0 ? "+" : "") + std::to_string(pct) + "%";
      t[5] = "LEVEL " + std::to_string(std::lround(100 * b.nivel));
    } else {
      t[4] = b.beat.texto();
      t[5] = std::to_string(b.ms.value_or(0)) + " ms";
    }
  }
  const bool aceso = on && fxLigado();
  // The screen also repaints when only the name's "on" colour changes.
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
