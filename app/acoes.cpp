/*
 * Fills the action table with closures, keyed "deckN.…", "mix.…" and "lib.…", that turn a
 * controller value into calls on the decks, their CDJ panels, the DJM and the browser's selection.
 * montarAcoes moves the targets into one shared_ptr and makes one shared array of jog state; the
 * closures copy these pointers, while decks, panels and mixer are captured by reference. Most
 * buttons act only on a nonzero value and ignore the release. Jog messages arm timers on the loop
 * that stop a scratch or undo a bend once the wheel rests.
 */
#include "app/acoes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace k7 {
namespace {

// Pad i of the numbered beat loops uses BEATLOOPS[i - 1]: pad 1 is a quarter beat, pad 8
// thirty-two beats.
constexpr double BEATLOOPS[8] = {0.25, 0.5, 1, 2, 4, 8, 16, 32};
// With SEGUNDOS_POR_VOLTA, one step of the wheel is 1.8 / 720 = 0.0025 s of music.
constexpr double PASSOS_POR_VOLTA = 720;   // a controller's jog wheel
constexpr double SEGUNDOS_POR_VOLTA = 1.8;  // of music, as a record at 33⅓ turns
// The largest rate a scratch passes to jogMove, either way.
constexpr double TAXA_MAXIMA = 14;
// Ten steps of the edge bend by 0.12; the bend is clamped to ±0.5.
constexpr double BEND_POR_PASSO = 0.012;
// Ten presses cross the crossfader's whole 0..1 travel.
constexpr double PASSO_DO_CROSSFADER = 0.1;

// One per deck: whether its top is touched, when its last turn arrived, and the one pending
// release timer, which each new message cancels and replaces.
struct Jog {
  bool toque = false;
  std::optional<double> ultJog;  // ms of the previous message
  Temporizador solta;
};

// A nonzero value is a press, zero a release.
bool aperto(double v) {
  return v != 0;
}

using Alvos = std::shared_ptr<AlvosDasAcoes>;
using Jogs = std::shared_ptr<std::array<Jog, 2>>;

// The jog wheel of deck n: touched on top it scratches, turned by its edge it bends the tempo
// until it rests for a moment.
void acoesDoJog(TabelaDeAcoes& t, const Alvos& alvos, const Jogs& jogs, int n) {
  const std::string d = "deck" + std::to_string(n);
  Deck& deck = *alvos->decks[n - 1];
  // Cancelling first and rearming the 120 ms timer on every edge message keeps the bend on while
  // the wheel turns and returns it to 0 once it rests.
  const auto soltaComBend = [alvos, jogs, n, &deck](double v) {
    Jog& jog = (*jogs)[static_cast<std::size_t>(n - 1)];
    jog.solta.cancelar();
    deck.bend(std::clamp(v * BEND_POR_PASSO, -0.5, 0.5));
    jog.solta = alvos->laco->timer(120, [&deck] { deck.bend(0); });
  };
  t[d + ".jogtoque"] = [jogs, n, &deck](double v, const MensagemMidi&) {
    Jog& jog = (*jogs)[static_cast<std::size_t>(n - 1)];
    jog.toque = v != 0;
    deck.jogTouch(jog.toque, 0);
  };
  t[d + ".jog"] = [alvos, jogs, n, &deck, soltaComBend](double v, const MensagemMidi&) {
    Jog& jog = (*jogs)[static_cast<std::size_t>(n - 1)];
    const double agora = alvos->laco->agoraMs();
    // Seconds since the last turn, at least 4 ms so a burst of messages cannot blow up the rate;
    // the first message assumes 16 ms. Two steps after 10 ms give 2 / 720 × 1.8 / 0.01 = 0.5.
    const double dt = std::max(4.0, jog.ultJog ? agora - *jog.ultJog : 16.0) / 1000;
    jog.ultJog = agora;
    jog.solta.cancelar();
    if (jog.toque) {
      deck.jogMove(std::clamp((v / PASSOS_POR_VOLTA) * SEGUNDOS_POR_VOLTA / dt, -TAXA_MAXIMA, TAXA_MAXIMA));
      // After 40 ms without a turn the scratch stops at rate 0, unless the top was released
      // meanwhile.
      jog.solta = alvos->laco->timer(40, [jogs, n, &deck] {
        if ((*jogs)[static_cast<std::size_t>(n - 1)].toque) deck.jogMove(0);
      });
    } else {
      soltaComBend(v);
    }
  };
  t[d + ".jogborda"] = [soltaComBend](double v, const MensagemMidi&) { soltaComBend(v); };
  t[d + ".jogbusca"] = [&deck](double v, const MensagemMidi&) {
    if (!deck.track) return;
    // Each step of the search moves a quarter second of the track's samples.
    deck.jump(deck.livePos() + v * deck.track->sr * 0.25);
  };
}

// Transport, tempo and loops of deck n (1 or 2) and its CDJ panel.
void acoesDoDeck(TabelaDeAcoes& t, const Alvos& alvos, int n) {
  const std::string d = "deck" + std::to_string(n);
  Deck& deck = *alvos->decks[n - 1];
  // For n of 1 or 2, decks[2 - n] is the other deck.
  Deck& outro = *alvos->decks[2 - n];
  NXS2& cdj = *alvos->cdjs[n - 1];

  t[d + ".play"] = [&deck](double v, const MensagemMidi&) {
    if (aperto(v)) deck.togglePlay();
  };
  t[d + ".cue"] = [&deck](double v, const MensagemMidi&) {
    if (aperto(v))
      deck.cueDown();
    else
      deck.cueUp();
  };
  t[d + ".definircue"] = [&deck](double v, const MensagemMidi&) {
    if (aperto(v)) deck.setCueHere();
  };
  t[d + ".sync"] = [&deck, &outro, &cdj](double v, const MensagemMidi&) {
    if (!aperto(v)) return;
    deck.syncTo(outro);
    cdj.tempoPct = deck.tempo;
    cdj.mostrarTempo();
  };
  t[d + ".shift"] = [](double, const MensagemMidi&) {};
  t[d + ".pitch"] = [&cdj](double v, const MensagemMidi&) {
    const RangeTempo& r = cdj.range();
    // Maps v's 0..1 onto -max..max, rounded to the nearest step: with max 8 and step 0.5, v = 0.75
    // gives floor(8.5) × 0.5 = 4.
    cdj.setTempo(std::floor((2 * v - 1) * r.max / r.passo + 0.5) * r.passo);
  };
  // A key or a pad: one step of the tempo range up or down.
  t[d + ".tempo"] = [&cdj](double v, const MensagemMidi&) {
    if (!aperto(v)) return;
    const RangeTempo& r = cdj.range();
    // The sign of v picks the direction; the result stays within the range.
    cdj.setTempo(std::clamp(cdj.tempoPct + (v > 0 ? r.passo : -r.passo), -r.max, r.max));
  };
  t[d + ".loopin"] = [&deck](double v, const MensagemMidi&) {
    if (aperto(v)) deck.loopInOrAdjust();
  };
  t[d + ".loopout"] = [&deck](double v, const MensagemMidi&) {
    if (aperto(v)) deck.loopOutOrAdjust();
  };
  t[d + ".reloop"] = [&deck](double v, const MensagemMidi&) {
    if (!aperto(v)) return;
    if (deck.loop.active)
      deck.exitLoop();
    else
      deck.reloop();
  };
  // The same pad leaves an active loop instead of starting another.
  const auto beatLoop = [&deck](double tamanho) {
    return [&deck, tamanho](double v, const MensagemMidi&) {
      if (!aperto(v)) return;
      if (deck.loop.active)
        deck.exitLoop();
      else
        deck.beatLoop(tamanho);
    };
  };
  for (int i = 1; i <= 8; ++i) {
    t[d + ".hotcue" + std::to_string(i)] = [&deck, i](double v, const MensagemMidi&) {
      if (aperto(v)) deck.hotCue(i - 1, false);
    };
    t[d + ".apagarcue" + std::to_string(i)] = [&deck, i](double v, const MensagemMidi&) {
      if (aperto(v)) deck.hotCue(i - 1, true);
    };
    t[d + ".beatloop" + std::to_string(i)] = beatLoop(BEATLOOPS[i - 1]);
  }
  // These ids carry the length as text, parsed with stod; the lengths match BEATLOOPS.
  for (const char* tamanho : {"0.25", "0.5", "1", "2", "4", "8", "16", "32"})
    t[d + ".beatloopN" + tamanho] = beatLoop(std::stod(tamanho));
}

// The DJM's channel strips of both decks, its crossfader and its beat effect.
void acoesDoMixer(TabelaDeAcoes& t, const Alvos& alvos) {
  DJM900& djm = *alvos->djm;
  for (int n = 1; n <= 2; ++n) {
    const std::string k = std::to_string(n);
    for (const char* controle : {"fader", "trim", "hi", "mid", "low"})
      t[std::string("mix.") + controle + k] = [&djm, controle, n](double v, const MensagemMidi&) {
        djm.definir(controle, v, n);
      };
    t["mix.cfx" + k] = [&djm, n](double v, const MensagemMidi&) {
      // The colour knob works the filter: it selects that effect before setting the channel's
      // amount.
      if (djm.valor("corfx").texto() != "filter") djm.definir("corfx", Valor(std::string("filter")));
      djm.definir("cor", v, n);
    };
    t["mix.cue" + k] = [&djm, n](double v, const MensagemMidi&) {
      if (aperto(v)) djm.definir("cue", !djm.valor("cue", n).booleano(), n);
    };
  }
  t["mix.crossfader"] = [&djm](double v, const MensagemMidi&) { djm.definir("crossfader", v); };
  t["mix.crossfaderpasso"] = [&djm](double v, const MensagemMidi&) {
    if (!aperto(v)) return;
    // Nudges by one step in v's direction, kept within 0..1.
    djm.definir("crossfader", std::clamp(djm.valor("crossfader").numero() + (v > 0 ? 1 : -1) * PASSO_DO_CROSSFADER, 0.0, 1.0));
  };
  t["mix.fxon"] = [&djm](double v, const MensagemMidi&) {
    if (aperto(v)) djm.definir("fxon", !djm.valor("fxon").booleano());
  };
  t["mix.fxnivel"] = [&djm](double v, const MensagemMidi&) { djm.definir("fxnivel", v); };
}

// The browser: moving the selection and loading it into a deck.
void acoesDaColecao(TabelaDeAcoes& t, const Alvos& alvos) {
  for (int n = 1; n <= 2; ++n)
    t["lib.carregar" + std::to_string(n)] = [alvos, n](double v, const MensagemMidi&) {
      if (!aperto(v) || !alvos->carregar) return;
      const auto& fs = alvos->bib->faixas();
      const int i = alvos->selecionada ? alvos->selecionada() : 0;
      // A selection outside the list loads nullptr; without a selection the first track is loaded.
      alvos->carregar(n, i >= 0 && i < static_cast<int>(fs.size()) ? fs[static_cast<std::size_t>(i)] : nullptr);
    };
  t["lib.navegar"] = [alvos](double v, const MensagemMidi&) {
    if (v == 0) return;
    // The browser's own row order wins; the fallback walks the collection, and an empty one leaves
    // the selection at 0.
    if (alvos->navegar) {
      alvos->navegar(v > 0 ? 1 : -1);
      return;
    }
    if (!alvos->selecionada) return;
    int& s = alvos->selecionada();
    const int n = static_cast<int>(alvos->bib->faixas().size());
    s = std::clamp(s + (v > 0 ? 1 : -1), 0, std::max(0, n - 1));
    if (alvos->pintarLista) alvos->pintarLista();
  };
  t["lib.entrar"] = [](double, const MensagemMidi&) {};
}

}  // namespace

void montarAcoes(TabelaDeAcoes& t, AlvosDasAcoes a) {
  auto alvos = std::make_shared<AlvosDasAcoes>(std::move(a));
  // Shared by the closures that use them, so the table owns them.
  auto jogs = std::make_shared<std::array<Jog, 2>>();
  // Each deck's transport actions are added before its jog actions.
  for (int n = 1; n <= 2; ++n) {
    acoesDoDeck(t, alvos, n);
    acoesDoJog(t, alvos, jogs, n);
  }
  acoesDoMixer(t, alvos);
  acoesDaColecao(t, alvos);
}

}  // namespace k7
