#include "analysis/tempo.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace k7 {
namespace {

constexpr std::size_t HOP = 512;

void exigirTaxa(double sr) {
  // Below 8 kHz the shortest lag of the autocorrelation reaches zero frames and the tempo
  // would be infinite; no real audio is that slow anyway.
  if (!std::isfinite(sr) || sr < 8000)
    throw std::invalid_argument("taxa de amostragem inválida: " + std::to_string(sr));
}

// The low band (kick) and the high band (hats) rise from frame to frame; both filters run on
// across frame borders so a kick that straddles two frames is measured whole.
std::vector<float> onsetEnvelope(std::span<const float> x, double sr, AtaquesPorBanda* bandas) {
  const std::size_t n = x.size() / HOP;
  std::vector<float> env(n);
  if (bandas) {
    bandas->grave.assign(n, 0.0f);
    bandas->agudo.assign(n, 0.0f);
  }
  const double aLow = coef(150, sr), aHi = coef(6000, sr);
  double lp = 0, hp = 0, prevLow = 0, prevHi = 0;
  float maior = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float* q = x.data() + i * HOP;
    double sl = 0, sh = 0;
    for (std::size_t j = 0; j < HOP; ++j) {
      const double v = q[j];
      lp += aLow * (v - lp);
      hp += aHi * (v - hp);
      const double alto = v - hp;
      sl += lp * lp;
      sh += alto * alto;
    }
    const double el = std::sqrt(sl / HOP), eh = std::sqrt(sh / HOP);
    // A NaN or infinity in the input poisons both filters for good: refuse it here rather
    // than hand the tempo search a grid of NaN.
    if (!std::isfinite(el + eh)) throw std::invalid_argument("áudio com amostras inválidas (NaN ou infinito)");
    const double subidaGrave = std::max(0.0, el - prevLow), subidaAguda = std::max(0.0, eh - prevHi);
    env[i] = static_cast<float>(subidaGrave * 2.5 + subidaAguda);
    if (bandas) {
      bandas->grave[i] = static_cast<float>(subidaGrave);
      bandas->agudo[i] = static_cast<float>(subidaAguda);
    }
    prevLow = el;
    prevHi = eh;
    maior = std::max(maior, env[i]);
  }
  if (maior > 0)
    for (float& v : env) v /= maior;
  return env;
}

// The plain sum of the envelope under a pulse train; the hot loop of the whole analysis.
double soma(const std::vector<float>& env, double periodo, double off) {
  const std::size_t n = env.size();
  const float* e = env.data();
  double s = 0;
  for (std::size_t k = 0;; ++k) {
    const double p = off + static_cast<double>(k) * periodo;
    const std::size_t i = static_cast<std::size_t>(p);
    if (i + 1 >= n) break;
    const double f = p - static_cast<double>(i);
    s += e[i] * (1 - f) + e[i + 1] * f;
  }
  return s;
}

struct Ajuste {
  double soma = 0;
  double off = 0;
};

double periodoDe(double bpm, double fps) {
  return (60 / bpm) * fps;
}

Ajuste fitCheio(const std::vector<float>& env, double bpm, double fps) {
  const double periodo = periodoDe(bpm, fps);
  Ajuste melhor{-1, 0};
  for (int k = 0;; ++k) {
    const double off = k * 0.2;
    if (off >= periodo) break;
    const double s = soma(env, periodo, off);
    if (s > melhor.soma) melhor = {s, off};
  }
  return melhor;
}

// A step of 0.01 % moves the best phase by a fraction of a frame, so 21 phases around the
// neighbour's phase find it without sweeping the whole period again.
Ajuste fitSemeado(const std::vector<float>& env, double bpm, double fps, double semente) {
  const double periodo = periodoDe(bpm, fps);
  Ajuste melhor{-1, 0};
  for (int j = 0; j <= 20; ++j) {
    double off = semente + (-2 + j * 0.2);
    off -= std::floor(off / periodo) * periodo;  // the phase is circular
    const double s = soma(env, periodo, off);
    if (s > melhor.soma) melhor = {s, off};
  }
  return melhor;
}

// The comb's best tempo within `passos` steps of 0.01 % either side of `bpm`, each step seeded
// with the phase of the one before.
void refinar(const std::vector<float>& env, double bpm, double fps, int passos, Ajuste& melhor, double& melhorBpm) {
  melhor = fitCheio(env, bpm, fps);
  melhorBpm = bpm;
  for (const int direcao : {+1, -1}) {
    double semente = melhor.off;
    for (int d = 1; d <= passos; ++d) {
      const double cand = bpm * (1 + direcao * d / 10000.0);
      const Ajuste f = fitSemeado(env, cand, fps, semente);
      semente = f.off;
      if (f.soma > melhor.soma) {
        melhor = f;
        melhorBpm = cand;
      }
    }
  }
}

// The comb's mean per pulse at its best phase: how strongly the onsets fall on a pulse train of
// that tempo, whatever its length.
double porPulso(const std::vector<float>& env, double bpm, double fps) {
  const Ajuste a = fitCheio(env, bpm, fps);
  const double pulsos = std::floor((static_cast<double>(env.size()) - 1 - a.off) / periodoDe(bpm, fps));
  return pulsos > 0 ? a.soma / pulsos : 0;
}

// The share of a pulse train's pulses that meet an onset at all (the envelope within a frame
// above `limiar`). A relative that meets the strongest onsets but nothing in between (4:3 of a
// half-time beat meets every third kick) scores low, the beat itself near 1.
double acertos(const std::vector<float>& env, double bpm, double fps, double limiar) {
  const Ajuste a = fitCheio(env, bpm, fps);
  const double periodo = periodoDe(bpm, fps);
  const std::size_t n = env.size();
  int pulsos = 0, certos = 0;
  for (double p = a.off; static_cast<std::size_t>(p) + 2 < n; p += periodo) {
    const auto i = static_cast<std::size_t>(p);
    ++pulsos;
    certos += std::max({env[i > 0 ? i - 1 : 0], env[i], env[i + 1], env[i + 2]}) > limiar;
  }
  return pulsos ? static_cast<double>(certos) / pulsos : 0;
}

}  // namespace

double coef(double fc, double sr) {
  return std::clamp(1 - std::exp(-2 * std::numbers::pi * fc / sr), 0.0001, 1.0);
}

TempoDetectado detectTempo(std::span<const float> x, double sr, FaixaDeBpm faixa, AtaquesPorBanda* bandas) {
  exigirTaxa(sr);
  if (!(faixa.minimo > 0) || !(faixa.maximo >= 2 * faixa.minimo * 0.99))
    throw std::invalid_argument("faixa de BPM inválida");
  const double fps = sr / HOP;
  AtaquesPorBanda locais;
  AtaquesPorBanda& b = bandas ? *bandas : locais;
  const std::vector<float> env = onsetEnvelope(x, sr, &b);
  const std::size_t n = env.size();
  if (static_cast<double>(n) < 8 * fps) return {};

  // Coarse tempo. Counting the neighbour two periods on as well favours a true pulse over a
  // single echo.
  const auto minLag = static_cast<std::size_t>(std::floor(0.3 * fps));
  const auto maxLag = static_cast<std::size_t>(std::ceil(fps));
  std::vector<float> scores(maxLag + 1, 0.0f);
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    double s = 0;
    std::size_t termos = 0;
    for (std::size_t i = 0; i + 2 * lag < n; ++i, ++termos)
      s += env[i] * env[i + lag] + 0.5 * env[i] * env[i + 2 * lag];
    scores[lag] = termos ? static_cast<float>(s / static_cast<double>(termos)) : 0.0f;
  }
  std::size_t best = minLag;
  double bestV = scores[minLag];
  for (std::size_t lag = minLag + 1; lag <= maxLag; ++lag)
    if (scores[lag] > bestV) {
      best = lag;
      bestV = scores[lag];
    }
  double lag = static_cast<double>(best);
  if (best > minLag && best < maxLag) {
    const double a = scores[best - 1], b = scores[best], c = scores[best + 1];
    const double d = a - 2 * b + c;
    if (d != 0) lag = static_cast<double>(best) + 0.5 * (a - c) / d;
  }
  double bpm = 60 * fps / lag;
  while (bpm < faixa.minimo) bpm *= 2;
  while (bpm > faixa.maximo) bpm /= 2;

  // Fine tempo by pulse comb. The peak over tempo is too narrow for a coarse-to-fine walk, so
  // every 0.01 % step within 1.5 % is tried; the saving is in the phase (see fitSemeado).
  Ajuste bestFit;
  double bestBpm = bpm;
  refinar(env, bpm, fps, 150, bestFit, bestBpm);

  // The metre. The autocorrelation's peak is often a relative of the beat: a broken beat's
  // kicks 1.5 beats apart read at 4:3, drum and bass's two-beat pattern at half. Each relative
  // within the range is scored by its comb's mean per pulse (what a pulse at that tempo meets),
  // weighed by how usual the tempo is for dance music; then a tempo twice the winner takes over
  // when its pulses still meet more than half as much, the in-between pulses carrying a
  // backbeat of their own.
  {
    const auto peso = [](double b) {
      const double oitavas = std::log2(b / 125) / 0.75;
      return std::exp(-0.5 * oitavas * oitavas);
    };
    static constexpr double RAZOES[] = {1, 2, 0.5, 1.5, 2.0 / 3, 4.0 / 3, 0.75, 1.25, 0.8};
    double mediaEnv = 0;
    for (float v : env) mediaEnv += v;
    mediaEnv /= static_cast<double>(n);
    double escolhido = bestBpm, melhorNota = -1, mEscolhido = 0;
    for (const double r : RAZOES) {
      const double c = bestBpm * r;
      if (c < faixa.minimo || c > faixa.maximo) continue;
      const double m = porPulso(env, c, fps);
      const double nota = m * peso(c) * acertos(env, c, fps, 2 * mediaEnv);
      if (nota > melhorNota) {
        melhorNota = nota;
        escolhido = c;
        mEscolhido = m;
      }
    }
    if (escolhido * 2 <= faixa.maximo && mEscolhido > 0 && porPulso(env, escolhido * 2, fps) >= 0.55 * mEscolhido)
      escolhido *= 2;
    if (escolhido != bestBpm) {
      // The relative is as exact as the tempo it came from; a short walk settles its phase.
      bestBpm = escolhido;
      refinar(env, escolhido, fps, 20, bestFit, bestBpm);
    }
  }

  // The beat or the off-beat. A broken beat's kicks on 1 and on the "and" of 2 meet a comb half a
  // beat late about as well as the beat; there the backbeat decides: the snare falls on the
  // beat (2 and 4), the hats alone between.
  {
    const double periodo = periodoDe(bestBpm, fps);
    double meio = bestFit.off + periodo / 2;
    if (meio >= periodo) meio -= periodo;
    if (soma(env, periodo, meio) >= 0.6 * soma(env, periodo, bestFit.off) &&
        soma(b.agudo, periodo, meio) > soma(b.agudo, periodo, bestFit.off))
      bestFit.off = meio;
  }

  // How far the beats stand out of the rest: the comb's mean per pulse against the envelope's
  // mean. A steady pulse scores several times the mean, noise about once.
  double media = 0;
  for (float v : env) media += v;
  media /= static_cast<double>(n);
  const double contraste = media > 0 ? porPulso(env, bestBpm, fps) / media : 0;

  TempoDetectado t;
  t.bpm = std::floor(bestBpm * 100 + 0.5) / 100;
  // The phase is circular, so a beat a fraction of a frame before the start wraps to a whole
  // period later; a track whose music starts at 0 has its first beat there, not on beat two.
  double off = bestFit.off;
  const double periodo = periodoDe(bestBpm, fps);
  if (off > periodo - 1) off = std::max(0.0, off - periodo);
  t.primeiraBatida = off / fps * sr;
  t.confianca = std::clamp((contraste - 1.5) / 3, 0.0, 1.0);
  return t;
}

std::string textoDaFaixa(FaixaDeBpm f) {
  return std::to_string(static_cast<int>(f.minimo)) + "-" + std::to_string(static_cast<int>(f.maximo));
}

std::optional<FaixaDeBpm> faixaDoTexto(std::string_view texto) {
  for (const FaixaDeBpm& f : FAIXAS_DE_BPM)
    if (texto == textoDaFaixa(f)) return f;
  return std::nullopt;
}

}  // namespace k7
