#include "bench/corpus_analise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace k7::corpus {
namespace {

constexpr const char* NOMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

struct Aleatorio {
  std::uint32_t s;
  double uniforme() {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / static_cast<double>(1u << 24);
  }
  float ruido() { return static_cast<float>(uniforme() * 2 - 1); }
};

void somar(std::vector<float>& x, double t, std::size_t n, auto&& amostra) {
  const auto ini = static_cast<std::size_t>(std::llround(t * TAXA));
  for (std::size_t i = 0; i < n && ini + i < x.size(); ++i) x[ini + i] += amostra(i / TAXA);
}

void bumbo(std::vector<float>& x, double t) {
  double fase = 0;
  somar(x, t, static_cast<std::size_t>(0.3 * TAXA), [&](double s) {
    fase += 2 * std::numbers::pi * (50 + 110 * std::exp(-s * 35)) / TAXA;
    return 0.7f * static_cast<float>(std::sin(fase) * std::exp(-s * 9));
  });
}

// Noise, differenced to tilt it toward the treble.
void chimbal(std::vector<float>& x, double t, double decaimento, float ganho, Aleatorio& a) {
  float anterior = 0;
  somar(x, t, static_cast<std::size_t>(5 * decaimento * TAXA), [&](double s) {
    const float r = a.ruido(), v = r - anterior;
    anterior = r;
    return ganho * v * static_cast<float>(std::exp(-s / decaimento));
  });
}

void palma(std::vector<float>& x, double t, Aleatorio& a) {
  for (const double atraso : {0.0, 0.011, 0.023}) chimbal(x, t + atraso, 0.04, 0.12f, a);
  chimbal(x, t + 0.03, 0.12, 0.1f, a);
}

void nota(std::vector<float>& x, int midi, double t, double dur, float ganho) {
  const double f0 = 440 * std::pow(2.0, (midi - 69) / 12.0);
  somar(x, t, static_cast<std::size_t>(dur * TAXA), [&](double s) {
    double v = 0;
    for (int k = 1; k <= 5; ++k) v += std::sin(2 * std::numbers::pi * f0 * k * s) / (k * k);
    const double env = std::min({1.0, s / 0.02, (dur - s) / 0.05});
    return ganho * static_cast<float>(v * env);
  });
}

struct Acorde {
  int grau;  // semitones above the tonic
  bool menor;
};

// Three progressions per mode, the first chord the tonic in each.
const Acorde PROGRESSOES[2][3][4] = {
    {{{0, false}, {7, false}, {9, true}, {5, false}},     // I V vi IV
     {{0, false}, {5, false}, {7, false}, {0, false}},    // I IV V I
     {{0, false}, {9, true}, {5, false}, {7, false}}},    // I vi IV V
    {{{0, true}, {8, false}, {3, false}, {10, false}},    // i VI III VII
     {{0, true}, {5, true}, {7, true}, {0, true}},        // i iv v i
     {{0, true}, {10, false}, {8, false}, {10, false}}},  // i VII VI VII
};

}  // namespace

std::vector<Faixa> faixas() {
  std::vector<Faixa> r;
  Aleatorio a{2026};
  for (int i = 0; i < 24; ++i) {
    Faixa f;
    f.menor = i >= 12;
    f.tonica = ((i % 12) * 7 + (f.menor ? 9 : 0)) % 12;
    // Tempo slots spread over the range, dealt out of order so tempo and key do not go together.
    const int slot = (i * 5) % 24;
    f.bpm = 90 + 85 * (slot + 0.1 + 0.8 * a.uniforme()) / 24;
    const double periodo = 60 / f.bpm;
    f.primeiroS = (i % 6 == 0) ? 0 : periodo * a.uniforme();
    f.padrao = f.bpm < 110 && i % 2 ? 2 : i % 2;
    f.progressao = i % 3;
    char nome[64];
    std::snprintf(nome, sizeof nome, "%02d-%.3fbpm-%s%s", i, f.bpm, NOMES[f.tonica], f.menor ? "m" : "");
    f.nome = nome;
    r.push_back(f);
  }
  return r;
}

std::vector<float> sintetizar(const Faixa& f, double segundos) {
  std::vector<float> x(static_cast<std::size_t>(segundos * TAXA));
  Aleatorio a{static_cast<std::uint32_t>(f.bpm * 1000)};
  const double P = 60 / f.bpm;
  const auto& prog = PROGRESSOES[f.menor][f.progressao];
  for (int compasso = 0;; ++compasso) {
    const double t0 = f.primeiroS + compasso * 4 * P;
    if (t0 >= segundos) break;
    const bool pausa = compasso >= 16 && compasso < 20;
    if (!pausa) {
      for (int b = 0; b < 4; ++b) {
        const double t = t0 + b * P;
        switch (f.padrao) {
          case 0:
            bumbo(x, t);
            chimbal(x, t + P / 2, 0.06, 0.1f, a);
            if (b % 2) palma(x, t, a);
            break;
          case 1:
            bumbo(x, t);
            for (int s = 0; s < 4; ++s) chimbal(x, t + s * P / 4, 0.015, s == 2 ? 0.1f : 0.05f, a);
            if (b % 2) palma(x, t, a);
            break;
          default:
            // Kick on 1 and the "and" of 2, snare on 2 and 4, eighth hats.
            if (b == 0) bumbo(x, t);
            if (b == 1) bumbo(x, t + P / 2);
            if (b == 2 && compasso % 2) bumbo(x, t + P / 2);
            if (b % 2) palma(x, t, a);
            chimbal(x, t, 0.02, 0.06f, a);
            chimbal(x, t + P / 2, 0.02, 0.04f, a);
            break;
        }
      }
    }
    if (compasso >= 8) {
      const Acorde c = prog[compasso % 4];
      const int raiz = 48 + (f.tonica + c.grau) % 12;
      for (const int n : {raiz, raiz + (c.menor ? 3 : 4), raiz + 7}) nota(x, n, t0, 4 * P, 0.05f);
      for (int b = 0; b < 4; ++b) nota(x, raiz - 12, t0 + b * P, P * 0.9, 0.12f);
    }
  }
  float pico = 0;
  for (const float v : x) pico = std::max(pico, std::abs(v));
  if (pico > 0.95f)
    for (float& v : x) v *= 0.95f / pico;
  return x;
}

std::vector<float> quantizar16(const std::vector<float>& x) {
  std::vector<float> r(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    r[i] = static_cast<float>(std::lround(std::clamp(x[i], -1.0f, 1.0f) * 32767.0f)) / 32768.0f;
  return r;
}

void gravarWav(const std::filesystem::path& arquivo, const std::vector<float>& x, int taxa) {
  std::ofstream o(arquivo, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.put(static_cast<char>(v >> (8 * i)));
  };
  const auto u16 = [&](std::uint16_t v) {
    o.put(static_cast<char>(v));
    o.put(static_cast<char>(v >> 8));
  };
  const auto dados = static_cast<std::uint32_t>(x.size() * 2);
  o.write("RIFF", 4);
  u32(36 + dados);
  o.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(taxa));
  u32(static_cast<std::uint32_t>(taxa * 2));
  u16(2);
  u16(16);
  o.write("data", 4);
  u32(dados);
  for (const float v : x)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
  if (!o) throw std::runtime_error("não consegui gravar " + arquivo.string());
}

}  // namespace k7::corpus
