// Scenarios rendered by the reference browser's OfflineAudioContext. Each one is built the same
// way in tests/audio/referencia_test.cpp; the signals come from the same integer generator.
'use strict';
const SR = 44100;
const T = 1 / SR;

function gerador(semente) {
  let x = semente >>> 0;
  return () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return (x / 4294967296) * 2 - 1;
  };
}
function ruido(n, semente, ganho = 1) {
  const g = gerador(semente);
  const a = new Float32Array(n);
  for (let i = 0; i < n; i++) a[i] = g() * ganho;
  return a;
}
function fonte(ctx, canais, loop) {
  const b = ctx.createBuffer(canais.length, canais[0].length, SR);
  canais.forEach((c, i) => b.copyToChannel(c, i));
  const s = ctx.createBufferSource();
  s.buffer = b;
  s.loop = !!loop;
  s.start(0);
  return s;
}
function um(ctx) {
  return fonte(ctx, [new Float32Array(128).fill(1)], true);
}
function seno(n, freq, amp) {
  const a = new Float32Array(n);
  for (let i = 0; i < n; i++) a[i] = amp * Math.sin((2 * Math.PI * freq * i) / SR);
  return a;
}

const BIQUADS = [
  ['lowpass', 1000, 6.7, 0, 0],
  ['lowpass', 20000, 1, 0, 1200],
  ['highpass', 500, 0.7, 0, 0],
  ['bandpass', 1000, 2, 0, 0],
  ['lowshelf', 200, 1, 9, 0],
  ['highshelf', 4000, 1, -26, 0],
  ['peaking', 1000, 0.8, 6, 0],
  ['notch', 3000, 2, 0, 0],
  ['allpass', 800, 3, 0, 0],
];

const CENARIOS = [];
function cenario(nome, canais, quadros, passo, montar) {
  CENARIOS.push({nome, canais, quadros, passo, montar});
}

cenario('ganho_automacao', 1, 2048, 1, (ctx) => {
  const g = ctx.createGain();
  um(ctx).connect(g).connect(ctx.destination);
  g.gain.setValueAtTime(0.5, 100 * T);
  g.gain.linearRampToValueAtTime(1, 300 * T);
  g.gain.exponentialRampToValueAtTime(0.25, 700 * T);
  g.gain.setTargetAtTime(0, 800 * T, 0.002);
  g.gain.setValueAtTime(0.75, 1500 * T);
  g.gain.linearRampToValueAtTime(-0.5, 2000 * T);
});

cenario('alvos_em_cadeia', 1, 8192, 8, (ctx) => {
  const g = ctx.createGain();
  um(ctx).connect(g).connect(ctx.destination);
  g.gain.setTargetAtTime(0.2, 0, 0.01);
  g.gain.setTargetAtTime(0.9, 0.05, 0.005);
  g.gain.setTargetAtTime(0, 0.1, 0.02);
});

cenario('eventos_durante_render', 1, 4096, 4, (ctx) => {
  const g = ctx.createGain();
  um(ctx).connect(g).connect(ctx.destination);
  g.gain.setValueAtTime(0, 0);
  g.gain.linearRampToValueAtTime(1, 4096 * T);
  ctx.suspend(1024 * T).then(() => {
    g.gain.cancelScheduledValues(1024 * T);
    ctx.resume();
  });
  ctx.suspend(2048 * T).then(() => {
    g.gain.setTargetAtTime(0.9, 0.01, 0.005);
    ctx.resume();
  });
  ctx.suspend(3072 * T).then(() => {
    g.gain.linearRampToValueAtTime(0.1, 3500 * T);
    ctx.resume();
  });
});

BIQUADS.forEach(([tipo, f, q, ganho, detune], i) => {
  cenario(`biquad_${i}_${tipo}`, 1, 1024, 1, (ctx) => {
    const b = ctx.createBiquadFilter();
    b.type = tipo;
    b.frequency.value = f;
    b.Q.value = q;
    b.gain.value = ganho;
    b.detune.value = detune;
    fonte(ctx, [ruido(1024, 1)]).connect(b).connect(ctx.destination);
  });
});

cenario('biquad_automacao', 1, 4096, 4, (ctx) => {
  const b = ctx.createBiquadFilter();
  b.type = 'lowpass';
  b.frequency.value = 22050;
  b.Q.value = 0.7;
  b.frequency.setTargetAtTime(220, 0.005, 0.01);
  b.Q.setTargetAtTime(6.7, 0.005, 0.01);
  fonte(ctx, [ruido(4096, 2)]).connect(b).connect(ctx.destination);
});

cenario('delay_fracionario', 1, 1024, 1, (ctx) => {
  const d = ctx.createDelay(1);
  d.delayTime.value = 445.41 * T;
  const x = ruido(1024, 3);
  x.fill(0, 256);
  fonte(ctx, [x]).connect(d).connect(ctx.destination);
});

cenario('delay_automacao', 1, 2048, 1, (ctx) => {
  const d = ctx.createDelay(0.05);
  d.delayTime.setValueAtTime(0.001, 0);
  d.delayTime.linearRampToValueAtTime(0.005, 2048 * T);
  fonte(ctx, [ruido(2048, 4)]).connect(d).connect(ctx.destination);
});

cenario('formador', 1, 1024, 1, (ctx) => {
  const w = ctx.createWaveShaper();
  const curva = new Float32Array(65);
  for (let i = 0; i < 65; i++) curva[i] = Math.tanh(3 * (i / 32 - 1));
  w.curve = curva;
  fonte(ctx, [ruido(1024, 5, 1.5)]).connect(w).connect(ctx.destination);
});

cenario('divisor_juntor', 4, 512, 1, (ctx) => {
  ctx.destination.channelInterpretation = 'discrete';
  const sp = ctx.createChannelSplitter(2);
  const m = ctx.createChannelMerger(4);
  fonte(ctx, [ruido(512, 6), ruido(512, 7)]).connect(sp);
  sp.connect(m, 0, 3);
  sp.connect(m, 1, 0);
  fonte(ctx, [ruido(512, 8)]).connect(m, 0, 1);
  m.connect(ctx.destination);
});

cenario('mistura_de_canais', 2, 256, 1, (ctx) => {
  const g = ctx.createGain();
  g.channelCount = 1;
  g.channelCountMode = 'explicit';
  const q = ctx.createGain();
  q.channelCount = 2;
  q.channelCountMode = 'explicit';
  fonte(ctx, [ruido(256, 9), ruido(256, 10)]).connect(g).connect(ctx.destination);
  fonte(ctx, [ruido(256, 11), ruido(256, 12), ruido(256, 13), ruido(256, 14)]).connect(q).connect(ctx.destination);
});

[['sine', 440], ['square', 100], ['sawtooth', 100], ['triangle', 250], ['sawtooth', 16.67]].forEach(([tipo, f], i) => {
  cenario(`oscilador_${i}_${tipo}`, 1, 2048, 2, (ctx) => {
    const o = ctx.createOscillator();
    o.type = tipo;
    o.frequency.value = f;
    o.connect(ctx.destination);
    o.start(0);
  });
});

cenario('oscilador_varredura', 1, 4096, 4, (ctx) => {
  const o = ctx.createOscillator();
  o.type = 'sawtooth';
  o.frequency.setValueAtTime(100, 0);
  o.frequency.exponentialRampToValueAtTime(4000, 4096 * T);
  o.detune.value = -50;
  o.connect(ctx.destination);
  o.start(0);
});

cenario('lfo_no_parametro', 1, 4096, 4, (ctx) => {
  const g = ctx.createGain();
  g.gain.value = 0.5;
  um(ctx).connect(g).connect(ctx.destination);
  const lfo = ctx.createOscillator();
  lfo.frequency.value = 30;
  const lg = ctx.createGain();
  lg.gain.value = 0.25;
  lfo.connect(lg).connect(g.gain);
  lfo.start(0);
});

function rajadas() {
  const n = 13230;
  const x = new Float32Array(n);
  const a = seno(n, 1000, 1);
  for (let i = 0; i < 4410; i++) x[i] = a[i];
  for (let i = 4410; i < 8820; i++) x[i] = 2 * a[i];
  return x;
}

cenario('compressor_limitador', 1, 13230, 5, (ctx) => {
  const c = ctx.createDynamicsCompressor();
  c.threshold.value = -1.5;
  c.knee.value = 0;
  c.ratio.value = 20;
  c.attack.value = 0.002;
  c.release.value = 0.12;
  fonte(ctx, [rajadas()]).connect(c).connect(ctx.destination);
  return c;
}, );

cenario('compressor_padrao', 1, 8192, 4, (ctx) => {
  const c = ctx.createDynamicsCompressor();
  fonte(ctx, [ruido(8192, 15, 0.8)]).connect(c).connect(ctx.destination);
  return c;
});

cenario('convolver', 2, 32768, 16, (ctx) => {
  const n = 26460;
  const l = ruido(n, 16), r = ruido(n, 17);
  for (let i = 0; i < n; i++) {
    const e = Math.pow(1 - i / n, 2.6);
    l[i] *= e;
    r[i] *= e;
  }
  const c = ctx.createConvolver();
  c.buffer = (() => {
    const b = ctx.createBuffer(2, n, SR);
    b.copyToChannel(l, 0);
    b.copyToChannel(r, 1);
    return b;
  })();
  const x = ruido(32768, 18);
  x.fill(0, 512);
  fonte(ctx, [x]).connect(c).connect(ctx.destination);
});

cenario('analisador', 1, 1152, 1, (ctx) => {
  const a = ctx.createAnalyser();
  a.fftSize = 256;
  fonte(ctx, [ruido(1024, 19), ruido(1024, 20)]).connect(a);
  return a;
});

cenario('fonte_em_laco', 1, 2048, 1, (ctx) => {
  const s = ctx.createBufferSource();
  const b = ctx.createBuffer(1, 1000, SR);
  b.copyToChannel(ruido(1000, 21), 0);
  s.buffer = b;
  s.loop = true;
  s.loopStart = 100 * T;
  s.loopEnd = 900 * T;
  s.playbackRate.value = 0.75;
  s.connect(ctx.destination);
  s.start(0);
});

// Extra readings taken while rendering (suspend), by scenario.
const LEITURAS = {
  compressor_limitador: [2205, 6615, 11025],
  compressor_padrao: [2048, 8064],
  analisador: [1024],
};

async function renderizar(c) {
  const ctx = new OfflineAudioContext(c.canais, c.quadros, SR);
  const no = c.montar(ctx);
  const extra = {};
  for (const q of LEITURAS[c.nome] || []) {
    ctx.suspend(q * T).then(() => {
      if (no instanceof DynamicsCompressorNode) {
        extra[`reduction_${q}`] = [no.reduction];
      } else if (no instanceof AnalyserNode) {
        const f = new Float32Array(no.fftSize);
        no.getFloatTimeDomainData(f);
        const b = new Uint8Array(no.fftSize);
        no.getByteTimeDomainData(b);
        extra.float = Array.from(f);
        extra.byte = Array.from(b);
      }
      ctx.resume();
    });
  }
  const buf = await ctx.startRendering();
  const dados = [];
  for (let ch = 0; ch < c.canais; ch++) {
    const d = buf.getChannelData(ch);
    const v = [];
    for (let i = 0; i < c.quadros; i += c.passo) v.push(d[i]);
    dados.push(v);
  }
  return {nome: c.nome, canais: c.canais, quadros: c.quadros, passo: c.passo, dados, extra};
}

async function tudo() {
  const saida = [];
  for (const c of CENARIOS) saida.push(await renderizar(c));
  window.resultado = JSON.stringify({versao: navigator.userAgent, cenarios: saida});
}
tudo().catch((e) => {
  window.resultado = JSON.stringify({erro: String((e && e.stack) || e)});
});
