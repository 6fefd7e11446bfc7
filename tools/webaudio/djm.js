// The whole DJM-900 panel graph as the program builds it, for timing in the reference browser
// (tools/webaudio/gerar.py --bancada-djm). bench/bench_djm.cpp renders the same graph with the real
// DJM900 class; keep the two equal node for node.
//
// Options as the application gives them: two looped stereo sources (0.3 noise + 0.3 × 110 Hz
// sine, the sources of mesa.js) on channels 1 and 2, channels 3 and 4 without a source, `saida` =
// a master bus gain (1) and `fone` = a headphone bus gain (1), routed to four outputs (master on
// 1-2, headphones on 3-4: two 2-way splitters into a 4-way merger, destination 4 channels
// discrete); no booth and no microphone (their nodes exist, with nothing plugged).
//
// Graph, in build order (gains unless stated; "(v)" is the value at rest):
// 1. Mixer engine: sum, masterGain (0.64), limiter (compressor −1.5 dB, knee 0, ratio 20,
//    2 ms / 120 ms), masterAnalyser (1024), cueSum, cueGain (0.8); BeatFX: input, output,
//    delay (max 4 s), fb, tone (lowpass 6 kHz), conv (2.4 s makeReverb), flangeDelay (max 0.05 s),
//    lfo (sine 0.25 Hz, started) → lfoGain (0.0025) → flangeDelay.delayTime, flangeFb (0.6);
//    fxSends "master" (1) fed by sum; monMaster, monCue, splitM, splitC (2 outputs), mML, mMR,
//    mCL, mCR, merger (2 inputs).
//    Four channels: input, low (lowshelf 200), mid (peaking 1000, Q 0.8), high (highshelf 4000),
//    cLow (lowpass 22050), cHigh (highpass 20), analyser (512), cueSend, fader, xf, output; a send
//    "chN" (0) → fx.input per channel.
//    Then cut: merger, sum, masterGain and fx.output lose all their outputs; each channel's
//    output loses all its outputs and high → cLow is cut. The five sends stay connected into
//    fx.input, fed by nothing.
// 2. Shared buffers: salaDeEco (2.2 s, stereo), ruidoBranco (2 s, mono).
// 3. Per channel: sel (gate) → engine input → low → mid → high → CorCanal → cLow → cHigh →
//    fader → xf → output; cHigh → cueSend → cueSum; cHigh → med (analyser 2048); output → two
//    lowpass 150 Hz (Q 0.707) in series → ag (analyser 2048); output → seco → busCanais;
//    output → envio → insert.in.
//    CorCanal (21 nodes): in, out, dry; spIn → conv (salaDeEco) → spF (lowpass 20 k) → spOut;
//    dbIn → dbD (max 4 s) → dbF (lowpass 8 k) → out and → dbFb → dbD; swF (bandpass 1 k, Q 2) →
//    swOut; nz (looped ruidoBranco, started) → nzF (lowpass 20 k, Q 1.5) → nzOut; crPre →
//    crSh (wave shaper, curvaCrush(256)) → crPost → crF (lowpass 20 k) → crOut.
// 4. Microphone: micIn ×2 → micHi (highshelf 10 k) → micLow (lowshelf 100) → micOn → micSeco →
//    soma; micOn → micEnvio → insert.in; micOn → micMed (analyser 1024).
// 5. Master: busCanais → soma (= engine sum) → masterSeco → energia; soma → masterEnvio →
//    insert.in; insert.out → energia → preMaster (= engine masterGain) → splitter (2) → medL,
//    medR (analysers 2048); preMaster → lowpass 150 → agm (2048); preMaster → margem (0.5623) →
//    limiter → saidaMaster → saida; limiter → boothG (unconnected: no booth); limiter →
//    masterCue → cueSum; limiter → masterAnalyser, monMaster (engine); merger → foneG → fone.
// 6. BeatInsert: in, out, seco, cheio, ent, low band (lowpass 250), mid band (highpass 250 →
//    lowpass 2500), high band (highpass 2500), envB ×3, secoB ×3, portao; gi, go per motor;
//    motors: "bfx" = the engine's BeatFX; "pingpong" d1, d2 (max 20 s), merger (2), fb (0.5),
//    w (0.5); "spiral" d (max 20 s), hp (highpass 250), fb (0.8), w (0.5); "trans" vca (1) (its
//    gate oscillator exists only once TRANS has started, so not here); "filtro" bq (lowpass
//    1800, Q 6), w (1), dry (0), lfo (sine 0.5 Hz, started), lg (0) → bq.detune; "phaser" four
//    allpasses (700, 960, 1220, 1480, Q 0.6), w (0.7), dry (1), lfo (sine 0.5 Hz, started), lg
//    (1800) → the four detunes; "pitch" saw (a looped 0.06 s ramp buffer at rate 0, started) →
//    sinal (1), dobra (wave shaper curvaDobra) = s2, delays A and B (max 1 s, 0.03 s), sinal →
//    modA (0.03) → A.delayTime, s2 → modB (0.03) → B.delayTime, janA / janB (wave shapers
//    curvaJanela fed by sinal / s2) → gA / gB (0) gains, A → gA → vol, B → gB → vol, vol (1) →
//    w (1), dry (0);
//    "roll" ri (0) → d (max 20 s) → fb (0) → d, d → laco (0), thru (1).
//
// State (the application's start plus two effects on): trim, EQ, mixing, phones, master at
// their defaults (trim and EQ 0 dB, master 0.8, phones 0.5 → foneG 0.4, STEREO with mixing 0.5),
// faders [0.85, 0.85, 0, 0] on curve 1, crossfader 0.5, every channel THRU, cue off, sel 1 on
// channels 1 and 2 and 0 on 3 and 4; colour FILTER with COLOR [0.3, 0.5, 0.5, 0.5] and PARAMETER
// 0.5; beat effect ECHO on, 1 beat at 124 BPM, LEVEL/DEPTH 0.5, CH SELECT "MASTER", all three
// bands lit. The values are applied as the panel applies them, by setTargetAtTime at time 0; with
// `constantes` they are set as plain values instead. The difference matters in the browser: a
// gain whose only event is a setTargetAtTime counts as automated for ever, so a send closed that
// way never lets the reverb behind it go to sleep.
'use strict';

function montarDJM(ctx, constantes) {
  const SR = ctx.sampleRate;
  let nos = 0;
  const criar = (no) => (nos++, no);
  const expo = (a, b, k) => a * Math.pow(b / a, Math.min(1, Math.max(0, k)));
  const alvo = (p, v, tau) => (constantes ? (p.value = v) : p.setTargetAtTime(v, ctx.currentTime, tau));
  function ganho(v) {
    const g = criar(ctx.createGain());
    g.gain.value = v;
    return g;
  }
  function biquad(tipo, f, q) {
    const b = criar(ctx.createBiquadFilter());
    b.type = tipo;
    b.frequency.value = f;
    if (q !== undefined) b.Q.value = q;
    return b;
  }
  function atraso(max, t) {
    const d = criar(ctx.createDelay(max));
    d.delayTime.value = t || 0;
    return d;
  }
  function analisador(n) {
    const a = criar(ctx.createAnalyser());
    a.fftSize = n;
    return a;
  }
  function oscilador(tipo, f) {
    const o = criar(ctx.createOscillator());
    o.type = tipo;
    o.frequency.value = f;
    o.start();
    return o;
  }
  function moldador(curva) {
    const w = criar(ctx.createWaveShaper());
    w.curve = curva;
    return w;
  }
  function convolver(b) {
    const c = criar(ctx.createConvolver());
    c.buffer = b;
    return c;
  }
  const fonte = (semente) => criar(fonteDeTeste(ctx, semente));
  const makeReverb = (segundos) => reverbDeTeste(ctx, segundos, 500);
  function salaDeEco(segundos) {
    const n = Math.floor(SR * segundos);
    const b = ctx.createBuffer(2, n, SR);
    for (let c = 0; c < 2; c++) {
      const g = gerador(300 + c);
      const d = new Float32Array(n);
      let lp = 0;
      for (let i = 0; i < n; i++) {
        const t = i / n;
        lp += (g() - lp) * (0.9 - 0.6 * t);
        const fade = i < 0.012 * SR ? i / (0.012 * SR) : 1;
        d[i] = 0.6 * lp * Math.exp(-5.5 * t) * fade;
      }
      b.copyToChannel(d, c);
    }
    return b;
  }
  function ruidoBranco(segundos) {
    const n = Math.floor(SR * segundos);
    const b = ctx.createBuffer(1, n, SR);
    const g = gerador(700);
    const d = new Float32Array(n);
    for (let i = 0; i < n; i++) d[i] = g();
    b.copyToChannel(d, 0);
    return b;
  }
  function curvaCrush(niveis) {
    const c = new Float32Array(4096);
    for (let i = 0; i < 4096; i++) {
      const x = (2 * i) / 4095 - 1;
      c[i] = Math.round((x * niveis) / 2) / (niveis / 2);
    }
    return c;
  }
  const curvaDobra = new Float32Array(2049), curvaJanela = new Float32Array(2049);
  for (let i = 0; i < 2049; i++) {
    const x = (2 * i) / 2048 - 1;
    curvaDobra[i] = x < 0 ? x + 1 : x - 1;
    curvaJanela[i] = Math.cos((Math.PI * x) / 2) ** 2;
  }

  // 1. Mixer engine.
  const sum = ganho(1), masterGain = ganho(0.64);
  const limiter = criar(ctx.createDynamicsCompressor());
  limiter.threshold.value = -1.5;
  limiter.knee.value = 0;
  limiter.ratio.value = 20;
  limiter.attack.value = 0.002;
  limiter.release.value = 0.12;
  const masterAnalyser = analisador(1024);
  const cueSum = ganho(1), cueGain = ganho(0.8);
  const fx = {
    input: ganho(1),
    output: ganho(0),
    delay: atraso(4),
    fb: ganho(0.35),
    tone: biquad('lowpass', 6000, 1),
    conv: convolver(makeReverb(2.4)),
    flangeDelay: atraso(0.05, 0.004),
    lfo: oscilador('sine', 0.25),
    lfoGain: ganho(0.0025),
    flangeFb: ganho(0.6),
  };
  fx.lfo.connect(fx.lfoGain).connect(fx.flangeDelay.delayTime);
  const monMaster = ganho(1), monCue = ganho(1);
  const splitM = criar(ctx.createChannelSplitter(2)), splitC = criar(ctx.createChannelSplitter(2));
  const mML = ganho(1), mMR = ganho(1), mCL = ganho(0), mCR = ganho(0);
  const merger = criar(ctx.createChannelMerger(2));
  sum.connect(masterGain).connect(limiter);
  limiter.connect(masterAnalyser);
  limiter.connect(monMaster);
  const envioMaster = ganho(1);
  sum.connect(envioMaster).connect(fx.input);
  fx.output.connect(masterGain);
  cueSum.connect(cueGain).connect(monCue);
  monMaster.connect(splitM);
  splitM.connect(mML, 0);
  splitM.connect(mMR, 1);
  monCue.connect(splitC);
  splitC.connect(mCL, 0);
  splitC.connect(mCR, 1);
  mML.connect(merger, 0, 0);
  mCL.connect(merger, 0, 0);
  mMR.connect(merger, 0, 1);
  mCR.connect(merger, 0, 1);
  merger.connect(ctx.destination);
  function rebuild(tipo) {
    for (const n of [fx.input, fx.delay, fx.fb, fx.tone, fx.conv, fx.flangeDelay, fx.flangeFb]) n.disconnect();
    if (tipo === 'echo' || tipo === 'delay') {
      fx.input.connect(fx.delay).connect(fx.tone).connect(fx.output);
      if (tipo === 'echo') fx.tone.connect(fx.fb).connect(fx.delay);
    } else if (tipo === 'reverb') {
      fx.input.connect(fx.conv).connect(fx.output);
    } else {
      fx.input.connect(fx.flangeDelay).connect(fx.output);
      fx.flangeDelay.connect(fx.flangeFb).connect(fx.flangeDelay);
    }
  }
  function applyTime(bpm, beats, depth) {
    const t = (60 / bpm) * beats;
    alvo(fx.delay.delayTime, Math.min(3.9, t), 0.02);
    alvo(fx.lfo.frequency, 1 / Math.max(0.05, t), 0.02);
    alvo(fx.fb.gain, 0.2 + 0.55 * depth, 0.02);
  }
  rebuild('echo');
  applyTime(128, 1, 0.5);

  const canais = [];
  for (let i = 0; i < 4; i++) {
    const c = {
      input: ganho(0.98),
      low: biquad('lowshelf', 200),
      mid: biquad('peaking', 1000, 0.8),
      high: biquad('highshelf', 4000),
      cLow: biquad('lowpass', 22050, 1),
      cHigh: biquad('highpass', 20, 1),
      analyser: analisador(512),
      cueSend: ganho(0),
      fader: ganho(0.771),
      xf: ganho(1),
      output: ganho(1),
    };
    c.input.connect(c.low).connect(c.mid).connect(c.high).connect(c.cLow).connect(c.cHigh);
    c.cHigh.connect(c.analyser);
    c.cHigh.connect(c.cueSend);
    c.cHigh.connect(c.fader).connect(c.xf).connect(c.output);
    c.output.connect(sum);
    c.cueSend.connect(cueSum);
    const envio = ganho(0);
    c.output.connect(envio).connect(fx.input);
    canais.push(c);
  }
  merger.disconnect();
  sum.disconnect();
  masterGain.disconnect();
  fx.output.disconnect();
  for (const c of canais) {
    c.output.disconnect();
    c.high.disconnect(c.cLow);
  }

  // 2. Shared buffers.
  const sala = salaDeEco(2.2), ruido = ruidoBranco(2);

  // 5 (first part) and 6: the insert, so that the channels can feed it.
  const insert = montarInsert();

  // 3. Channels.
  const fontes = [fonte(100), fonte(200)];
  const busCanais = ganho(1);
  const cores = [];
  for (let i = 0; i < 4; i++) {
    const c = canais[i];
    const sel = ganho(0);
    if (fontes[i]) fontes[i].connect(sel);
    sel.connect(c.input);
    c.sel = sel;
    const cor = montarCor();
    c.high.connect(cor.in);
    cor.out.connect(c.cLow);
    cores.push(cor);
    c.cHigh.connect(analisador(2048));
    const g1 = biquad('lowpass', 150, 0.707), g2 = biquad('lowpass', 150, 0.707);
    c.output.connect(g1).connect(g2).connect(analisador(2048));
    c.seco = ganho(1);
    c.output.connect(c.seco).connect(busCanais);
    c.envio = ganho(0);
    c.output.connect(c.envio).connect(insert.in);
  }

  // 4. Microphone.
  const micIn = [ganho(0), ganho(0)];
  const micHi = biquad('highshelf', 10000), micLow = biquad('lowshelf', 100), micOn = ganho(0);
  for (const m of micIn) m.connect(micHi);
  micHi.connect(micLow).connect(micOn);
  const micSeco = ganho(1), micEnvio = ganho(0);
  micOn.connect(micSeco).connect(sum);
  micOn.connect(micEnvio).connect(insert.in);
  micOn.connect(analisador(1024));

  // 5. Master.
  busCanais.connect(sum);
  const masterSeco = ganho(1), masterEnvio = ganho(0), energia = ganho(1);
  sum.connect(masterSeco).connect(energia);
  sum.connect(masterEnvio).connect(insert.in);
  insert.out.connect(energia);
  energia.connect(masterGain);
  const splitMed = criar(ctx.createChannelSplitter(2));
  masterGain.connect(splitMed);
  splitMed.connect(analisador(2048), 0);
  splitMed.connect(analisador(2048), 1);
  masterGain.connect(biquad('lowpass', 150, 0.707)).connect(analisador(2048));
  const margem = ganho(Math.pow(10, -5 / 20));
  masterGain.connect(margem).connect(limiter);
  const saidaMaster = ganho(1), boothG = ganho(0), masterCue = ganho(0), foneG = ganho(0.5);
  limiter.connect(saidaMaster);
  limiter.connect(boothG);
  limiter.connect(masterCue).connect(cueSum);
  merger.connect(foneG);

  // The application's buses and four-output routing.
  const saida = ganho(1), fone = ganho(1);
  saidaMaster.connect(saida);
  foneG.connect(fone);
  const rotaM = criar(ctx.createChannelSplitter(2)), rotaF = criar(ctx.createChannelSplitter(2));
  const rota = criar(ctx.createChannelMerger(4));
  saida.connect(rotaM);
  fone.connect(rotaF);
  rotaM.connect(rota, 0, 0);
  rotaM.connect(rota, 1, 1);
  rotaF.connect(rota, 0, 2);
  rotaF.connect(rota, 1, 3);
  ctx.destination.channelCount = 4;
  ctx.destination.channelInterpretation = 'discrete';
  rota.connect(ctx.destination);

  // The state, applied as the panel does.
  const faders = [0.85, 0.85, 0, 0], corV = [0.3, 0.5, 0.5, 0.5];
  for (let i = 0; i < 4; i++) {
    const c = canais[i];
    alvo(c.input.gain, 1, 0.008);
    for (const b of [c.low, c.mid, c.high]) alvo(b.gain, 0, 0.008);
    alvo(c.cueSend.gain, 0, 0.01);
    alvo(c.fader.gain, Math.pow(faders[i], 1.6), 0.004);
    alvo(c.xf.gain, 1, 0.004);
    alvo(c.sel.gain, i < 2 ? 1 : 0, 0.006);
    aplicarCor(c, cores[i], corV[i], 0.5);
  }
  alvo(masterGain.gain, 0.64, 0.01);
  alvo(boothG.gain, 0, 0.008);
  alvo(masterCue.gain, 0, 0.008);
  alvo(foneG.gain, 1.6 * 0.25, 0.008);
  for (const [g, v] of [[mML, 0.5], [mMR, 0.5], [mCL, 0.5], [mCR, 0.5]]) alvo(g.gain, v, 0.01);
  for (const m of micIn) alvo(m.gain, 0, 0.01);
  alvo(micOn.gain, 0, 0.01);
  alvo(energia.gain, 1, 0.006);
  alvo(saidaMaster.gain, 1, 0.006);
  // aplicarFx: ECHO on, MASTER.
  for (const c of canais) {
    alvo(c.seco.gain, 1, 0.006);
    alvo(c.envio.gain, 0, 0.006);
  }
  alvo(micSeco.gain, 1, 0.006);
  alvo(micEnvio.gain, 0, 0.006);
  alvo(masterSeco.gain, 0, 0.006);
  alvo(masterEnvio.gain, 1, 0.006);
  insert.configurarEcho(124, 1, 0.5);
  return nos;

  function montarCor() {
    const u = {in: ganho(1), out: ganho(1), dry: ganho(1)};
    u.in.connect(u.dry).connect(u.out);
    u.spIn = ganho(0);
    u.conv = convolver(sala);
    u.spF = biquad('lowpass', 20000, 0.707);
    u.spOut = ganho(0.8);
    u.in.connect(u.spIn).connect(u.conv).connect(u.spF).connect(u.spOut).connect(u.out);
    u.dbIn = ganho(0);
    u.dbD = atraso(4);
    u.dbF = biquad('lowpass', 8000, 0.707);
    u.dbFb = ganho(0.5);
    u.in.connect(u.dbIn).connect(u.dbD).connect(u.dbF);
    u.dbF.connect(u.dbFb).connect(u.dbD);
    u.dbF.connect(u.out);
    u.swF = biquad('bandpass', 1000, 2);
    u.swOut = ganho(0);
    u.in.connect(u.swF).connect(u.swOut).connect(u.out);
    u.nz = criar(ctx.createBufferSource());
    u.nz.buffer = ruido;
    u.nz.loop = true;
    u.nzF = biquad('lowpass', 20000, 1.5);
    u.nzOut = ganho(0);
    u.nz.connect(u.nzF).connect(u.nzOut).connect(u.out);
    u.crPre = ganho(1);
    u.crSh = moldador(curvaCrush(256));
    u.crPost = ganho(1);
    u.crF = biquad('lowpass', 20000, 0.707);
    u.crOut = ganho(0);
    u.in.connect(u.crPre).connect(u.crSh).connect(u.crPost).connect(u.crF).connect(u.crOut).connect(u.out);
    u.nz.start();
    return u;
  }

  // aplicarCor with FILTER selected: the unit passes dry, the engine filters do the work.
  function aplicarCor(c, u, v, p) {
    for (const g of [u.spIn, u.dbIn, u.swOut, u.nzOut, u.crOut]) alvo(g.gain, 0, 0.012);
    alvo(u.dry.gain, 1, 0.012);
    alvo(u.dbFb.gain, 0, 0.012);
    const a = Math.abs(v - 0.5) * 2, escala = 0.4 + 1.2 * p;
    if (v < 0.5) {
      const k = 1 - v / 0.5;
      alvo(c.cLow.frequency, expo(22050, 220, k), 0.01);
      alvo(c.cLow.Q, 0.7 + 6 * k, 0.01);
      alvo(c.cHigh.frequency, 20, 0.01);
      alvo(c.cHigh.Q, 0.7, 0.01);
      alvo(c.cLow.Q, (0.7 + 6 * a) * escala, 0.01);
    } else {
      const k = (v - 0.5) / 0.5;
      alvo(c.cHigh.frequency, expo(20, 9000, k), 0.01);
      alvo(c.cHigh.Q, 0.7 + 6 * k, 0.01);
      alvo(c.cLow.frequency, 22050, 0.01);
      alvo(c.cLow.Q, 0.7, 0.01);
      alvo(c.cHigh.Q, (0.7 + 6 * a) * escala, 0.01);
    }
  }

  function montarInsert() {
    const s = {in: ganho(1), out: ganho(1), seco: ganho(1), cheio: ganho(1), ent: ganho(1), portao: ganho(0)};
    s.in.connect(s.seco).connect(s.out);
    s.in.connect(s.cheio).connect(s.ent);
    s.ent.connect(s.portao);
    const bLow = biquad('lowpass', 250, 0.707);
    const bMid1 = biquad('highpass', 250, 0.707), bMid2 = biquad('lowpass', 2500, 0.707);
    const bHigh = biquad('highpass', 2500, 0.707);
    s.in.connect(bLow);
    s.in.connect(bMid1).connect(bMid2);
    s.in.connect(bHigh);
    s.envB = [];
    s.secoB = [];
    for (const b of [bLow, bMid2, bHigh]) {
      const e = ganho(0), d = ganho(0);
      b.connect(e).connect(s.ent);
      b.connect(d).connect(s.out);
      s.envB.push(e);
      s.secoB.push(d);
    }
    s.motores = {};
    function motor(nome, montar) {
      const gi = ganho(0), go = ganho(0);
      s.portao.connect(gi);
      go.connect(s.out);
      montar(gi, go);
      s.motores[nome] = {gi, go};
    }
    motor('bfx', (gi, go) => {
      gi.connect(fx.input);
      fx.output.connect(go);
    });
    motor('pingpong', (gi, go) => {
      const d1 = atraso(20), d2 = atraso(20), m = criar(ctx.createChannelMerger(2)), fb = ganho(0.5), w = ganho(0.5);
      gi.connect(d1);
      d1.connect(m, 0, 0);
      d1.connect(d2);
      d2.connect(m, 0, 1);
      d2.connect(fb).connect(d1);
      m.connect(w).connect(go);
    });
    motor('spiral', (gi, go) => {
      const d = atraso(20), hp = biquad('highpass', 250, 0.707), fb = ganho(0.8), w = ganho(0.5);
      gi.connect(d).connect(hp).connect(fb).connect(d);
      d.connect(w).connect(go);
    });
    motor('trans', (gi, go) => {
      gi.connect(ganho(1)).connect(go);
    });
    motor('filtro', (gi, go) => {
      const bq = biquad('lowpass', 1800, 6), w = ganho(1), dry = ganho(0);
      gi.connect(bq).connect(w).connect(go);
      gi.connect(dry).connect(go);
      oscilador('sine', 0.5).connect(ganho(0)).connect(bq.detune);
    });
    motor('phaser', (gi, go) => {
      const aps = [700, 960, 1220, 1480].map((f) => biquad('allpass', f, 0.6));
      let no = gi;
      for (const ap of aps) no = no.connect(ap);
      const w = ganho(0.7), dry = ganho(1);
      no.connect(w).connect(go);
      gi.connect(dry).connect(go);
      const lg = ganho(1800);
      oscilador('sine', 0.5).connect(lg);
      for (const ap of aps) lg.connect(ap.detune);
    });
    motor('pitch', (gi, go) => {
      // One exact period of the ramp (0 rising to 1, then -1 rising to 0), looped at rate 0.
      const n = Math.round(0.06 * SR), rampa = ctx.createBuffer(1, n, SR), d = new Float32Array(n);
      for (let i = 0; i < n; i++) d[i] = 2 * ((i / n + 0.5) % 1) - 1;
      rampa.copyToChannel(d, 0);
      const saw = criar(ctx.createBufferSource());
      saw.buffer = rampa;
      saw.loop = true;
      saw.playbackRate.value = 0;
      saw.start();
      const sinal = ganho(1);
      saw.connect(sinal);
      const s2 = moldador(curvaDobra);
      sinal.connect(s2);
      const A = atraso(1, 0.03), B = atraso(1, 0.03);
      gi.connect(A);
      gi.connect(B);
      sinal.connect(ganho(0.03)).connect(A.delayTime);
      s2.connect(ganho(0.03)).connect(B.delayTime);
      const gA = ganho(0), gB = ganho(0);
      sinal.connect(moldador(curvaJanela)).connect(gA.gain);
      s2.connect(moldador(curvaJanela)).connect(gB.gain);
      const vol = ganho(1), w = ganho(1), dry = ganho(0);
      A.connect(gA).connect(vol);
      B.connect(gB).connect(vol);
      vol.connect(w).connect(go);
      gi.connect(dry).connect(go);
    });
    motor('roll', (gi, go) => {
      const ri = ganho(0), d = atraso(20), fb = ganho(0), laco = ganho(0), thru = ganho(1);
      gi.connect(ri).connect(d).connect(fb).connect(d);
      d.connect(laco).connect(go);
      gi.connect(thru).connect(go);
    });
    // BeatFX is switched on when the insert is built: its output gain is its depth.
    alvo(fx.output.gain, 0.5, 0.02);

    s.configurarEcho = (bpm, beats, nivel) => {
      for (const [nome, m] of Object.entries(s.motores)) {
        alvo(m.gi.gain, nome === 'bfx' ? 1 : 0, 0.006);
        alvo(m.go.gain, nome === 'bfx' ? 1 : 0, 0.006);
      }
      alvo(s.portao.gain, 1, 0.006);
      alvo(s.cheio.gain, 1, 0.006);
      alvo(s.seco.gain, 1, 0.006);
      for (const g of [...s.envB, ...s.secoB]) alvo(g.gain, 0, 0.006);
      rebuild('echo');
      applyTime(bpm, beats, nivel);
      alvo(fx.output.gain, nivel, 0.02);
    };
    return s;
  }
}

async function medirDJM(segundos, constantes) {
  const ctx = new OfflineAudioContext(4, 44100 * segundos, 44100);
  const nos = montarDJM(ctx, constantes);
  const t0 = performance.now();
  const b = await ctx.startRendering();
  const s = (performance.now() - t0) / 1000;
  // A glance at the output, so a graph that renders silence is noticed.
  const m = b.getChannelData(0), f = b.getChannelData(2);
  let pm = 0, pf = 0;
  for (let i = 0; i < m.length; i++) {
    pm = Math.max(pm, Math.abs(m[i]));
    pf = Math.max(pf, Math.abs(f[i]));
  }
  return {segundos: s, nos, picoMaster: pm, picoFone: pf};
}
