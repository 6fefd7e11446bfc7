/*
 * Turns pointer events on the panel into deck commands and fills the per-frame picture state `q_`
 * from the deck. A press sorts itself into one gesture (jog, slider, knob, button or empty space)
 * by hit-testing the shared control table, and `gesto_` keeps it so that move and release act on
 * that gesture only. Release and cancel always reset it to `nenhum`. Pointer coordinates arrive in
 * screen pixels and are divided by `escala_`, which `definirLargura` sets. The tempo lives in
 * `tempoPct`, rounded to hundredths, and every change goes through `aplicarTempo`. `desenhar` runs
 * each frame, refreshing the lights, the screen text, the waveform, the beat lines and the jog
 * angles.
 */
#include "escola/nxs2/nxs2.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace k7 {

using namespace nxs2;

namespace {

constexpr double PI = std::numbers::pi;
constexpr double DOIS_PI = 2 * std::numbers::pi;

// Halves go up, as the tempo steps have always been rounded on the player.
double arredondar(double x) {
  // 2.5 gives 3 and −2.5 gives −2, so a half always rounds toward +∞ rather than away from zero.
  return std::floor(x + 0.5);
}

double fracao(double x) {
  // For finite x the result lies in [0, 1), negatives included: −0.25 gives 0.75.
  return x - std::floor(x);
}

// Any id other than the three knobs gives −1, and `ponteiroAbaixo` then treats the piece as a
// button.
int indiceKnob(std::string_view id) {
  if (id == "vinyltouch") return NXS2::KNOB_TOUCH;
  if (id == "vinylrelease") return NXS2::KNOB_RELEASE;
  if (id == "jogadjust") return NXS2::KNOB_JOG;
  return -1;
}

// The pad index (0..3) of each hot cue piece, -1 for every other piece.
constexpr std::array<int, CONTROLES.size()> PADS = [] {
  std::array<int, CONTROLES.size()> r{};
  int n = 0;
  // The pads are numbered in table order, so A to D get 0 to 3. `clicar` and the light loop index
  // `hotCues` with these numbers.
  for (std::size_t i = 0; i < CONTROLES.size(); ++i) r[i] = CONTROLES[i].id == "hotcue" ? n++ : -1;
  return r;
}();

// Found at compile time. With the table as it stands, this is index 21.
constexpr std::size_t TIMEMODE = [] {
  std::size_t i = 0;
  while (CONTROLES[i].id != "timemode") ++i;
  return i;
}();

// How far a round piece reaches beyond its radius: the dark collar some shapes sit in.
double colar(Forma f) {
  // The value is added to the radius in `pecaEm`, so a `grande` of radius 52 takes clicks out to
  // 56.
  switch (f) {
    case Forma::grande:
    case Forma::seletor:
      return 4;
    case Forma::anel:
    case Forma::palido:
    case Forma::loop:
      return 3;
    case Forma::knob:
      return 2;
    default:
      return 0;
  }
}

void anexarNumero(std::string& s, double v, int casas) {
  char buf[32];
  // Writes v with exactly `casas` decimals, so 8 with 2 becomes "8.00".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, casas);
  s.append(buf, r.ptr);
}

void anexarInteiro(std::string& s, long long v, int largura) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // Pads with leading zeros up to `largura` characters, so 7 at width 2 becomes "07".
  for (int n = static_cast<int>(r.ptr - buf); n < largura; ++n) s.push_back('0');
  s.append(buf, r.ptr);
}

// "3:07.5": whole minutes, the seconds within the minute with one decimal on four characters.
// Rounded in tenths first, so 59.96 s reads 1:00.0 and never 0:60.0.
void escreverTempo(std::string& s, double seg, bool menos) {
  s.clear();
  if (menos) s.push_back('-');
  // The negated test also turns NaN into 0.
  if (!(seg > 0)) seg = 0;
  // Tenths of a second as an integer. For 125.04 s this is 1250, giving 1250/600 = 2 minutes,
  // (50)/10 = "05" seconds and 0 tenths, so the text reads "2:05.0".
  const long long dec = std::llround(seg * 10);
  anexarInteiro(s, dec / 600, 1);
  s.push_back(':');
  anexarInteiro(s, (dec % 600) / 10, 2);
  s.push_back('.');
  anexarInteiro(s, dec % 10, 1);
}

}  // namespace

double QuadroNXS2::atras(int i) const {
  // The ring position in segments (0..60) minus i, wrapped into [0, 60). With posAnel 0.1 and i
  // 10, fmod gives −4, which becomes 56.
  double d = std::fmod(posAnel * 60 - i, 60.0);
  if (d < 0) d += 60;
  return d;
}

int QuadroNXS2::segmentoAceso() const {
  // posAnel comes from `fracao`, so the result is 0..59; the `% 60` still guards a value that is
  // exactly 1.
  return static_cast<int>(std::floor(posAnel * 60)) % 60;
}

NXS2::NXS2(Deck& deck, Laco& laco, OpcoesNXS2 opc) : deck_(deck), laco_(laco), opc_(std::move(opc)) {
  q_.nome = opc_.nome;
  ultimoQuadroMs_ = laco_.agoraMs();
  // The knob angles start at their targets (0..1 mapped to −135..135 degrees), so the first frame
  // has no sweep to ease through.
  for (std::size_t i = 0; i < 3; ++i) q_.knobGraus[i] = static_cast<float>(-135 + knob_[i] * 270);
  mostrarTempo();
}

NXS2::~NXS2() {
  // The idle timer's callbacks capture `this`, so a pending one must not outlive the object.
  ocioso_.cancelar();
}

// --- tempo ---

void NXS2::setTempo(double pct) {
  // Non-finite input is ignored, which keeps `tempoPct` finite for the cursor and the text.
  if (!std::isfinite(pct)) return;
  // Rounds to hundredths: 3.14159 becomes 314.159, then 314, then 3.14.
  tempoPct = arredondar(pct * 100) / 100;
  aplicarTempo();
}

void NXS2::aplicarTempo() {
  // TEMPO RESET sends 0 but leaves `tempoPct` alone, so turning it off restores the previous
  // tempo.
  deck_.setTempo(tempoReset_ ? 0 : tempoPct);
  mostrarTempo();
}

void NXS2::mostrarTempo() {
  const RangeTempo& rg = range();
  // −max puts the cursor at the top and +max at the bottom. At half of max the cursor sits at 0.75
  // of the travel: 850 + 0.75 × 294 = 1070.5.
  q_.cursorY = SLIDER_TOPO + ((tempoPct / rg.max + 1) / 2) * SLIDER_CURSO;
  const double v = tempoReset_ ? 0 : tempoPct;
  q_.tempoTexto.clear();
  // Zero, and −0 too, shows "+"; negatives use the typographic minus U+2212.
  q_.tempoTexto += v >= 0 ? "+" : "\u2212";
  anexarNumero(q_.tempoTexto, std::abs(v), 2);
  q_.range = rg.nome;
}

void NXS2::sliderEm(double yTela) {
  const double gy = yTela / escala_;
  // t runs from 0 at the top to 1 at the base. 2t−1 maps it to −max..+max, and the result is
  // snapped to a multiple of the range's step.
  const double t = std::clamp((gy - SLIDER_TOPO) / SLIDER_CURSO, 0.0, 1.0);
  const RangeTempo& rg = range();
  setTempo(arredondar((2 * t - 1) * rg.max / rg.passo) * rg.passo);
}

// --- named operations ---

void NXS2::apertar(std::string_view id) {
  // Only PLAY and CUE act on press; every other button acts on release through `clicar`.
  if (id == "play")
    deck_.togglePlay();
  else if (id == "cue")
    deck_.cueDown();
}

void NXS2::soltar(std::string_view id) {
  if (id == "cue") deck_.cueUp();
}

void NXS2::clicar(std::string_view id, bool shift, int indice) {
  if (id == "play") {
    deck_.togglePlay();
  } else if (id == "timemode") {
    restante_ = !restante_;
  } else if (id == "range") {
    // Cycles through the ranges. The current tempo is then snapped to the new step and clamped to
    // the new maximum, so a narrower range pulls an out-of-range tempo to its edge.
    r_ = (r_ + 1) % static_cast<int>(RANGES.size());
    const RangeTempo& rg = range();
    setTempo(std::clamp(arredondar(tempoPct / rg.passo) * rg.passo, -rg.max, rg.max));
  } else if (id == "mastertempo") {
    deck_.setKeylock(!deck_.keylock);
  } else if (id == "temporeset") {
    tempoReset_ = !tempoReset_;
    aplicarTempo();
  } else if (id == "jogmode") {
    vinyl_ = !vinyl_;
    deck_.setVinyl(vinyl_);
  } else if (id == "hotcue") {
    // `indice` comes from `PADS`; a value outside 0..3 is ignored.
    if (indice >= 0 && indice < 4) deck_.hotCue(indice, shift);
  } else if (id == "loopin") {
    deck_.loopInOrAdjust();
  } else if (id == "loopout") {
    deck_.loopOutOrAdjust();
  } else if (id == "reloop") {
    if (deck_.loop.active)
      deck_.exitLoop();
    else
      deck_.reloop();
  } else if (id == "beatloop") {
    // SHIFT picks an 8-beat loop instead of 4.
    deck_.beatLoop(shift ? 8 : 4);
  } else if (id == "metade") {
    deck_.loopScale(0.5);
  } else if (id == "dobro") {
    deck_.loopScale(2);
  } else if (id == "quantize") {
    deck_.setQuantize(!deck_.quantize);
  } else if (id == "slip") {
    deck_.setSlip(!deck_.slip);
  } else if (id == "beatsync") {
    // The deck refuses what it cannot do (no grid, too far apart); the slider follows the deck
    // either way, so it always shows the tempo that plays.
    if (opc_.outro) deck_.syncTo(*opc_.outro);
    tempoPct = deck_.tempo;
    mostrarTempo();
  } else if (id == "master") {
    deck_.setMaster(!deck_.isMaster);
  }
}

void NXS2::definirKnob(int i, double v) {
  // Only knob indices 0..2 and finite values are accepted; the value is then kept in [0, 1].
  if (i < 0 || i > 2 || !std::isfinite(v)) return;
  v = std::clamp(v, 0.0, 1.0);
  // A drag past either end keeps landing on the same value: nothing new for the deck.
  if (v == knob_[static_cast<std::size_t>(i)]) return;
  knob_[static_cast<std::size_t>(i)] = v;
  // Only the two vinyl knobs go to the deck, as times from 0 to 1.5. The jog knob is read locally
  // in `jogMove`.
  if (i == KNOB_TOUCH || i == KNOB_RELEASE) {
    DeckMessage m;
    m.type = DeckMessage::Type::cfg;
    if (i == KNOB_TOUCH)
      m.brakeT = v * 1.5;
    else
      m.startT = v * 1.5;
    deck_.send(std::move(m));
  }
}

// --- pointer ---

void NXS2::definirLargura(double px) {
  // Screen pixels per grid unit: a 486 px wide panel gives 0.5. Zero, negative and non-finite
  // widths are ignored, so the divisions by `escala_` stay defined.
  if (px > 0 && std::isfinite(px)) escala_ = px / LARGURA;
}

int NXS2::pecaEm(double gx, double gy) {
  // Searched from last to first, so where pieces overlap the one drawn last (on top) wins.
  for (int i = static_cast<int>(CONTROLES.size()) - 1; i >= 0; --i) {
    const Peca& p = CONTROLES[static_cast<std::size_t>(i)];
    if (p.circulo) {
      if (std::hypot(gx - p.a, gy - p.b) <= p.c + colar(p.forma)) return i;
    } else if (gx >= p.a && gx <= p.c && gy >= p.b && gy <= p.d) {
      return i;
    }
  }
  return -1;
}

void NXS2::ponteiroAbaixo(double x, double y, bool shift) {
  if (gesto_ != Gesto::nenhum) return;  // one pointer at a time
  const double gx = x / escala_, gy = y / escala_;
  shift_ = shift;
  // The jog wheel lies over the body; the corners of its square, outside the wheel, leave the
  // controls beneath them (SLIP, the beat loop, JOG ADJUST, TEMPO RESET) reachable.
  const double raio = std::hypot(gx - JOG_X, gy - JOG_Y);
  // The order of the tests matters: the wheel is tried before the slider and the table, so nothing
  // under its circle can be pressed.
  if (raio <= JOG_R) {
    gesto_ = Gesto::jog;
    jogAbaixo(std::atan2(gy - JOG_Y, gx - JOG_X), raio);
    return;
  }
  if (gx >= SLIDER_CAIXA[0] && gx <= SLIDER_CAIXA[2] && gy >= SLIDER_CAIXA[1] && gy <= SLIDER_CAIXA[3]) {
    gesto_ = Gesto::slider;
    sliderEm(y);
    return;
  }
  // `peca_` is kept for the move and release handlers, which compare later hit tests against it.
  peca_ = pecaEm(gx, gy);
  if (peca_ < 0) {
    gesto_ = Gesto::vazio;
    return;
  }
  const Peca& p = CONTROLES[static_cast<std::size_t>(peca_)];
  q_.pressionada = peca_;
  if (const int k = indiceKnob(p.id); k >= 0) {
    gesto_ = Gesto::knob;
    knobPegado_ = k;
    // The starting y and value are kept so that a drag is measured relative to where it began.
    yKnob_ = y;
    vKnob_ = knob_[static_cast<std::size_t>(k)];
    return;
  }
  gesto_ = Gesto::botao;
  apertar(p.id);
}

void NXS2::ponteiroMove(double x, double y) {
  switch (gesto_) {
    case Gesto::botao: {
      const bool dentro = pecaEm(x / escala_, y / escala_) == peca_;
      // Leaving the piece clears the highlight and coming back restores it. A CUE that was ended
      // by sliding off is not started again on return.
      if (!dentro && q_.pressionada == peca_) {
        q_.pressionada = -1;
        // Sliding off a held CUE ends the preview, as lifting the finger would.
        if (CONTROLES[static_cast<std::size_t>(peca_)].id == "cue" && deck_.cueHeld) deck_.cueUp();
      } else if (dentro) {
        q_.pressionada = peca_;
      }
      break;
    }
    case Gesto::knob:
      // Dragging up raises the value, and 120 screen pixels cover the whole range: 60 px up from
      // 0.5 reaches 1.0.
      definirKnob(knobPegado_, vKnob_ + (yKnob_ - y) / 120);
      break;
    case Gesto::slider:
      sliderEm(y);
      break;
    case Gesto::jog:
      // A move only changes the angle; edge versus top was decided on press.
      jogMove(std::atan2(y / escala_ - JOG_Y, x / escala_ - JOG_X));
      break;
    default:
      break;
  }
}

void NXS2::ponteiroAcima(double x, double y) {
  const Gesto g = gesto_;
  // The gesture is cleared before anything else, so the next press is accepted.
  gesto_ = Gesto::nenhum;
  q_.pressionada = -1;
  const double gx = x / escala_, gy = y / escala_;
  switch (g) {
    case Gesto::botao: {
      const std::string_view id = CONTROLES[static_cast<std::size_t>(peca_)].id;
      // PLAY already acted on press. Other buttons fire only when released over the same piece, so
      // dragging off cancels the click.
      if (id == "cue")
        soltar(id);
      else if (id != "play" && pecaEm(gx, gy) == peca_)
        clicar(id, shift_, PADS[static_cast<std::size_t>(peca_)]);
      break;
    }
    case Gesto::jog:
      jogSolto();
      break;
    case Gesto::vazio: {
      const Peca& tm = CONTROLES[TIMEMODE];
      // Measured in screen pixels around TIME MODE's scaled centre, so the reach stays the same
      // whatever the panel width.
      if (std::hypot(x - tm.a * escala_, y - tm.b * escala_) <= RAIO_TIMEMODE_PX) clicar("timemode");
      break;
    }
    default:
      break;
  }
  peca_ = -1;
}

void NXS2::ponteiroCancelado() {
  const Gesto g = gesto_;
  gesto_ = Gesto::nenhum;
  q_.pressionada = -1;
  // A cancelled CUE is released so the deck is not left cueing; no button fires `clicar` here.
  if (g == Gesto::botao && CONTROLES[static_cast<std::size_t>(peca_)].id == "cue") deck_.cueUp();
  if (g == Gesto::jog) jogSolto();
  peca_ = -1;
}

// --- jog wheel ---

void NXS2::jogAbaixo(double a, double raio) {
  // A touch counts as top only inside `JOG_TOPO` and only in vinyl mode; otherwise it bends as an
  // edge touch.
  const bool borda = raio > JOG_TOPO || !vinyl_;
  jogAngulo_ = a;
  jogMs_ = laco_.agoraMs();
  toque_ = borda ? ToqueJog::borda : ToqueJog::topo;
  if (!borda) deck_.jogTouch(true, 0);  // a hand on the platter holds the record
}

void NXS2::jogMove(double a) {
  if (toque_ == ToqueJog::nenhum) return;
  // atan2 jumps at ±π, so the delta is wrapped: going from 3.1 to −3.1 gives about +0.083, not
  // −6.2.
  double da = a - jogAngulo_;
  while (da > PI) da -= DOIS_PI;
  while (da < -PI) da += DOIS_PI;
  const double agora = laco_.agoraMs();
  // The time step is at least 4 ms, so two events close together cannot produce an extreme rate.
  const double dt = std::max(4.0, agora - jogMs_) / 1000;
  jogAngulo_ = a;
  jogMs_ = agora;
  // The fraction of a turn times `REV_SEC` per elapsed second: a quarter turn in 0.1 s gives 2.5 ×
  // `REV_SEC`.
  const double rate = (da / DOIS_PI) * (REV_SEC / dt);
  ocioso_.cancelar();
  if (toque_ == ToqueJog::borda) {
    // The gain falls from 0.18 with the knob at 0 to 0.06 at 1.
    const double ganho = 0.18 - knob_[KNOB_JOG] * 0.12;
    deck_.bend(std::clamp(rate * ganho, -0.5, 0.5));
    // Each move cancels the previous timer, so the bend returns to 0 only after 120 ms without
    // movement.
    ocioso_ = laco_.timer(120, [this] { deck_.bend(0); });
  } else {
    deck_.jogMove(std::clamp(rate, -14.0, 14.0));
    // A hand that stops moving stops the record, even though no event says so.
    ocioso_ = laco_.timer(40, [this] {
      if (toque_ == ToqueJog::topo) deck_.jogMove(0);
    });
  }
}

void NXS2::jogSolto() {
  ocioso_.cancelar();
  // `toque_` is cleared first, so a second release finds `nenhum` and sends nothing.
  const ToqueJog t = toque_;
  toque_ = ToqueJog::nenhum;
  if (t == ToqueJog::borda)
    deck_.bend(0);
  else if (t == ToqueJog::topo)
    deck_.jogTouch(false, 0);
}

// --- per frame ---

void NXS2::desenhar() {
  const double agora = laco_.agoraMs();
  const double dt = std::max(0.0, agora - ultimoQuadroMs_);
  ultimoQuadroMs_ = agora;
  // Blinks 250 ms on and 250 ms off.
  q_.piscaLigado = static_cast<long long>(std::floor(agora / 250)) % 2 == 0;
  q_.mt = deck_.keylock;
  atualizarLuzes(dt);
  atualizarTela();
  atualizarOnda();
  atualizarJog();
}

void NXS2::atualizarLuzes(double dt) {
  const bool faixa = deck_.track.has_value();
  // Compares the two positions in the units `livePos` returns.
  const bool perto = std::abs(deck_.livePos() - deck_.cuePoint) < 50;
  for (std::size_t i = 0; i < CONTROLES.size(); ++i) {
    const std::string_view id = CONTROLES[i].id;
    bool on = false;
    if (id == "play")
      on = deck_.playing;
    else if (id == "cue")
      on = !deck_.playing && (perto || q_.piscaLigado);
    else if (id == "mastertempo")
      on = deck_.keylock;
    else if (id == "temporeset")
      on = tempoReset_;
    else if (id == "usb")
      on = faixa;
    else if (id == "hotcue")
      on = deck_.hotCues[static_cast<std::size_t>(PADS[i])].has_value();
    else if (id == "quantize")
      on = deck_.quantize;
    else if (id == "slip")
      on = deck_.slip;
    else if (id == "loopin" || id == "loopout" || id == "reloop")
      on = deck_.loop.active;
    // Only pieces with a light element can be lit.
    q_.aceso[i] = on && temLuz(CONTROLES[i]);
    // Lights fade in and out over 0.1 s, as the LEDs' own glow does.
    const float alvo = q_.aceso[i] ? 1.f : 0.f;
    // A full fade takes 100 ms: a 16 ms frame moves the light by 0.16.
    const float passo = static_cast<float>(dt / 100);
    float& l = q_.luz[i];
    l = l < alvo ? std::min(alvo, l + passo) : std::max(alvo, l - passo);
  }
  // The knob angles ease toward their targets; a 25 ms frame closes half of the gap, and 50 ms or
  // more closes all of it.
  const double k = std::min(1.0, dt / 50);
  for (std::size_t i = 0; i < 3; ++i) {
    const double alvo = -135 + knob_[i] * 270;
    q_.knobGraus[i] = static_cast<float>(q_.knobGraus[i] + (alvo - q_.knobGraus[i]) * k);
  }
}

void NXS2::atualizarTela() {
  // With no track, the screen text keeps what it last showed.
  if (!deck_.track) return;
  const Track& t = *deck_.track;
  const double seg = deck_.livePos() / t.sr;
  escreverTempo(q_.tempo, restante_ ? t.duration - seg : seg, restante_);
  const double bpm = deck_.bpm();
  q_.bpm.clear();
  // A BPM of zero or a non-finite one shows dashes.
  if (bpm == 0 || !std::isfinite(bpm))
    q_.bpm = "---.-";
  else
    anexarNumero(q_.bpm, bpm, 1);
}

void NXS2::atualizarOnda() {
  // The counts are reset first, so a frame without peaks draws no bars and no lines.
  q_.nBarras = q_.nLinhas = 0;
  q_.temOnda = deck_.track && !deck_.track->peaks.empty();
  if (!q_.temOnda) return;
  const std::vector<float>& picos = deck_.track->peaks;
  const auto n = static_cast<long long>(picos.size());
  const double agora = deck_.beatIndex();
  // One bar every 3 px across 700 px, 234 bars in all, covering 8 beats with the playhead at x =
  // 350. Peaks are indexed 16 per beat and wrapped modulo their count, negatives included.
  for (int x = 0; x < 700; x += 3) {
    const double b = agora + ((x - 350) / 700.0) * 8;
    long long i = static_cast<long long>(std::floor(b * 16)) % n;
    if (i < 0) i += n;
    const double p = std::clamp(static_cast<double>(picos[static_cast<std::size_t>(i)]), 0.0, 1.0);
    // Each bar is centred on y = 85 with a half-height of 76.5 × peak; bars left of the playhead
    // are flagged.
    q_.barras[static_cast<std::size_t>(q_.nBarras++)] = {static_cast<float>(x), static_cast<float>(85 - p * 76.5),
                                                         static_cast<float>(85 + p * 76.5), x < 350};
  }
  // One line per whole beat from ceil(now − 4) up to but not including now + 4, at 87.5 px per
  // beat. Every fourth beat is drawn wider and taller.
  for (double k = std::ceil(agora - 4); k < agora + 4 && q_.nLinhas < QuadroNXS2::MAX_LINHAS; ++k) {
    const bool compasso = std::fmod(k, 4.0) == 0;  // -4, 0, 4 …; fmod keeps -0 equal to 0
    q_.linhas[static_cast<std::size_t>(q_.nLinhas++)] = {static_cast<float>(350 + ((k - agora) / 8) * 700),
                                                         compasso ? 2.f : 1.f, compasso ? 170.f : 10.f};
  }
}

void NXS2::atualizarJog() {
  q_.temFaixa = deck_.track.has_value();
  q_.tocando = deck_.playing;
  q_.vinyl = vinyl_;
  q_.toque = toque_;
  if (!q_.temFaixa) {
    q_.giro = 0;
    q_.posAnel = 0;
    q_.cueAngulo.reset();
    q_.tempoJog.clear();
    return;
  }
  const double sr = deck_.track->sr;
  const double seg = deck_.livePos() / sr;
  // `giro` grows without bound as the track plays, while `posAnel` is only the fraction of a turn:
  // 1.5 × `REV_SEC` seconds gives 0.5.
  q_.giro = (seg / REV_SEC) * DOIS_PI;
  q_.posAnel = fracao(q_.giro / DOIS_PI);
  // The −π/2 offset moves angle zero to the top, since screen y grows downward.
  q_.cueAngulo = fracao(deck_.cuePoint / sr / REV_SEC) * DOIS_PI - PI / 2;
  q_.tempoJog.clear();
  // Whole seconds, with negatives shown as 0, written m:ss: 187.9 s becomes "3:07".
  const auto inteiros = static_cast<long long>(std::floor(std::max(0.0, seg)));
  anexarInteiro(q_.tempoJog, inteiros / 60, 1);
  q_.tempoJog.push_back(':');
  anexarInteiro(q_.tempoJog, inteiros % 60, 2);
}

}  // namespace k7
