#include "escola/djm900/beat_insert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "audio/montagem.h"

namespace k7 {

namespace {

constexpr double TAU = 0.006;        // the insert's gates and levels
constexpr double J = 0.06;           // window of the pitch shifter's delay taps, s
constexpr double T_MIN = 0.02;       // the motors' effect time limits, s
constexpr double T_MAX = 16;         // (the delay lines hold 20 s)
constexpr double NIVEL_VIVO = 0.02;  // PITCH at or below this level passes the dry signal

void alvo(AudioParam& p, double v, double tau = TAU) {
  p.setTargetAtTime(static_cast<float>(v), p.dono().context().currentTime(), tau);
}

std::string_view aparado(std::string_view s) {
  auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && branco(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text as a number ("20", "+20", "-50", "0.5"); none for anything else.
std::optional<double> numero(std::string_view s) {
  s = aparado(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [fim, erro] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (erro != std::errc() || fim != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

int limitar(const EfeitoBeat& e, int i) {
  if (e.percentual()) return std::clamp(i, 0, static_cast<int>(e.pct.size()) - 1);
  return std::clamp(i, e.de, e.ate);
}

std::optional<int> porcento(const EfeitoBeat& e, double v) {
  for (std::size_t i = 0; i < e.pct.size(); ++i)
    if (e.pct[i] == v) return static_cast<int>(i);
  return std::nullopt;
}

std::optional<int> porFracao(double v) {
  for (std::size_t i = 0; i < BEATS.size(); ++i)
    if (BEATS[i].fracao == v) return static_cast<int>(i);
  return std::nullopt;
}

int indiceMotor(std::string_view m) {
  for (std::size_t i = 0; i < BeatInsert::MOTORES.size(); ++i)
    if (BeatInsert::MOTORES[i] == m) return static_cast<int>(i);
  return -1;
}

}  // namespace

const EfeitoBeat* efeitoBeat(std::string_view id) {
  for (const auto& e : EFEITOS_BEAT)
    if (e.id == id) return &e;
  return nullptr;
}

std::optional<int> indicePasso(const EfeitoBeat& e, std::string_view valor) {
  if (e.percentual()) {
    auto v = numero(valor);
    return v ? porcento(e, *v) : std::nullopt;
  }
  std::optional<int> i;
  const std::string_view texto = aparado(valor);
  for (std::size_t k = 0; k < BEATS.size() && !i; ++k)
    if (BEATS[k].rotulo == texto) i = static_cast<int>(k);
  if (!i)
    if (auto v = numero(valor)) i = porFracao(*v);
  if (!i) return std::nullopt;
  return limitar(e, *i);
}

std::optional<int> indicePasso(const EfeitoBeat& e, double valor) {
  if (!std::isfinite(valor)) return std::nullopt;
  if (e.percentual()) return porcento(e, valor);
  auto i = porFracao(valor);
  if (!i) return std::nullopt;
  return limitar(e, *i);
}

std::string rotuloPasso(const EfeitoBeat& e, int indice) {
  const int i = limitar(e, indice);
  if (e.percentual()) return std::to_string(e.pct[static_cast<std::size_t>(i)]);
  return std::string(BEATS[static_cast<std::size_t>(i)].rotulo);
}

std::vector<float> curvaDobra() {
  std::vector<float> c(2049);
  for (std::size_t i = 0; i < c.size(); ++i) {
    const double x = 2.0 * static_cast<double>(i) / 2048 - 1;
    c[i] = static_cast<float>(x < 0 ? x + 1 : x - 1);
  }
  return c;
}

std::vector<float> curvaJanela() {
  std::vector<float> c(2049);
  for (std::size_t i = 0; i < c.size(); ++i) {
    const double x = 2.0 * static_cast<double>(i) / 2048 - 1;
    const double v = std::cos(std::numbers::pi * x / 2);
    c[i] = static_cast<float>(v * v);
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// BeatInsert

namespace {

// The LFOs run for the insert's whole life, heard or not, so they start as they are made.
OscillatorNode& iniciado(OscillatorNode& o) {
  o.start(o.context().currentTime());
  return o;
}

// One period of the pitch shifter's ramp, J seconds long, starting at 0 like the oscillator's
// sawtooth, so that a rate of 1 is a frequency of 1 / J and a rate of 0 holds the ramp at 0.
AudioBufferSourceNode& serra(Contexto& ctx) {
  auto b = std::make_shared<AudioBuffer>();
  const auto n = static_cast<std::size_t>(std::lround(J * ctx.sampleRate()));
  b->sampleRate = ctx.sampleRate();
  b->canais.assign(1, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const double fase = static_cast<double>(i) / static_cast<double>(n) + 0.5;
    b->canais[0][i] = static_cast<float>(2 * (fase - std::floor(fase)) - 1);
  }
  auto& s = fonteEmLaco(ctx, std::move(b));
  s.playbackRate.value(0);
  s.start(ctx.currentTime());
  return s;
}

}  // namespace

BeatInsert::BeatInsert(Contexto& c, BeatFX& f)
    : ctx(c),
      fx(f),
      in(guardar(ganho(c, 1))),
      out(guardar(ganho(c, 1))),
      seco(guardar(ganho(c, 1))),
      cheio(guardar(ganho(c, 1))),
      ent(guardar(ganho(c, 1))),
      portao(guardar(ganho(c, 0))),
      ppD1(guardar(c.createDelay(20))),
      ppD2(guardar(c.createDelay(20))),
      ppFb(guardar(ganho(c, 0.5))),
      ppMerger(guardar(c.createChannelMerger(2))),
      ppW(guardar(ganho(c, 0.5))),
      spD(guardar(c.createDelay(20))),
      spHp(guardar(filtro(c, BiquadFilterType::highpass, 250, 0.707))),
      spFb(guardar(ganho(c, 0.8))),
      spW(guardar(ganho(c, 0.5))),
      trVca(guardar(ganho(c, 1))),
      fiBq(guardar(filtro(c, BiquadFilterType::lowpass, 1800, 6))),
      fiW(guardar(ganho(c, 1))),
      fiDry(guardar(ganho(c, 0))),
      fiLfo(guardar(iniciado(oscilador(c, OscillatorType::sine, 0.5)))),
      fiLg(guardar(ganho(c, 0))),
      phW(guardar(ganho(c, 0.7))),
      phDry(guardar(ganho(c, 1))),
      phLfo(guardar(iniciado(oscilador(c, OscillatorType::sine, 0.5)))),
      phLg(guardar(ganho(c, 1800))),
      saw(guardar(serra(c))),
      sinal(guardar(ganho(c, 1))),
      dobra(guardar(formador(c, curvaDobra()))),
      ptA(guardar(c.createDelay(1))),
      ptB(guardar(c.createDelay(1))),
      ptModA(guardar(ganho(c, J / 2))),
      ptModB(guardar(ganho(c, J / 2))),
      ptJanA(guardar(formador(c, curvaJanela()))),
      ptJanB(guardar(formador(c, curvaJanela()))),
      ptGA(guardar(ganho(c, 0))),
      ptGB(guardar(ganho(c, 0))),
      ptVol(guardar(ganho(c, 1))),
      ptW(guardar(ganho(c, 1))),
      ptDry(guardar(ganho(c, 0))),
      roRi(guardar(ganho(c, 0))),
      roD(guardar(c.createDelay(20))),
      roFb(guardar(ganho(c, 0))),
      roLaco(guardar(ganho(c, 0))),
      roThru(guardar(ganho(c, 1))) {
  // One plan for the whole insert instead of one per connection.
  auto lote = ctx.lote();
  ligarEsqueleto();
  ligarMotores();
}

void BeatInsert::ligarEsqueleto() {
  Contexto& c = ctx;
  in.connect(seco).connect(out);
  in.connect(cheio).connect(ent);
  ent.connect(portao);
  bandas[0].filtros = {&guardar(filtro(c, BiquadFilterType::lowpass, 250, 0.707))};
  bandas[1].filtros = {&guardar(filtro(c, BiquadFilterType::highpass, 250, 0.707)),
                       &guardar(filtro(c, BiquadFilterType::lowpass, 2500, 0.707))};
  bandas[2].filtros = {&guardar(filtro(c, BiquadFilterType::highpass, 2500, 0.707))};
  for (auto& b : bandas) {
    b.envB = &guardar(ganho(c, 0));
    b.secoB = &guardar(ganho(c, 0));
    in.connect(*b.filtros.front());
    for (std::size_t i = 1; i < b.filtros.size(); ++i) b.filtros[i - 1]->connect(*b.filtros[i]);
    b.filtros.back()->connect(*b.envB).connect(ent);
    b.filtros.back()->connect(*b.secoB).connect(out);
  }
  for (auto& p : portas) {
    p.gi = &guardar(ganho(c, 0));
    p.go = &guardar(ganho(c, 0));
    portao.connect(*p.gi);
    p.go->connect(out);
  }
}

void BeatInsert::ligarMotores() {
  Contexto& c = ctx;
  auto gi = [&](std::string_view m) -> GainNode& { return *portas[indiceMotor(m)].gi; };
  auto go = [&](std::string_view m) -> GainNode& { return *portas[indiceMotor(m)].go; };

  // "bfx": the engine's unit, kept on so that its output gain is its depth.
  fx.output.disconnect();
  gi("bfx").connect(fx.input);
  fx.output.connect(go("bfx"));
  fx.setOn(true);

  // "pingpong": d1 on the left, d2 (one more time later) on the right, d2 fed back into d1.
  gi("pingpong").connect(ppD1);
  ppD1.connect(ppMerger, 0, 0);
  ppD1.connect(ppD2);
  ppD2.connect(ppMerger, 0, 1);
  ppD2.connect(ppFb).connect(ppD1);
  ppMerger.connect(ppW).connect(go("pingpong"));

  // "spiral": every round through the loop is high-passed once more.
  gi("spiral").connect(spD).connect(spHp).connect(spFb).connect(spD);
  spD.connect(spW).connect(go("spiral"));

  // "trans": the gate (made by novoTrans) adds into the gain of the VCA.
  gi("trans").connect(trVca).connect(go("trans"));

  // "filtro"
  gi("filtro").connect(fiBq).connect(fiW).connect(go("filtro"));
  gi("filtro").connect(fiDry).connect(go("filtro"));
  fiLfo.connect(fiLg);
  fiLg.connect(fiBq.detune);

  // "phaser"
  constexpr std::array<double, 4> FREQ_AP{700, 960, 1220, 1480};
  AudioNode* antes = &gi("phaser");
  for (std::size_t i = 0; i < phAp.size(); ++i) {
    phAp[i] = &guardar(filtro(c, BiquadFilterType::allpass, FREQ_AP[i], 0.6));
    antes->connect(*phAp[i]);
    antes = phAp[i];
    phLg.connect(phAp[i]->detune);
  }
  antes->connect(phW).connect(go("phaser"));
  gi("phaser").connect(phDry).connect(go("phaser"));
  phLfo.connect(phLg);

  // "pitch": two taps whose delays run through 0..J half a period apart; each is heard through
  // a window that closes where its ramp wraps, so one tap always carries the sound.
  saw.connect(sinal);
  sinal.connect(dobra);
  ptA.delayTime.value(static_cast<float>(J / 2));
  ptB.delayTime.value(static_cast<float>(J / 2));
  sinal.connect(ptModA);
  ptModA.connect(ptA.delayTime);
  dobra.connect(ptModB);
  ptModB.connect(ptB.delayTime);
  sinal.connect(ptJanA);
  ptJanA.connect(ptGA.gain);
  dobra.connect(ptJanB);
  ptJanB.connect(ptGB.gain);
  gi("pitch").connect(ptA).connect(ptGA).connect(ptVol);
  gi("pitch").connect(ptB).connect(ptGB).connect(ptVol);
  ptVol.connect(ptW).connect(go("pitch"));
  gi("pitch").connect(ptDry).connect(go("pitch"));

  // "roll": ri opens for one effect time to record a slice into the loop d → fb → d.
  gi("roll").connect(roRi).connect(roD).connect(roFb).connect(roD);
  roD.connect(roLaco).connect(go("roll"));
  gi("roll").connect(roThru).connect(go("roll"));
}

BeatInsert::~BeatInsert() {
  auto lote = ctx.lote();
  removerTrans();
  for (auto* n : nos_) ctx.remover(*n);
}

void BeatInsert::removerTrans() {
  if (!trOsc) return;
  trOsc->stop(ctx.currentTime());
  ctx.remover(*trOsc);
  ctx.remover(*trForma);
  ctx.remover(*trGanho);
  trOsc = nullptr;
  trForma = nullptr;
  trGanho = nullptr;
}

void BeatInsert::novoTrans(double T, double n) {
  auto lote = ctx.lote();
  removerTrans();
  trOsc = &oscilador(ctx, OscillatorType::square, 1 / T);
  trForma = &formador(ctx, {0, 0, 1, 1});  // a ±1 square becomes a 0/1 gate
  trGanho = &ganho(ctx, n);
  trOsc->connect(*trForma).connect(*trGanho);
  trGanho->connect(trVca.gain);
  trOsc->start(ctx.currentTime());
  transT = T;
}

void BeatInsert::ajustarPitch(double r) {
  const double agora = ctx.currentTime();
  saw.playbackRate.cancelScheduledValues(agora);
  alvo(saw.playbackRate, std::fabs(1 - r), 0.01);  // a frequency of |1 - r| / J
  // A rising ramp lengthens the delays (slower, lower); a falling one shortens them.
  sinal.gain.value(r < 1 ? 1.0f : -1.0f);
}

void BeatInsert::frear(double T) {
  const double agora = ctx.currentTime();
  ptW.gain.value(1);
  ptDry.gain.value(0);
  sinal.gain.value(1);
  saw.playbackRate.cancelScheduledValues(agora);
  saw.playbackRate.setValueAtTime(0, agora);
  saw.playbackRate.linearRampToValueAtTime(0.97f, agora + T);  // to 0.97 / J Hz: 3 % speed
  ptVol.gain.cancelScheduledValues(agora);
  ptVol.gain.setValueAtTime(1, agora);
  ptVol.gain.linearRampToValueAtTime(0, agora + T);
}

void BeatInsert::soltarFreio() {
  ptVol.gain.cancelScheduledValues(ctx.currentTime());
  alvo(ptVol.gain, 1, 0.01);
}

void BeatInsert::rolar(double T, double n, bool helix) {
  const double t0 = ctx.currentTime() + 0.005;
  const double fim = t0 + T;
  for (AudioParam* p : {&roRi.gain, &roFb.gain, &roLaco.gain, &roThru.gain, &roD.delayTime})
    p->cancelScheduledValues(t0 - 0.005);
  roD.delayTime.setValueAtTime(static_cast<float>(T), t0);
  roRi.gain.setValueAtTime(0, t0 - 0.004).setValueAtTime(1, t0).setValueAtTime(0, fim);
  roFb.gain.setValueAtTime(0, t0).setValueAtTime(helix ? 0.93f : 0.999f, fim);
  roLaco.gain.setValueAtTime(0, t0).setValueAtTime(static_cast<float>(n), fim);
  roThru.gain.setValueAtTime(1, t0).setValueAtTime(static_cast<float>(1 - (helix ? 0.5 : 1) * n), fim);
  rollT = T;
  fimCaptura_ = fim;
}

void BeatInsert::pararRoll() {
  const double agora = ctx.currentTime();
  for (AudioParam* p : {&roRi.gain, &roFb.gain, &roLaco.gain, &roThru.gain}) p->cancelScheduledValues(agora);
  alvo(roRi.gain, 0, 0.005);
  alvo(roFb.gain, 0, 0.005);
  alvo(roLaco.gain, 0, 0.005);
  alvo(roThru.gain, 1, 0.005);
  rollT = 0;
  fimCaptura_ = 0;
}

void BeatInsert::configurar(const ConfigFx& c) {
  const EfeitoBeat* e = efeitoBeat(c.efeito);
  if (!e) return;
  auto lote = ctx.lote();

  const std::string_view motor = e->motor;
  const bool trocou = e->id != atual;
  const bool comecou = c.on && (!ligadoAntes || trocou || c.reiniciar);

  for (std::size_t i = 0; i < portas.size(); ++i) {
    const bool este = MOTORES[i] == motor;
    alvo(portas[i].gi->gain, este ? 1 : 0);
    alvo(portas[i].go->gain, este && (c.on || e->rastro) ? 1 : 0);
  }
  // While off nothing new enters a motor; a tail rings out through its still open output.
  alvo(portao.gain, c.on ? 1 : 0);

  const bool todas = c.bandas.low && c.bandas.mid && c.bandas.hi;
  const bool substitui = c.on && !e->aditivo;
  const std::array<bool, 3> acesa{c.bandas.low, c.bandas.mid, c.bandas.hi};
  alvo(cheio.gain, todas ? 1 : 0);
  alvo(seco.gain, substitui ? 0 : 1);
  for (std::size_t b = 0; b < bandas.size(); ++b) {
    alvo(bandas[b].envB->gain, !todas && acesa[b] ? 1 : 0);
    alvo(bandas[b].secoB->gain, substitui && !todas && !acesa[b] ? 1 : 0);
  }

  const double T = std::isfinite(c.T) ? std::clamp(c.T, T_MIN, T_MAX) : T_MAX;
  const double n = std::isfinite(c.nivel) ? std::clamp(c.nivel, 0.0, 1.0) : 0.0;
  const bool percentual = e->percentual();
  const double pct = percentual ? c.pct.value_or(e->pct[static_cast<std::size_t>(e->ini)]) : 0;

  // A roll left behind keeps cycling in its loop, unheard; stop it so that it costs nothing.
  if (motor != "roll" && rollT > 0) pararRoll();

  if (motor == "bfx") {
    if (trocou)
      if (const auto tipo = fxTypeFromName(e->id)) fx.setType(*tipo);
    fx.setBpm(c.bpm);
    fx.setBeats(c.beats);
    fx.setDepth(e->id == "reverb" ? n * (0.25 + 0.75 * pct / 100) : n);
  } else if (motor == "pingpong") {
    alvo(ppD1.delayTime, T, 0.02);
    alvo(ppD2.delayTime, T, 0.02);
    alvo(ppFb.gain, 0.3 + 0.5 * n);
    alvo(ppW.gain, n);
  } else if (motor == "spiral") {
    alvo(spD.delayTime, T, 0.05);
    alvo(spFb.gain, 0.72 + 0.22 * n);
    alvo(spW.gain, n);
  } else if (motor == "trans") {
    if (comecou || T != transT) novoTrans(T, n);
    alvo(trVca.gain, c.on ? 1 - n : 1);
    alvo(trGanho->gain, c.on ? n : 0);
  } else if (motor == "filtro") {
    alvo(fiLfo.frequency, 1 / T, 0.05);
    alvo(fiLg.gain, 1200 + 2800 * n);
    alvo(fiW.gain, 0.35 + 0.65 * n);
    alvo(fiDry.gain, 0.65 * (1 - n));
  } else if (motor == "phaser") {
    alvo(phLfo.frequency, 1 / T, 0.05);
    alvo(phW.gain, 0.3 + 0.7 * n);
  } else if (motor == "pitch") {
    if (e->id == "vinylbrake") {
      if (comecou) frear(T);
      if (!c.on) soltarFreio();
    } else {
      soltarFreio();
      ajustarPitch(1 + pct / 100);
      const bool vivo = n > NIVEL_VIVO;
      alvo(ptW.gain, vivo ? 1 : 0);
      alvo(ptDry.gain, vivo ? 0 : 1);
    }
  } else if (motor == "roll") {
    const bool helix = e->id == "helix";
    if (comecou || (c.on && T != rollT)) {
      rolar(T, n, helix);
    } else if (c.on) {
      // A new level while a slice is still being recorded takes over where the recording ends,
      // not before (the end of the capture would set the old one again).
      const double quando = std::max(ctx.currentTime(), fimCaptura_);
      roLaco.gain.setTargetAtTime(static_cast<float>(n), quando, TAU);
      roThru.gain.setTargetAtTime(static_cast<float>(1 - (helix ? 0.5 : 1) * n), quando, TAU);
    } else {
      pararRoll();
    }
  }

  atual = e->id;
  ligadoAntes = c.on;
}

}  // namespace k7
