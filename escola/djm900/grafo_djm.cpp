/*
 * Builds the DJM audio graph around the engine's Mixer and puts values on it. The constructor
 * creates the mixer with four channels fed through input-selector gains, cuts the engine's
 * internal routing, then montarCanais, montarMic and montarMaster send the channels, microphones
 * and master sum each through a dry gain and an effect-send gain into the BeatInsert, whose return
 * joins the dry path at the power gain before the limiter. Setters glide each AudioParam with
 * setTargetAtTime instead of jumping. Meters copy analyser time-domain data into reused buffers
 * and convert peak or RMS to dBFS.
 */
#include "escola/djm900/grafo_djm.h"

#include <cmath>

#include "audio/montagem.h"
#include "escola/djm900/djm900.h"

namespace k7 {
namespace {

void rampa(AudioParam& p, double v, double tau) {
  // setTargetAtTime reaches about 63% of the way in tau seconds, so tau 0.006 is about 95% settled
  // after 18 ms.
  p.setTargetAtTime(static_cast<float>(v), p.dono().context().currentTime(), tau);
}

double picoDb(const std::vector<float>& x) {
  float p = 0;
  for (float v : x) p = std::max(p, std::fabs(v));
  // Silence is floored at -120 dB instead of log10(0); a peak of 0.5 gives about -6.02 dB.
  return p <= 1e-6f ? -120.0 : 20 * std::log10(static_cast<double>(p));
}

double rmsDb(const std::vector<float>& x) {
  double s = 0;
  for (float v : x) s += static_cast<double>(v) * v;
  const double r = std::sqrt(s / static_cast<double>(x.size()));
  // A full-scale sine has RMS 0.707, about -3.01 dB.
  return r <= 1e-6 ? -120.0 : 20 * std::log10(r);
}

}  // namespace

GrafoDJM::GrafoDJM(Contexto& ctx, const OpcoesDJM& opc) : ctx_(ctx) {
  auto lote = ctx.lote();

  mixer_ = std::make_unique<Mixer>(ctx);
  Mixer& m = *mixer_;
  for (int k = 0; k < 4; ++k) {
    // Selectors start at 0, so a source stays silent until definirEntrada opens it.
    sel_[k] = &ganho(ctx, 0);
    if (opc.entradas[k]) opc.entradas[k]->connect(*sel_[k]);
    canal_[k] = &m.addChannel(*sel_[k], k);
  }
  // The panel keeps the engine's strips, master level, limiter, cue bus and headphone matrix,
  // and routes everything between them itself. The beat effect's return into the master is cut
  // by the insert below, which takes it over.
  m.merger.disconnect();
  m.sum.disconnect();
  m.masterGain.disconnect();
  for (auto* c : canal_) {
    // The channel output is rerouted in montarCanais through the dry and send gains.
    c->output.disconnect();
    // This opens the gap where montarCanais inserts the colour unit between high and cLow.
    c->high.disconnect(c->cLow);
  }

  // One room buffer and one noise buffer are shared by all four colour units.
  sala_ = salaDeEco(ctx, 2.2);
  ruido_ = ruidoBranco(ctx, 2);
  // The bus of all dry channels, which abaixarCanais ducks.
  busCanais_ = &ganho(ctx, 1);
  // Must exist before the montar steps, which connect into insert_->in.
  insert_ = std::make_unique<BeatInsert>(ctx, m.fx);
  montarCanais();
  montarMic(opc);
  montarMaster(opc);
  leitura2048_.assign(2048, 0.0f);
  leitura1024_.assign(1024, 0.0f);
}

void GrafoDJM::montarCanais() {
  Contexto& ctx = ctx_;
  Mixer& m = *mixer_;
  for (int k = 0; k < 4; ++k) {
    Channel& c = *canal_[k];
    cor_[k] = std::make_unique<CorCanal>(ctx, sala_, ruido_);
    c.high.connect(cor_[k]->in);
    cor_[k]->out.connect(c.cLow);
    med_[k] = &analisador(ctx, 2048);
    c.cHigh.connect(*med_[k]);
    // Two 150 Hz lowpasses in series give a steeper cutoff for graveCanal's RMS.
    auto& lp1 = filtro(ctx, BiquadFilterType::lowpass, 150, 0.707);
    auto& lp2 = filtro(ctx, BiquadFilterType::lowpass, 150, 0.707);
    ag_[k] = &analisador(ctx, 2048);
    c.output.connect(lp1).connect(lp2).connect(*ag_[k]);
    // Dry at 1 and send at 0: every channel starts outside the effect.
    seco_[k] = &ganho(ctx, 1);
    c.output.connect(*seco_[k]).connect(*busCanais_);
    envio_[k] = &ganho(ctx, 0);
    c.output.connect(*envio_[k]).connect(insert_->in);
  }
  busCanais_->connect(m.sum);
}

void GrafoDJM::montarMic(const OpcoesDJM& opc) {
  Contexto& ctx = ctx_;
  Mixer& m = *mixer_;
  micHi_ = &filtro(ctx, BiquadFilterType::highshelf, 10000, 1);
  micLow_ = &filtro(ctx, BiquadFilterType::lowshelf, 100, 1);
  for (int i = 0; i < 2; ++i) {
    micIn_[i] = &ganho(ctx, 0);
    // Missing microphone sources are skipped; both inputs share one EQ and one on/off gain.
    if (i < static_cast<int>(opc.mic.size()) && opc.mic[i]) opc.mic[i]->connect(*micIn_[i]);
    micIn_[i]->connect(*micHi_);
  }
  // Starts at 0, so the microphones stay off until definirMicLigado.
  micOn_ = &ganho(ctx, 0);
  micHi_->connect(*micLow_).connect(*micOn_);
  micSeco_ = &ganho(ctx, 1);
  micEnvio_ = &ganho(ctx, 0);
  micMed_ = &analisador(ctx, 1024);
  micOn_->connect(*micSeco_).connect(m.sum);
  micOn_->connect(*micEnvio_).connect(insert_->in);
  micOn_->connect(*micMed_);
}

void GrafoDJM::montarMaster(const OpcoesDJM& opc) {
  Contexto& ctx = ctx_;
  Mixer& m = *mixer_;
  energia_ = &ganho(ctx, 1);
  masterSeco_ = &ganho(ctx, 1);
  masterEnvio_ = &ganho(ctx, 0);
  m.sum.connect(*masterSeco_).connect(*energia_);
  m.sum.connect(*masterEnvio_).connect(insert_->in);
  // The effect return joins the dry master at the power gain, so cutting power also cuts the
  // effect's tail.
  insert_->out.connect(*energia_);
  energia_->connect(m.masterGain);

  auto& divisor = ctx.createChannelSplitter(2);
  medL_ = &analisador(ctx, 2048);
  medR_ = &analisador(ctx, 2048);
  m.masterGain.connect(divisor);
  divisor.connect(*medL_, 0);
  divisor.connect(*medR_, 1);
  agm_ = &analisador(ctx, 2048);
  m.masterGain.connect(filtro(ctx, BiquadFilterType::lowpass, 150, 0.707)).connect(*agm_);
  // The meters read 5 dB above the limiter's input: meter 0 is -10 dBFS at the limiter.
  margem_ = &ganho(ctx, std::pow(10.0, -5.0 / 20));
  // The -5 dB (×0.562) applies only on the way to the limiter; the meters read before it.
  m.masterGain.connect(*margem_).connect(m.limiter);

  saidaMaster_ = &ganho(ctx, 1);
  m.limiter.connect(*saidaMaster_);
  if (opc.saida) saidaMaster_->connect(*opc.saida);
  boothG_ = &ganho(ctx, 0);
  m.limiter.connect(*boothG_);
  if (opc.booth) boothG_->connect(*opc.booth);
  masterCue_ = &ganho(ctx, 0);
  // The limited master goes into the cue sum only while master cue is on.
  m.limiter.connect(*masterCue_).connect(m.cueSum);
  // Headphones take the merger output at an initial gain of 0.5.
  foneG_ = &ganho(ctx, 0.5);
  m.merger.connect(*foneG_);
  if (opc.fone) foneG_->connect(*opc.fone);
}

void GrafoDJM::definirEntrada(int k, bool soa) {
  rampa(sel_[k]->gain, soa ? 1.0 : 0.0, 0.006);
}

void GrafoDJM::definirTrim(int k, double ganho) {
  rampa(canal_[k]->input.gain, ganho, 0.008);
}

void GrafoDJM::definirEq(int k, EqBand banda, double db) {
  Channel& ch = *canal_[k];
  // Any band other than high or mid sets low.
  BiquadFilterNode& f = banda == EqBand::high ? ch.high : banda == EqBand::mid ? ch.mid : ch.low;
  rampa(f.gain, db, 0.008);
}

void GrafoDJM::definirCue(int k, bool on) {
  canal_[k]->setCue(on);
}

void GrafoDJM::definirFader(int k, double ganho) {
  rampa(canal_[k]->fader.gain, ganho, 0.004);
}

void GrafoDJM::definirCross(int k, XfAssign lado, double ganho) {
  canal_[k]->xfAssign = lado;
  rampa(canal_[k]->xf.gain, ganho, 0.004);
}

void GrafoDJM::definirMaster(double nivel) {
  mixer_->setMasterLevel(nivel);
}

void GrafoDJM::definirBooth(double ganho, double rampaS) {
  rampa(boothG_->gain, ganho, rampaS);
}

void GrafoDJM::definirMasterCue(bool on) {
  rampa(masterCue_->gain, on ? 1.0 : 0.0, 0.008);
}

void GrafoDJM::definirFone(double ganho, double rampaS) {
  rampa(foneG_->gain, ganho, rampaS);
}

void GrafoDJM::definirMonitor(bool split, double mistura) {
  if (split) {
    mixer_->setMonitor(Monitor::split);
  } else {
    mixer_->setMonitor(Monitor::master);
    mixer_->setCueMix(mistura);
  }
}

void GrafoDJM::definirEnergia(bool on) {
  rampa(energia_->gain, on ? 1.0 : 0.0, 0.006);
}

void GrafoDJM::definirSaidaMaster(bool on) {
  rampa(saidaMaster_->gain, on ? 1.0 : 0.0, 0.006);
}

void GrafoDJM::definirMic(int i, double ganho) {
  rampa(micIn_[i]->gain, ganho, 0.01);
}

void GrafoDJM::definirMicEq(double agudoDb, double graveDb) {
  rampa(micHi_->gain, agudoDb, 0.01);
  rampa(micLow_->gain, graveDb, 0.01);
}

void GrafoDJM::definirMicLigado(bool on) {
  rampa(micOn_->gain, on ? 1.0 : 0.0, 0.01);
}

void GrafoDJM::definirCor(int k, const std::string& tipo, double v, double p, double bpm) {
  cor_[k]->aplicar(tipo, v, p, bpm);
  Channel& ch = *canal_[k];
  if (tipo == "filter") {
    // With FILTER, the strip's own colour filter follows the knob too.
    ch.setColor(v);
    // PARAMETER scales the resonance of the active filter from 0.4 to 1.6 times.
    const double a = std::fabs(v - 0.5) * 2;
    BiquadFilterNode& ativo = v < 0.5 ? ch.cLow : ch.cHigh;
    // a is 0 at the centre and 1 at either end: v = 0.25 and p = 0.5 give a = 0.5 and Q = (0.7 +
    // 3) · (0.4 + 0.6) = 3.7.
    rampa(ativo.Q, (0.7 + 6 * a) * (0.4 + 1.2 * p), 0.01);
  } else {
    // Other colour types park the strip filter at 0.5, the value the filter branch splits at.
    ch.setColor(0.5);
  }
}

void GrafoDJM::definirEnvioCanal(int k, bool dentro) {
  // The two gains are complementary: a source goes either dry or into the effect, never both.
  rampa(seco_[k]->gain, dentro ? 0.0 : 1.0, 0.006);
  rampa(envio_[k]->gain, dentro ? 1.0 : 0.0, 0.006);
}

void GrafoDJM::definirEnvioMic(bool dentro) {
  rampa(micSeco_->gain, dentro ? 0.0 : 1.0, 0.006);
  rampa(micEnvio_->gain, dentro ? 1.0 : 0.0, 0.006);
}

void GrafoDJM::definirEnvioMaster(bool dentro) {
  rampa(masterSeco_->gain, dentro ? 0.0 : 1.0, 0.006);
  rampa(masterEnvio_->gain, dentro ? 1.0 : 0.0, 0.006);
}

void GrafoDJM::configurarFx(const ConfigFx& c) {
  insert_->configurar(c);
}

void GrafoDJM::abaixarCanais(bool abaixar) {
  // Ducks to 0.125 (about -18 dB) with a 20 ms time constant and comes back with a slower 0.25 s
  // one.
  rampa(busCanais_->gain, abaixar ? 0.125 : 1.0, abaixar ? 0.02 : 0.25);
}

void GrafoDJM::calarSaida() {
  // Everything after the limiter stops: master output, booth and master cue. The headphones hang
  // off the merger and are not cut here.
  mixer_->limiter.disconnect();
}

double GrafoDJM::picoCanal(int k) {
  // Every 2048-sample meter overwrites the same buffer, so each result is computed before the next
  // read.
  med_[k]->getFloatTimeDomainData(leitura2048_);
  return picoDb(leitura2048_);
}

double GrafoDJM::graveCanal(int k) {
  ag_[k]->getFloatTimeDomainData(leitura2048_);
  return rmsDb(leitura2048_);
}

double GrafoDJM::picoMasterL() {
  medL_->getFloatTimeDomainData(leitura2048_);
  return picoDb(leitura2048_);
}

double GrafoDJM::picoMasterR() {
  medR_->getFloatTimeDomainData(leitura2048_);
  return picoDb(leitura2048_);
}

double GrafoDJM::graveMaster() {
  agm_->getFloatTimeDomainData(leitura2048_);
  return rmsDb(leitura2048_);
}

double GrafoDJM::picoMic() {
  // The microphone analyser has 1024 samples, hence its own buffer.
  micMed_->getFloatTimeDomainData(leitura1024_);
  return picoDb(leitura1024_);
}

}  // namespace k7
