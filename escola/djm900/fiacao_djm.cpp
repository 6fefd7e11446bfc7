// How the panel's controls reach the audio graph: each change is looked up once, then sets the
// graph values it touches; the laws that turn knob positions into gains are in djm900.cpp.

#include <cmath>
#include <unordered_map>

#include "escola/djm900/djm900.h"

namespace k7 {

// Until this runs grafo_ is null, so aplicar, aplicarCabos, aplicarMic, aplicarCor and aplicarFx
// return early and aplicarTudo only repaints; aplicarCanal, aplicarFader and aplicarCross
// dereference grafo_ directly and are reached only through those guarded callers.
void DJM900::montarAudio() {
  grafo_ = std::make_unique<GrafoDJM>(*opc_.ctx, opc_);
}

// The controls whose change reaches the audio graph, looked up once per change instead of
// compared name by name.
DJM900::ControleDJM DJM900::controleDJM(std::string_view nome) {
  // Several names share one case: all five microphone controls recompute the whole microphone,
  // "parametro" re-applies the colour like "corfx", and the names that pick the beat effect go to
  // fxReinicia so the effect restarts. The static table is built on the first call.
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
  // Unknown names give outro, which aplicar ignores.
  return it == TABELA.end() ? ControleDJM::outro : it->second;
}

// Pushes every control's current value onto the graph at once. The panel is repainted even when
// there is no graph yet.
void DJM900::aplicarTudo() {
  if (grafo_) {
    for (int k = 0; k < 4; ++k)
      for (auto c : {ControleDJM::trim, ControleDJM::hi, ControleDJM::mid, ControleDJM::low, ControleDJM::cue})
        aplicarCanal(c, k);
    // These go through aplicar with no channel; "split" is left out because "mixing" reaches the
    // same case.
    for (auto c : {"master", "booth", "mastercue", "phones", "mixing"}) aplicar(c, std::nullopt);
    aplicarMic();
    aplicarFader();
    aplicarCross();
    for (int k = 0; k < 4; ++k) aplicarCor(k);
    aplicarCabos();
    // false configures the effect without restarting it.
    aplicarFx(false);
  }
  pintar("tudo");
}

// trim, hi, mid, low and cue set only channel k; fader, assign and input reset all four channels,
// so k does not matter for them.
void DJM900::aplicarCanal(ControleDJM c, int k) {
  GrafoDJM& g = *grafo_;
  switch (c) {
    case ControleDJM::trim:
      // Knob to dB through leiTrimDb, then dB to linear gain: +6 dB gives 10^(6/20) ≈ 1.995, -20
      // dB gives 0.1.
      g.definirTrim(k, std::pow(10.0, leiTrimDb(doCanal("trim", k).numero()) / 20));
      break;
    case ControleDJM::hi:
      // EQ values go to the biquad gain as dB, not as linear gain.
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
  // One curve setting is shared by all four faders, so a curve change recomputes every fader.
  const double curva = global("curvafader").numero();
  for (int k = 0; k < 4; ++k) grafo_->definirFader(k, curvaFader(curva, doCanal("fader", k).numero()));
}

void DJM900::aplicarCross() {
  // curvaCross returns the gains for sides A and B. A channel assigned to neither side gets 1.0,
  // so the crossfader does not touch it.
  auto [a, b] = curvaCross(global("curvacross").numero(), global("crossfader").numero());
  for (int k = 0; k < 4; ++k) {
    const XfAssign lado = sel_.lado[k];
    grafo_->definirCross(k, lado, lado == XfAssign::a ? a : lado == XfAssign::b ? b : 1.0);
  }
}

// Entry point for one control change; k names the channel, and for trim..cor a missing k means all
// four channels.
void DJM900::aplicar(std::string_view nome, std::optional<int> k) {
  if (!grafo_) return;
  GrafoDJM& g = *grafo_;
  const ControleDJM c = controleDJM(nome);
  switch (c) {
    case ControleDJM::fader:
    case ControleDJM::assign:
    case ControleDJM::input:
      aplicarCanal(c, k.value_or(0));  // these apply to every channel at once
      // An assign change moves channels between sides, which changes who feeds the beat effect
      // when it targets side A or B.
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
      // Squared law, e.g. 0.5 gives 0.25; silent when power is off or no booth cable is plugged.
      g.definirBooth(ligado() && cabos_.plugado("booth") ? b * b : 0.0);
      return;
    }
    case ControleDJM::mastercue:
      g.definirMasterCue(global("mastercue").booleano());
      return;
    case ControleDJM::phones: {
      const double p = global("phones").numero();
      // 1.6·p², so p = 0.5 gives 0.4 and p = 1 gives 1.6; silent with power off.
      g.definirFone(ligado() ? 1.6 * p * p : 0.0);
      return;
    }
    case ControleDJM::mixing:
    case ControleDJM::split:
      // In split mode the mixing value is not used by definirMonitor.
      g.definirMonitor(sel_.fone == ModoDoFone::monoSplit, global("mixing").numero());
      return;
    case ControleDJM::mic:
      aplicarMic();
      return;
    case ControleDJM::corfx:
      // The colour type and PARAMETER are global, so every channel's colour is recomputed.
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

// Re-applies everything the cables and power affect: input presence, power, master output, booth,
// phones and microphones. Booth and phones use the same laws as aplicar but with a 0.006 s ramp
// instead of the default 0.008 s.
void DJM900::aplicarCabos() {
  if (!grafo_) return;
  GrafoDJM& g = *grafo_;
  const bool on = ligado();
  // soa is asked with 1-based channel numbers.
  for (int k = 0; k < 4; ++k) g.definirEntrada(k, soa(k + 1));
  g.definirEnergia(on);
  g.definirSaidaMaster(on && cabos_.saidaMaster());
  const double b = global("booth").numero();
  g.definirBooth(on && cabos_.plugado("booth") ? b * b : 0.0, 0.006);
  const double p = global("phones").numero();
  g.definirFone(on ? 1.6 * p * p : 0.0, 0.006);
  aplicarMic();
  // ligadoAplicado_ remembers the power state last pushed; the effect is reconfigured only when it
  // changes, since c.on depends on ligado().
  if (on != ligadoAplicado_) {
    ligadoAplicado_ = on;
    aplicarFx(false);
  }
}

void DJM900::aplicarMic() {
  if (!grafo_) return;
  MicrofoneDJM::aplicar(*grafo_, cabos_,
                        {global("mic").numero(), global("mic2").numero(), global("michi").numero(),
                         global("miclow").numero(), sel_.mic});
}

void DJM900::aplicarCor(int k) {
  if (!grafo_) return;
  // bpmFx is passed so tempo-based colour effects follow the beat effect's tempo.
  grafo_->definirCor(k, global("corfx").texto(), doCanal("cor", k).numero(), global("parametro").numero(), bpmFx());
}

void DJM900::aplicarFx(bool reiniciar) {
  if (!grafo_) return;
  GrafoDJM& g = *grafo_;
  using Destino = DestinoFx::Tipo;
  const DestinoFx f = sel_.fx;
  for (int k = 0; k < 4; ++k) {
    const XfAssign lado = sel_.lado[k];
    // A channel feeds the effect when it is the chosen channel (1-based, hence k + 1) or when the
    // target is a crossfader side and the channel is assigned to it.
    g.definirEnvioCanal(k, (f.tipo == Destino::canal && f.canal == k + 1) ||
                               (f.tipo == Destino::ladoA && lado == XfAssign::a) ||
                               (f.tipo == Destino::ladoB && lado == XfAssign::b));
  }
  g.definirEnvioMic(f.tipo == Destino::mic);
  g.definirEnvioMaster(f.tipo == Destino::master);

  const BeatAtual b = beatAtual();
  ConfigFx c;
  c.efeito = b.efeito;
  c.bpm = b.bpm;
  // With a beat fraction, beats is that fraction; without one, beats is 1 and the beat value goes
  // to pct instead.
  c.beats = b.fracao.value_or(1);
  if (!b.fracao) c.pct = static_cast<int>(b.beat.numero());
  // Period in seconds: 120 BPM and 2 beats give 60 / 120 · 2 = 1 s.
  c.T = 60 / c.bpm * c.beats;
  c.nivel = b.nivel;
  // The effect runs only when its own switch and the power are both on.
  c.on = b.ligado && ligado();
  c.bandas = b.freq;
  c.reiniciar = reiniciar;
  g.configurarFx(c);
  // The dubecho colour takes bpmFx, so the channels' colour is refreshed after each effect change.
  if (global("corfx").texto() == "dubecho")
    for (int k = 0; k < 4; ++k) aplicarCor(k);
}

}  // namespace k7
