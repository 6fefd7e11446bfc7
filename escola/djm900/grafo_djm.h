#pragma once
// The audio graph the DJM panel builds around the mixer engine: each channel's input selector,
// strip, colour unit, meters and beat-effect send; the microphones; the master with its meters,
// limiter, booth and master cue; the headphones. It owns building the graph and putting values
// on it; the panel works out the values from its controls. Its nodes are reachable read-only,
// for tests and measurement. UI thread only.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "audio/contexto.h"
#include "audio/nos.h"
#include "engine/mixer.h"
#include "escola/djm900/beat_insert.h"
#include "escola/djm900/cor_canal.h"

namespace k7 {

struct OpcoesDJM;

class GrafoDJM {
 public:
  // Builds the graph in one batch and connects it to the sources and outputs of `opc`.
  GrafoDJM(Contexto& ctx, const OpcoesDJM& opc);
  GrafoDJM(const GrafoDJM&) = delete;
  GrafoDJM& operator=(const GrafoDJM&) = delete;

  // --- values (k: channel 0..3) ---
  void definirEntrada(int k, bool soa);
  void definirTrim(int k, double ganho);
  void definirEq(int k, EqBand banda, double db);
  void definirCue(int k, bool on);
  void definirFader(int k, double ganho);
  void definirCross(int k, XfAssign lado, double ganho);
  void definirMaster(double nivel);
  void definirBooth(double ganho, double rampaS = 0.008);
  void definirMasterCue(bool on);
  void definirFone(double ganho, double rampaS = 0.008);
  // Headphones: MONO SPLIT, or the blend of cue and master.
  void definirMonitor(bool split, double mistura);
  // Power: without it nothing reaches the master, not even an effect's tail.
  void definirEnergia(bool on);
  void definirSaidaMaster(bool on);
  void definirMic(int i, double ganho);
  void definirMicEq(double agudoDb, double graveDb);
  void definirMicLigado(bool on);
  // The colour effect of a channel; FILTER also runs through the strip's own filters.
  void definirCor(int k, const std::string& tipo, double valor, double parametro, double bpm);
  // Which sources feed the beat effect instead of going dry.
  void definirEnvioCanal(int k, bool dentro);
  void definirEnvioMic(bool dentro);
  void definirEnvioMaster(bool dentro);
  void configurarFx(const ConfigFx& c);
  // Talk over: the dry channels ducked under the microphone.
  void abaixarCanais(bool abaixar);
  void calarSaida();

  // --- meters, in dBFS ---
  double picoCanal(int k);
  double graveCanal(int k);  // RMS below 150 Hz, after the fader
  double picoMasterL();
  double picoMasterR();
  double graveMaster();
  double picoMic();

  // --- the nodes, read-only ---
  Mixer& mixer() const { return *mixer_; }
  Channel& canal(int k) const { return *canal_[k]; }
  CorCanal& cor(int k) const { return *cor_[k]; }
  BeatInsert& insert() const { return *insert_; }
  const GainNode& sel(int k) const { return *sel_[k]; }
  const GainNode& seco(int k) const { return *seco_[k]; }
  const GainNode& envio(int k) const { return *envio_[k]; }
  const GainNode& micIn(int i) const { return *micIn_[i]; }
  const BiquadFilterNode& micHi() const { return *micHi_; }
  const BiquadFilterNode& micLow() const { return *micLow_; }
  const GainNode& micOn() const { return *micOn_; }
  const GainNode& micSeco() const { return *micSeco_; }
  const GainNode& micEnvio() const { return *micEnvio_; }
  const GainNode& masterSeco() const { return *masterSeco_; }
  const GainNode& masterEnvio() const { return *masterEnvio_; }
  const GainNode& energia() const { return *energia_; }
  const GainNode& saidaMaster() const { return *saidaMaster_; }
  const GainNode& boothG() const { return *boothG_; }
  const GainNode& masterCue() const { return *masterCue_; }
  const GainNode& foneG() const { return *foneG_; }

 private:
  // Each channel's colour unit, meters and dry and effect sends, after the engine's strip.
  void montarCanais();
  // The two microphone inputs, their shared EQ and switch, dry and into the effect.
  void montarMic(const OpcoesDJM& opc);
  // Master: effect return, power, meters, limiter, outputs, booth, master cue and headphones.
  void montarMaster(const OpcoesDJM& opc);

  Contexto& ctx_;
  std::unique_ptr<Mixer> mixer_;
  std::array<Channel*, 4> canal_{};
  std::array<GainNode*, 4> sel_{}, seco_{}, envio_{};
  std::array<AnalyserNode*, 4> med_{}, ag_{};
  std::array<std::unique_ptr<CorCanal>, 4> cor_;
  std::shared_ptr<const AudioBuffer> sala_, ruido_;
  GainNode* busCanais_ = nullptr;
  std::array<GainNode*, 2> micIn_{};
  BiquadFilterNode *micHi_ = nullptr, *micLow_ = nullptr;
  GainNode *micOn_ = nullptr, *micSeco_ = nullptr, *micEnvio_ = nullptr;
  AnalyserNode* micMed_ = nullptr;
  GainNode *masterSeco_ = nullptr, *masterEnvio_ = nullptr, *energia_ = nullptr, *margem_ = nullptr;
  std::unique_ptr<BeatInsert> insert_;
  AnalyserNode *medL_ = nullptr, *medR_ = nullptr, *agm_ = nullptr;
  GainNode *saidaMaster_ = nullptr, *boothG_ = nullptr, *masterCue_ = nullptr, *foneG_ = nullptr;
  // Reused buffers for analyser reads.
  std::vector<float> leitura2048_, leitura1024_;
};

}  // namespace k7
