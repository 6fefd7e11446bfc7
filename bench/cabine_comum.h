#pragma once
// The booth as the program builds it, for the benchmarks: a session on a device the benchmark
// drives itself (or the null device), two generated tracks with waveforms and cues.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/sessao.h"
#include "audio/dispositivo.h"

namespace k7::bancada {

// A device whose buffers the benchmark asks for, on its own thread, instead of a clock.
class DispositivoManual final : public Dispositivo {
 public:
  std::string nome() const override { return "manual"; }
  int canais() const override { return 2; }
  int canaisMaximos() const override { return 2; }
  int taxa() const override { return 44100; }
  std::size_t quadrosPorBuffer() const override { return 256; }
  void iniciar(Renderizador r) override { r_ = std::move(r); }
  void parar() override { r_ = nullptr; }
  std::uint64_t underruns() const override { return 0; }
  void buffer(float* x, std::size_t n) { r_(x, n, 2); }
  bool pronto() const { return static_cast<bool>(r_); }

 private:
  Renderizador r_;
};

// A 16-bit stereo WAV of a pulsing tone, `segundos` long.
inline std::vector<std::uint8_t> wavDeTeste(double freq, double bpm, double segundos) {
  const auto n = static_cast<std::uint32_t>(segundos * 44100);
  std::vector<std::uint8_t> b(44 + std::size_t{n} * 4);
  auto u32 = [&](std::size_t i, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  auto u16 = [&](std::size_t i, std::uint16_t v) {
    b[i] = static_cast<std::uint8_t>(v);
    b[i + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  std::copy_n("RIFF", 4, b.begin());
  u32(4, 36 + n * 4);
  std::copy_n("WAVEfmt ", 8, b.begin() + 8);
  u32(16, 16);
  u16(20, 1);
  u16(22, 2);
  u32(24, 44100);
  u32(28, 44100 * 4);
  u16(32, 4);
  u16(34, 16);
  std::copy_n("data", 4, b.begin() + 36);
  u32(40, n * 4);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double env = 0.5 + 0.5 * std::sin(i * 2 * std::numbers::pi / (60 / bpm * 44100));
    const auto v = static_cast<std::int16_t>(12000 * env * std::sin(2 * std::numbers::pi * freq * i / 44100));
    u16(44 + std::size_t{i} * 4, static_cast<std::uint16_t>(v));
    u16(46 + std::size_t{i} * 4, static_cast<std::uint16_t>(v));
  }
  return b;
}

// A record with analysis results: tempo, key, cues and waveforms.
inline Biblioteca::Ref faixaDeTeste(const std::string& titulo, double freq, double bpm, double segundos) {
  auto f = std::make_shared<Faixa>();
  f->titulo = titulo;
  f->bpm = bpm;
  f->primeiroMs = 120;
  f->tom = Tom{"Am", 9, true, "8A", 1};
  f->hotCues = {{1, 120, ""}, {2, 15000, ""}, {3, 30000, ""}};
  Ondas o;
  for (std::size_t i = 0; i < static_cast<std::size_t>(segundos * 150); ++i)
    o.cor.push_back({static_cast<std::uint8_t>(i % 8), static_cast<std::uint8_t>(i / 8 % 8), 5,
                     static_cast<std::uint8_t>(8 + 20 * std::abs(std::sin(i * 0.05)))});
  for (int i = 0; i < 400; ++i) o.prev400.h.push_back(static_cast<std::uint8_t>(8 + 20 * std::abs(std::sin(i * 0.1))));
  o.prev400.w.assign(400, 5);
  f->ondas = std::move(o);
  f->audio.ler = [b = wavDeTeste(freq, bpm, segundos)] { return b; };
  return f;
}

}  // namespace k7::bancada
