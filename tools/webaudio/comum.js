// What the two benchmark graphs (mesa.js and djm.js) build alike, so both feed the browser the
// same sources and impulse responses as their C++ twins.
'use strict';

// The same linear congruential generator as the C++ benches, uniform in -1..1.
function gerador(semente) {
  let x = semente >>> 0;
  return () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return (x / 4294967296) * 2 - 1;
  };
}

// Two channels of decaying noise, one generator per channel from `semente`.
function reverbDeTeste(ctx, segundos, semente) {
  const SR = ctx.sampleRate;
  const n = Math.floor(SR * segundos);
  const b = ctx.createBuffer(2, n, SR);
  for (let c = 0; c < 2; c++) {
    const g = gerador(semente + c);
    const d = new Float32Array(n);
    for (let i = 0; i < n; i++) d[i] = g() * Math.pow(1 - i / n, 2.6);
    b.copyToChannel(d, c);
  }
  return b;
}

// A looped 4 s stereo deck: noise plus a 110 Hz tone, started at once.
function fonteDeTeste(ctx, semente) {
  const SR = ctx.sampleRate;
  const n = SR * 4;
  const b = ctx.createBuffer(2, n, SR);
  for (let c = 0; c < 2; c++) {
    const g = gerador(semente + c);
    const d = new Float32Array(n);
    for (let i = 0; i < n; i++) d[i] = 0.3 * g() + 0.3 * Math.sin((2 * Math.PI * 110 * i) / SR);
    b.copyToChannel(d, c);
  }
  const s = ctx.createBufferSource();
  s.buffer = b;
  s.loop = true;
  s.start(0);
  return s;
}
