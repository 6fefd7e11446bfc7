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

// Four progressions per mode. The first three open on the tonic; the fourth leans on the
// relative key in major (it opens on vi and returns there) and is played over a bass held on the
// tonic in minor.
const Acorde PROGRESSOES[2][4][4] = {
    {{{0, false}, {7, false}, {9, true}, {5, false}},     // I V vi IV
     {{0, false}, {5, false}, {7, false}, {0, false}},    // I IV V I
     {{0, false}, {9, true}, {5, false}, {7, false}},     // I vi IV V
     {{9, true}, {5, false}, {0, false}, {7, false}}},    // vi IV I V
    {{{0, true}, {8, false}, {3, false}, {10, false}},    // i VI III VII
     {{0, true}, {5, true}, {7, true}, {0, true}},        // i iv v i
     {{0, true}, {10, false}, {8, false}, {10, false}},   // i VII VI VII
     {{0, true}, {3, false}, {8, false}, {10, false}}},   // i III VI VII over the tonic
};

std::string nomeDe(int i, const Faixa& f, const char* tipo) {
  char nome[96];
  if (!f.temTempo())
    std::snprintf(nome, sizeof nome, "%02d-%s", i, tipo);
  else
    std::snprintf(nome, sizeof nome, "%02d-%.3fbpm-%s%s%s%s", i, f.bpm, NOMES[f.tonica], f.menor ? "m" : "",
                  *tipo ? "-" : "", tipo);
  return nome;
}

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
    f.padrao = f.bpm < 110 && i % 2 ? Padrao::quebrado : i % 2 ? Padrao::semicolcheias : Padrao::quatro;
    f.progressao = i % 3;
    f.nome = nomeDe(i, f, "");
    r.push_back(f);
  }
  // What dance music holds beyond that: each case over several tempos and keys.
  struct Caso {
    const char* tipo;
    double bpmMin, bpmMax;
    Padrao padrao;
    int n;
  };
  const Caso casos[] = {
      {"dnb", 170, 175, Padrao::drumAndBass, 8},       {"meiotempo", 139.5, 140.5, Padrao::meioTempo, 4},
      {"quebrado", 96, 136, Padrao::quebrado, 6},      {"swing", 118, 126, Padrao::semicolcheias, 4},
      {"house", 118, 132, Padrao::quatro, 8},          {"techno", 124, 140, Padrao::semicolcheias, 6},
  };
  int i = static_cast<int>(r.size());
  for (const Caso& c : casos)
    for (int j = 0; j < c.n; ++j, ++i) {
      Faixa f;
      f.menor = a.uniforme() < 0.55;
      f.tonica = static_cast<int>(a.uniforme() * 12) % 12;
      f.bpm = c.bpmMin + (c.bpmMax - c.bpmMin) * (j + 0.1 + 0.8 * a.uniforme()) / c.n;
      f.padrao = c.padrao;
      const double periodo = 60 / f.bpm;
      // Every other track opens on a beat at 0; pickups of 1 to 3 beats on a third of them.
      f.primeiroS = j % 2 == 0 ? 0 : periodo * a.uniforme();
      f.anacruse = j % 3 == 1 ? 1 + j % 3 + (j / 3) % 2 : 0;
      f.anacruse = std::min(f.anacruse, 3);
      f.introSemBumbo = j % 4 == 2;
      f.progressao = j % 4;
      if (c.padrao == Padrao::semicolcheias && std::string(c.tipo) == "swing") f.swing = 0.33;
      // A quiet master and a loud one in every case.
      if (j == 1) f.ganho = 0.1;
      if (j == 2) f.ganho = 4;
      f.nome = nomeDe(i, f, c.tipo);
      r.push_back(f);
    }
  Faixa silencio;
  silencio.conteudo = Conteudo::silencio;
  silencio.nome = nomeDe(i++, silencio, "silencio");
  r.push_back(silencio);
  Faixa ruido;
  ruido.conteudo = Conteudo::ruidoBranco;
  ruido.nome = nomeDe(i++, ruido, "ruido-branco");
  r.push_back(ruido);
  return r;
}

std::vector<float> sintetizar(const Faixa& f, double segundos) {
  std::vector<float> x(static_cast<std::size_t>(segundos * TAXA));
  if (f.conteudo == Conteudo::silencio) return x;
  if (f.conteudo == Conteudo::ruidoBranco) {
    Aleatorio a{99};
    for (float& v : x) v = 0.3f * a.ruido();
    return x;
  }
  Aleatorio a{static_cast<std::uint32_t>(f.bpm * 1000)};
  const double P = 60 / f.bpm;
  const double t1 = f.primeiroTempoS();
  const auto& prog = PROGRESSOES[f.menor][f.progressao];
  // A pickup is a snare fill leading into the first bar.
  for (int b = 1; b <= f.anacruse; ++b) {
    palma(x, t1 - b * P, a);
    chimbal(x, t1 - b * P + P / 2, 0.02, 0.05f, a);
  }
  const double atraso = f.swing * P / 4;
  for (int compasso = 0;; ++compasso) {
    const double t0 = t1 + compasso * 4 * P;
    if (t0 >= segundos) break;
    const bool pausa = compasso >= 16 && compasso < 20;
    const bool semBumbo = f.introSemBumbo && compasso < 8;
    const auto kick = [&](double t) {
      if (!semBumbo) bumbo(x, t);
    };
    if (!pausa) {
      for (int b = 0; b < 4; ++b) {
        const double t = t0 + b * P;
        switch (f.padrao) {
          case Padrao::quatro:
            kick(t);
            chimbal(x, t + P / 2, 0.06, 0.1f, a);
            if (b % 2) palma(x, t, a);
            break;
          case Padrao::semicolcheias:
            kick(t);
            for (int s = 0; s < 4; ++s) chimbal(x, t + s * P / 4 + (s % 2 ? atraso : 0), 0.015, s == 2 ? 0.1f : 0.05f, a);
            if (b % 2) palma(x, t, a);
            break;
          case Padrao::quebrado:
            // Kick on 1 and the "and" of 2, snare on 2 and 4, eighth hats.
            if (b == 0) kick(t);
            if (b == 1) kick(t + P / 2);
            if (b == 2 && compasso % 2) kick(t + P / 2);
            if (b % 2) palma(x, t, a);
            chimbal(x, t, 0.02, 0.06f, a);
            chimbal(x, t + P / 2, 0.02, 0.04f, a);
            break;
          case Padrao::drumAndBass:
            if (b == 0) kick(t);
            if (b == 2) kick(t + P / 2);
            if (b % 2) palma(x, t, a);
            chimbal(x, t, 0.015, 0.05f, a);
            chimbal(x, t + P / 2, 0.015, 0.035f, a);
            break;
          case Padrao::meioTempo:
            if (b == 0) kick(t);
            if (b == 2) palma(x, t, a);
            chimbal(x, t, 0.02, 0.05f, a);
            chimbal(x, t + P / 2, 0.02, 0.035f, a);
            break;
        }
      }
    }
    if (compasso >= 8) {
      const Acorde c = prog[compasso % 4];
      const int raiz = 48 + (f.tonica + c.grau) % 12;
      for (const int n : {raiz, raiz + (c.menor ? 3 : 4), raiz + 7}) nota(x, n, t0, 4 * P, 0.05f);
      const int baixo = f.menor && f.progressao == 3 ? 36 + f.tonica : raiz - 12;
      for (int b = 0; b < 4; ++b) nota(x, baixo, t0 + b * P, P * 0.9, 0.12f);
    }
  }
  float pico = 0;
  for (const float v : x) pico = std::max(pico, std::abs(v));
  if (pico > 0.95f)
    for (float& v : x) v *= 0.95f / pico;
  if (f.ganho < 1)
    for (float& v : x) v *= static_cast<float>(f.ganho);
  else if (f.ganho > 1)
    // A limiter driven hard, as a loud master: every peak squashed toward full scale.
    for (float& v : x) v = 0.98f * static_cast<float>(std::tanh(f.ganho * v));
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
