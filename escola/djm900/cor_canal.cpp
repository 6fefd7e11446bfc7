#include "escola/djm900/cor_canal.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "audio/montagem.h"
#include "engine/mixer.h"

namespace k7 {

namespace {

constexpr double TAU = 0.012;

void rampa(AudioParam& p, double alvo) {
  p.setTargetAtTime(static_cast<float>(alvo), p.dono().context().currentTime(), TAU);
}

}  // namespace

std::shared_ptr<const AudioBuffer> salaDeEco(Contexto& ctx, double segundos) {
  auto b = bufferDeSegundos(ctx, 2, segundos);
  const auto n = b->length();
  const double entrada = 0.012 * ctx.sampleRate();
  // Fixed seeds: the room and the noise sound the same on every start, and renders repeat.
  std::mt19937 gerador(0x4b37u);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto& canal : b->canais) {
    double lp = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / n;
      // A one-pole lowpass that closes as the tail goes on: the room gets darker as it decays.
      lp += (u(gerador) - lp) * (0.9 - 0.6 * t);
      double env = std::exp(-5.5 * t);
      if (i < entrada) env *= i / entrada;
      canal[i] = static_cast<float>(0.6 * lp * env);
    }
  }
  return b;
}

std::shared_ptr<const AudioBuffer> ruidoBranco(Contexto& ctx, double segundos) {
  auto b = bufferDeSegundos(ctx, 1, segundos);
  std::mt19937 gerador(0x7a31u);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto& x : b->canais[0]) x = u(gerador);
  return b;
}

std::vector<float> curvaCrush(int niveis) {
  std::vector<float> c(4096);
  const double meio = niveis / 2.0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const double x = 2.0 * i / 4095 - 1;
    // Halves round up, as a browser's Math.round does.
    c[i] = static_cast<float>(std::floor(x * meio + 0.5) / meio);
  }
  return c;
}

CorCanal::CorCanal(Contexto& c, std::shared_ptr<const AudioBuffer> sala, std::shared_ptr<const AudioBuffer> ruido)
    : ctx(c),
      in(ganho(c, 1)),
      out(ganho(c, 1)),
      dry(ganho(c, 1)),
      spIn(ganho(c, 0)),
      conv(convolver(c, std::move(sala))),
      spF(filtro(c, BiquadFilterType::lowpass, 20000, 0.707)),
      spOut(ganho(c, 0.8)),
      dbIn(ganho(c, 0)),
      dbD(linha(c, 4, 0)),
      dbF(filtro(c, BiquadFilterType::lowpass, 8000, 0.707)),
      dbFb(ganho(c, 0.5)),
      swF(filtro(c, BiquadFilterType::bandpass, 1000, 2)),
      swOut(ganho(c, 0)),
      nz(fonteEmLaco(c, std::move(ruido))),
      nzF(filtro(c, BiquadFilterType::lowpass, 20000, 1.5)),
      nzOut(ganho(c, 0)),
      crPre(ganho(c, 1)),
      crSh(formador(c, curvaCrush(256))),
      crPost(ganho(c, 1)),
      crF(filtro(c, BiquadFilterType::lowpass, 20000, 0.707)),
      crOut(ganho(c, 0)) {
  auto lote = ctx.lote();
  in.connect(dry).connect(out);
  in.connect(spIn).connect(conv).connect(spF).connect(spOut).connect(out);
  in.connect(dbIn).connect(dbD).connect(dbF);
  dbF.connect(dbFb).connect(dbD);
  dbF.connect(out);
  in.connect(swF).connect(swOut).connect(out);
  nz.connect(nzF).connect(nzOut).connect(out);
  in.connect(crPre).connect(crSh).connect(crPost).connect(crF).connect(crOut).connect(out);
  nz.start();
}

void CorCanal::aplicar(std::string_view tipo, double v, double p, double bpm) {
  const double d = v - 0.5;
  const double a = std::min(1.0, 2 * std::abs(d));
  const bool grave = d < 0;
  const bool ativo = !tipo.empty() && a > 0.02;
  const bool space = ativo && tipo == "space", dub = ativo && tipo == "dubecho", sweep = ativo && tipo == "sweep",
             noise = ativo && tipo == "noise", crush = ativo && tipo == "crush";

  rampa(spIn.gain, space ? a : 0);
  rampa(dbIn.gain, dub ? std::min(1.0, 1.4 * a) : 0);
  rampa(swOut.gain, sweep ? a : 0);
  rampa(nzOut.gain, noise ? 0.16 * a * (0.4 + p) : 0);
  rampa(crOut.gain, crush ? a : 0);
  rampa(dry.gain, sweep ? 1 - 0.95 * a : crush ? 1 - a : 1);
  // Only another selection kills the echo loop; the knob back at the centre lets it ring out.
  if (tipo != "dubecho") rampa(dbFb.gain, 0);
  if (!ativo) return;

  // The side decides the filter type at once; a ramped type does not exist.
  auto lado = [&](BiquadFilterNode& f, double baixoDe, double baixoAte, double altoDe, double altoAte) {
    f.type(grave ? BiquadFilterType::lowpass : BiquadFilterType::highpass);
    rampa(f.frequency, grave ? expo(baixoDe, baixoAte, a) : expo(altoDe, altoAte, a));
  };
  if (space) {
    lado(spF, 18000, 500, 40, 4000);
    rampa(spOut.gain, 0.5 + 1.1 * p);
  } else if (dub) {
    lado(dbF, 9000, 350, 80, 3500);
    // Three quarters of a beat; a tempo of 0 or less takes the longest echo the line holds.
    rampa(dbD.delayTime, bpm > 0 ? std::min(3.9, 60 / bpm * 0.75) : 3.9);
    rampa(dbFb.gain, 0.35 + 0.55 * p);
  } else if (sweep) {
    rampa(swF.frequency, grave ? expo(1200, 120, a) : expo(1200, 9000, a));
    rampa(swF.Q, 1 + 9 * p);
  } else if (noise) {
    lado(nzF, 20000, 250, 20, 6000);
  } else if (crush) {
    const double pre = expo(1, 0.012, a * (0.45 + 0.55 * p));
    rampa(crPre.gain, pre);
    rampa(crPost.gain, 1 / pre);
    lado(crF, 20000, 1800, 20, 1500);
  }
}

}  // namespace k7
