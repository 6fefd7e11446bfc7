// The booth-sized graph of the engine benchmark (bench/bench_grafo.cpp builds the same one):
// two stereo sources, four channel strips (trim, three EQ bands, two colour filters, meter,
// cue send, fader, crossfader gain), a colour unit per strip with a 2.2 s reverb and an echo
// loop, the beat unit with a 2.4 s reverb and its echo loop, a limiter on the master, meters,
// and the headphone matrix into four outputs. `aberto` opens every effect send and return.
'use strict';
function montarMesa(ctx, aberto) {
  const SR = 44100;
  const reverb = (segundos, semente) => reverbDeTeste(ctx, segundos, semente);
  function ganho(v) {
    const g = ctx.createGain();
    g.gain.value = v;
    return g;
  }
  function biquad(tipo, f, q, db) {
    const b = ctx.createBiquadFilter();
    b.type = tipo;
    b.frequency.value = f;
    b.Q.value = q;
    b.gain.value = db;
    return b;
  }
  const fonte = (semente) => fonteDeTeste(ctx, semente);
  const sum = ganho(1), masterGain = ganho(0.64), cueSum = ganho(1), cueGain = ganho(0.8);
  const limiter = ctx.createDynamicsCompressor();
  limiter.threshold.value = -1.5;
  limiter.knee.value = 0;
  limiter.ratio.value = 20;
  limiter.attack.value = 0.002;
  limiter.release.value = 0.12;
  const margem = ganho(0.56);
  sum.connect(masterGain).connect(margem).connect(limiter);
  const masterAnalyser = ctx.createAnalyser();
  masterAnalyser.fftSize = 1024;
  limiter.connect(masterAnalyser);
  const monMaster = ganho(1), monCue = ganho(1);
  limiter.connect(monMaster);
  cueSum.connect(cueGain).connect(monCue);
  const splitM = ctx.createChannelSplitter(2), splitC = ctx.createChannelSplitter(2);
  monMaster.connect(splitM);
  monCue.connect(splitC);
  const mML = ganho(1), mMR = ganho(1), mCL = ganho(0), mCR = ganho(0);
  splitM.connect(mML, 0);
  splitM.connect(mMR, 1);
  splitC.connect(mCL, 0);
  splitC.connect(mCR, 1);
  const fone = ctx.createChannelMerger(2);
  mML.connect(fone, 0, 0);
  mCL.connect(fone, 0, 0);
  mMR.connect(fone, 0, 1);
  mCR.connect(fone, 0, 1);
  const splitF = ctx.createChannelSplitter(2), saida = ctx.createChannelMerger(4);
  fone.connect(splitF);
  splitM.connect(saida, 0, 0);
  splitM.connect(saida, 1, 1);
  splitF.connect(saida, 0, 2);
  splitF.connect(saida, 1, 3);
  ctx.destination.channelCount = 4;
  ctx.destination.channelInterpretation = 'discrete';
  saida.connect(ctx.destination);

  const fontes = [fonte(100), fonte(200)];
  for (let ch = 0; ch < 4; ch++) {
    const input = ganho(0.98);
    if (ch < 2) fontes[ch].connect(input);
    const low = biquad('lowshelf', 200, 1, 0), mid = biquad('peaking', 1000, 0.8, 0),
          high = biquad('highshelf', 4000, 1, 0);
    const cLow = biquad('lowpass', 22050, 1, 0), cHigh = biquad('highpass', 20, 1, 0);
    input.connect(low).connect(mid).connect(high).connect(cLow).connect(cHigh);
    const an = ctx.createAnalyser();
    an.fftSize = 512;
    cHigh.connect(an);
    const cueSend = ganho(0);
    cHigh.connect(cueSend).connect(cueSum);
    const fader = ganho(0.771), xf = ganho(0.7071), out = ganho(1);
    cHigh.connect(fader).connect(xf).connect(out).connect(sum);
    // Colour unit: a send into a reverb and an echo loop, returned before the fader.
    const envio = ganho(aberto ? 1 : 0), retorno = ganho(aberto ? 0.5 : 0);
    cHigh.connect(envio);
    const conv = ctx.createConvolver();
    conv.buffer = reverb(2.2, 300 + 10 * ch);
    envio.connect(conv).connect(retorno);
    const eco = ctx.createDelay(1), fb = ganho(0.4);
    eco.delayTime.value = 0.25;
    envio.connect(eco).connect(fb).connect(eco);
    eco.connect(retorno);
    retorno.connect(fader);
  }
  // Beat unit: the master send feeds an echo loop (on at power-up, output closed) and, when
  // open, the 2.4 s reverb.
  const fxIn = ganho(1), fxOut = ganho(aberto ? 0.5 : 0);
  sum.connect(fxIn);
  const delay = ctx.createDelay(4), tone = biquad('lowpass', 6000, 1, 0), fb = ganho(0.475);
  delay.delayTime.value = 0.46875;
  fxIn.connect(delay).connect(tone).connect(fxOut);
  tone.connect(fb).connect(delay);
  const envioConv = ganho(aberto ? 1 : 0);
  const conv = ctx.createConvolver();
  conv.buffer = reverb(2.4, 500);
  fxIn.connect(envioConv).connect(conv).connect(fxOut);
  fxOut.connect(masterGain);
}

async function medir(segundos, aberto) {
  const ctx = new OfflineAudioContext(4, 44100 * segundos, 44100);
  montarMesa(ctx, aberto);
  const t0 = performance.now();
  await ctx.startRendering();
  return (performance.now() - t0) / 1000;
}

async function bancada() {
  const r = {};
  for (const aberto of [false, true]) {
    const tempos = [];
    for (let i = 0; i < 3; i++) tempos.push(await medir(20, aberto));
    tempos.sort((a, b) => a - b);
    r[aberto ? 'aberto' : 'ocioso'] = {segundos: 20, tempos, vezesTempoReal: 20 / tempos[1]};
  }
  window.resultado = JSON.stringify(r);
}
if (typeof window !== 'undefined' && location.search.includes('bancada'))
  bancada().catch((e) => (window.resultado = JSON.stringify({erro: String(e.stack || e)})));
