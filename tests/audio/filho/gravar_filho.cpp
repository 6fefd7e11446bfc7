// A process that records a 440 Hz tone on the null device until it is killed: the recording
// tests kill it mid-write and read what it left on the disk.

#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/dispositivo.h"
#include "audio/gravacao_da_mixagem.h"
#include "audio/nos.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s ARQUIVO.wav\n", argv[0]);
    return 2;
  }
  k7::Contexto ctx;
  auto& osc = ctx.createOscillator();
  osc.frequency.value(440);
  auto& ganho = ctx.createGain();
  ganho.gain.value(0.5f);
  osc.connect(ganho);
  k7::Gravador gravador(ctx, ganho);
  auto dispositivo = k7::abrirDispositivo({.dispositivo = {}, .quadrosPorBuffer = 256, .mudo = true});
  osc.start();
  ctx.iniciar(*dispositivo);
  gravador.iniciar(argv[1]);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx.coletar();
  }
}
