// The audio graph rendering a booth-sized mixer offline, idle (effect sends closed, as at
// power-up) and with every effect open. The same graph, for the browser, is in
// tools/webaudio/mesa.js (tools/webaudio/gerar.py --bancada times it there).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/nos.h"

namespace {

using namespace k7;

// Each call advances a 32-bit linear congruential state (the unsigned product wraps modulo 2^32)
// and maps it to [-1, 1): x / 2^32 lies in [0, 1), so x = 0 gives -1. The state is captured by
// value, so every generator runs its own sequence.
std::function<float()> gerador(std::uint32_t semente) {
  return [x = semente]() mutable {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x / 4294967296.0 * 2 - 1);
  };
}

// Fills 44100 * segundos frames per channel with noise shaped by (1 - i/n)^2.6, which is 1 at the
// start and falls to about 0.165 halfway. A 2.2 s buffer has 97020 frames. Seeds semente and
// semente + 1 give the two channels different noise.
std::shared_ptr<AudioBuffer> reverb(double segundos, std::uint32_t semente) {
  auto n = static_cast<std::size_t>(44100 * segundos);
  auto b = std::make_shared<AudioBuffer>();
  for (int c = 0; c < 2; ++c) {
    auto g = gerador(semente + c);
    std::vector<float> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = g() * static_cast<float>(std::pow(1 - double(i) / n, 2.6));
    b->canais.push_back(std::move(d));
  }
  return b;
}

void montarMesa(Contexto& ctx, bool aberto) {
  auto ganho = [&](float v) -> GainNode& {
    auto& g = ctx.createGain();
    g.gain.value(v);
    return g;
  };
  auto biquad = [&](BiquadFilterType t, float f, float q, float db) -> BiquadFilterNode& {
    auto& b = ctx.createBiquadFilter();
    b.type(t);
    b.frequency.value(f);
    b.Q.value(q);
    b.gain.value(db);
    return b;
  };
  auto fonte = [&](std::uint32_t semente) -> AudioBufferSourceNode& {
    const std::size_t n = 44100 * 4;
    auto b = std::make_shared<AudioBuffer>();
    for (int c = 0; c < 2; ++c) {
      auto g = gerador(semente + c);
      std::vector<float> d(n);
      for (std::size_t i = 0; i < n; ++i)
        d[i] = 0.3f * g() + 0.3f * static_cast<float>(std::sin(2 * M_PI * 110 * i / 44100));
      b->canais.push_back(std::move(d));
    }
    auto& s = ctx.createBufferSource();
    s.buffer(b);
    s.loop(true);
    s.start(0);
    return s;
  };
  auto lote = ctx.lote();
  // The master path scales the sum by 0.64 * 0.56 = 0.3584 before the limiter.
  auto &sum = ganho(1), &masterGain = ganho(0.64f), &cueSum = ganho(1), &cueGain = ganho(0.8f);
  auto& limiter = ctx.createDynamicsCompressor();
  // Threshold -1.5 dB, zero knee and ratio 20 make the compressor act as a hard-knee limiter.
  limiter.threshold.value(-1.5f);
  limiter.knee.value(0);
  limiter.ratio.value(20);
  limiter.attack.value(0.002f);
  limiter.release.value(0.12f);
  auto& margem = ganho(0.56f);
  // connect returns the node it connects to, so each call in the chain adds the next stage.
  sum.connect(masterGain).connect(margem).connect(limiter);
  auto& masterAnalyser = ctx.createAnalyser();
  masterAnalyser.fftSize(1024);
  limiter.connect(masterAnalyser);
  auto &monMaster = ganho(1), &monCue = ganho(1);
  limiter.connect(monMaster);
  cueSum.connect(cueGain).connect(monCue);
  auto &splitM = ctx.createChannelSplitter(2), &splitC = ctx.createChannelSplitter(2);
  monMaster.connect(splitM);
  monCue.connect(splitC);
  // Headphone matrix: master passes at 1 and cue at 0, so the headphones start with master only.
  // Each side's two gains sum into the same merger input.
  auto &mML = ganho(1), &mMR = ganho(1), &mCL = ganho(0), &mCR = ganho(0);
  splitM.connect(mML, 0);
  splitM.connect(mMR, 1);
  splitC.connect(mCL, 0);
  splitC.connect(mCR, 1);
  auto& fone = ctx.createChannelMerger(2);
  mML.connect(fone, 0, 0);
  mCL.connect(fone, 0, 0);
  mMR.connect(fone, 0, 1);
  mCR.connect(fone, 0, 1);
  auto& splitF = ctx.createChannelSplitter(2);
  auto& saida = ctx.createChannelMerger(4);
  fone.connect(splitF);
  // splitM also feeds outputs 1-2 of the four-channel merger directly, so master reaches them
  // without the headphone matrix.
  splitM.connect(saida, 0, 0);
  splitM.connect(saida, 1, 1);
  splitF.connect(saida, 0, 2);
  splitF.connect(saida, 1, 3);
  // Four discrete channels keep the destination from up- or down-mixing the merger's output.
  ctx.destination().channelCount(4);
  ctx.destination().channelInterpretation(ChannelInterpretation::discrete);
  saida.connect(ctx.destination());

  // Only channels 0 and 1 get a source. Channels 2 and 3 still build and process their whole strip
  // with nothing connected to it.
  AudioBufferSourceNode* fontes[] = {&fonte(100), &fonte(200)};
  for (int ch = 0; ch < 4; ++ch) {
    auto& input = ganho(0.98f);
    if (ch < 2) fontes[ch]->connect(input);
    // A lowpass at 22050 Hz (Nyquist at 44100) and 0 dB shelves keep the EQ nearly flat, but all
    // five filters still run. cHigh is the last node, the highpass.
    auto& cHigh = input.connect(biquad(BiquadFilterType::lowshelf, 200, 1, 0))
                      .connect(biquad(BiquadFilterType::peaking, 1000, 0.8f, 0))
                      .connect(biquad(BiquadFilterType::highshelf, 4000, 1, 0))
                      .connect(biquad(BiquadFilterType::lowpass, 22050, 1, 0))
                      .connect(biquad(BiquadFilterType::highpass, 20, 1, 0));
    auto& an = ctx.createAnalyser();
    an.fftSize(512);
    cHigh.connect(an);
    // The cue send is a 0 gain, so cueSum receives silence but is still processed.
    cHigh.connect(ganho(0)).connect(cueSum);
    auto& fader = ganho(0.771f);
    cHigh.connect(fader).connect(ganho(0.7071f)).connect(ganho(1)).connect(sum);
    // When closed, both send and return are 0, yet the convolver and echo stay in the graph.
    auto &envio = ganho(aberto ? 1 : 0), &retorno = ganho(aberto ? 0.5f : 0);
    cHigh.connect(envio);
    auto& conv = ctx.createConvolver();
    // Each channel's reverb uses its own seed: 300, 310, 320, 330.
    conv.buffer(reverb(2.2, 300 + 10 * ch));
    envio.connect(conv).connect(retorno);
    auto& eco = ctx.createDelay(1);
    auto& fb = ganho(0.4f);
    eco.delayTime.value(0.25f);
    // The echo's feedback passes back through the delay, and the 0.4 gain makes each repeat decay.
    envio.connect(eco).connect(fb).connect(eco);
    eco.connect(retorno);
    retorno.connect(fader);
  }
  // The master effect's return goes to masterGain, not to sum. Sending it to sum would route it
  // back into fxIn.
  auto &fxIn = ganho(1), &fxOut = ganho(aberto ? 0.5f : 0);
  sum.connect(fxIn);
  auto& delay = ctx.createDelay(4);
  auto& tone = biquad(BiquadFilterType::lowpass, 6000, 1, 0);
  auto& fb = ganho(0.475f);
  // The delay time 0.46875 s is 60/128. Its feedback runs through the 6 kHz lowpass at 0.475 gain.
  delay.delayTime.value(0.46875f);
  fxIn.connect(delay).connect(tone).connect(fxOut);
  tone.connect(fb).connect(delay);
  auto& envioConv = ganho(aberto ? 1 : 0);
  auto& conv = ctx.createConvolver();
  conv.buffer(reverb(2.4, 500));
  fxIn.connect(envioConv).connect(conv).connect(fxOut);
  fxOut.connect(masterGain);
}

// One iteration renders one second of audio; after three seconds of warm-up so that the idle
// convolvers have gone to sleep, as they have in a running program.
void mesa(benchmark::State& st) {
  Contexto ctx(4);
  montarMesa(ctx, st.range(0) != 0);
  // Four channel buffers of 44100 frames, so each render call covers one second.
  std::vector<std::vector<float>> b(4, std::vector<float>(44100));
  std::vector<float*> p;
  for (auto& c : b) p.push_back(c.data());
  // The warm-up renders are made before the timed loop, so their cost is never counted.
  ctx.renderizar(p, 44100);
  ctx.renderizar(p, 44100);
  ctx.renderizar(p, 44100);
  double segundos = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    ctx.renderizar(p, 44100);
    segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(b[0][100]);
  }
  // Wall-clock cost of one 128-frame quantum (the real-time budget is 2902 us), and seconds of
  // audio rendered per second.
  const double quanta = static_cast<double>(st.iterations()) * 44100.0 / QUANTUM;
  // quanta is 44100 / 128 ≈ 344.5 per iteration, and each iteration's wall time is divided by that
  // count.
  st.counters["us_por_quantum"] = segundos / quanta * 1e6;
  // Each iteration renders one second of audio, so iterations over wall seconds gives times real
  // time.
  st.counters["vezes_tempo_real"] = static_cast<double>(st.iterations()) / segundos;
}
// The slowest single quantum over each second (where the large reverb blocks fall), all open.
void piorQuantum(benchmark::State& st) {
  Contexto ctx(4);
  montarMesa(ctx, true);
  std::vector<std::vector<float>> b(4, std::vector<float>(QUANTUM));
  std::vector<float*> p;
  for (auto& c : b) p.push_back(c.data());
  // 3 * 345 quanta of 128 frames each make 132480 frames, about three seconds of warm-up.
  for (int i = 0; i < 3 * 345; ++i) ctx.renderizar(p, QUANTUM);
  std::vector<double> tempos;
  // The reserved space covers 1000 iterations. More iterations still work, at the cost of
  // reallocation.
  tempos.reserve(345 * 1000);
  for (auto _ : st) {
    for (int i = 0; i < 345; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      // Each quantum is timed on its own, so single spikes stay visible instead of averaging out.
      ctx.renderizar(p, QUANTUM);
      tempos.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  // On a shared machine the very worst quantum is the scheduler's; the high percentiles are ours.
  std::sort(tempos.begin(), tempos.end());
  // The index is floor(p * (n - 1)) into the ascending list. With 345 samples, p = 0.99 gives
  // floor(340.56) = 340.
  auto pct = [&](double p) { return tempos[static_cast<std::size_t>(p * (tempos.size() - 1))] * 1e6; };
  st.counters["p99_us"] = pct(0.99);
  st.counters["p999_us"] = pct(0.999);
  st.counters["max_us"] = tempos.back() * 1e6;
}
BENCHMARK(piorQuantum)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(mesa)->Arg(0)->ArgName("aberto")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mesa)->Arg(1)->ArgName("aberto")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
