#include "escola/djm900/beat_insert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <variant>

#include "support/audio_sintetico.h"
#include "support/medidas.h"

using namespace k7;
using teste::TAXA;

namespace {

std::size_t quadro(double t) {
  return static_cast<std::size_t>(std::llround(t * TAXA));
}

// In seconds, like every measure here.
std::vector<float> seno(double freq, double amp, double segundos) {
  return teste::seno(freq, amp, quadro(segundos));
}

void somar(std::vector<float>& x, const std::vector<float>& y) {
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) x[i] += y[i];
}

// A 10 ms Hann-windowed 1 kHz tone centred on `centro`.
void somarToque(std::vector<float>& x, double centro, float amp = 0.8f) {
  const std::size_t n = quadro(0.01);
  const std::size_t ini = quadro(centro) - n / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
    x[ini + i] += static_cast<float>(amp * w * std::sin(2 * std::numbers::pi * 1000 * i / TAXA));
  }
}

double pico(const std::vector<float>& x, double de, double ate) {
  double m = 0;
  for (std::size_t i = quadro(de); i < quadro(ate); ++i) m = std::max(m, double(std::fabs(x[i])));
  return m;
}

// Where |x| is largest in [de, ate), in seconds.
double ondeOPico(const std::vector<float>& x, double de, double ate) {
  std::size_t melhor = quadro(de);
  for (std::size_t i = quadro(de); i < quadro(ate); ++i)
    if (std::fabs(x[i]) > std::fabs(x[melhor])) melhor = i;
  return melhor / TAXA;
}

double rms(const std::vector<float>& x, double de, double ate) {
  return teste::rms(x, quadro(de), quadro(ate) - quadro(de));
}

// Largest |a - g·b| over [de, ate).
double diferenca(const std::vector<float>& a, const std::vector<float>& b, double de, double ate, double g = 1) {
  double m = 0;
  for (std::size_t i = quadro(de); i < quadro(ate); ++i) m = std::max(m, std::fabs(a[i] - g * b[i]));
  return m;
}

// Amplitude of one frequency over [de, ate) (one DFT bin, by the Goertzel recurrence).
double amplitude(const std::vector<float>& x, double freq, double de, double ate) {
  const std::size_t a = quadro(de), n = quadro(ate) - a;
  const double w = 2 * std::numbers::pi * freq / TAXA, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = x[a + i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
  return 2 * std::hypot(re, im) / double(n);
}

double frequenciaDominante(const std::vector<float>& x, double lo, double hi, double de, double ate) {
  double melhor = lo, am = 0;
  for (double f = lo; f <= hi; f += 1) {
    const double a = amplitude(x, f, de, ate);
    if (a > am) am = a, melhor = f;
  }
  return melhor;
}

ConfigFx config(std::string efeito, double bpm, double fracao, double nivel, bool on) {
  ConfigFx c;
  c.efeito = std::move(efeito);
  c.bpm = bpm;
  c.beats = fracao;
  c.T = 60 / bpm * fracao;
  c.nivel = nivel;
  c.on = on;
  c.reiniciar = on;
  return c;
}

ConfigFx percentual(std::string efeito, int pct, double nivel, bool on) {
  ConfigFx c = config(std::move(efeito), 124, 1, nivel, on);
  c.pct = pct;
  return c;
}

// A source playing `fonte` into the insert, the insert alone on the destination. Rendering goes
// in whole quanta, so a configuration lands exactly at currentTime.
struct Bancada {
  Contexto ctx;
  BeatFX fx{ctx};
  BeatInsert ins{ctx, fx};
  std::vector<float> L, R;

  explicit Bancada(std::vector<float> fonte) {
    teste::tocar(ctx, {std::move(fonte)}).connect(ins.in);
    ins.out.connect(ctx.destination());
  }
  // Renders up to t (rounded up to a whole quantum) and returns the time reached.
  double ate(double t) {
    const std::size_t alvo = (quadro(t) + QUANTUM - 1) / QUANTUM * QUANTUM;
    const std::size_t ja = L.size();
    if (alvo > ja) {
      auto r = ctx.renderizar(alvo - ja);
      L.insert(L.end(), r[0].begin(), r[0].end());
      R.insert(R.end(), r[1].begin(), r[1].end());
    }
    return ctx.currentTime();
  }
};

const EfeitoBeat& ef(std::string_view id) {
  const EfeitoBeat* e = efeitoBeat(id);
  if (!e) throw std::invalid_argument(std::string(id));
  return *e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables and step conversions

TEST(EfeitosBeat, TableHoldsThePanelOrderRangesAndFamilies) {
  struct Linha {
    std::string_view id, nome, primeiro, ultimo, inicial, motor;
    bool aditivo, rastro;
  };
  const Linha esperado[] = {
      {"delay", "DELAY", "1/16", "16", "1", "bfx", true, true},
      {"echo", "ECHO", "1/16", "16", "1", "bfx", true, true},
      {"pingpong", "PING PONG", "1/16", "16", "1/2", "pingpong", true, true},
      {"spiral", "SPIRAL", "1/16", "16", "1", "spiral", true, true},
      {"reverb", "REVERB", "10", "100", "50", "bfx", true, true},
      {"trans", "TRANS", "1/16", "16", "1/2", "trans", false, false},
      {"filter", "FILTER", "1/4", "64", "4", "filtro", false, false},
      {"flanger", "FLANGER", "1/4", "64", "4", "bfx", true, false},
      {"phaser", "PHASER", "1/4", "64", "4", "phaser", false, false},
      {"pitch", "PITCH", "-50", "100", "20", "pitch", false, false},
      {"sliproll", "SLIP ROLL", "1/16", "16", "1/2", "roll", false, false},
      {"roll", "ROLL", "1/16", "16", "1/2", "roll", false, false},
      {"vinylbrake", "VINYL BRAKE", "1/16", "16", "1", "pitch", false, false},
      {"helix", "HELIX", "1/16", "16", "1", "roll", false, false},
  };
  ASSERT_EQ(std::size(esperado), EFEITOS_BEAT.size());
  for (std::size_t i = 0; i < EFEITOS_BEAT.size(); ++i) {
    const auto& e = EFEITOS_BEAT[i];
    const auto& x = esperado[i];
    SCOPED_TRACE(x.id);
    EXPECT_EQ(e.id, x.id);
    EXPECT_EQ(e.nome, x.nome);
    EXPECT_EQ(rotuloPasso(e, -100), x.primeiro);
    EXPECT_EQ(rotuloPasso(e, 100), x.ultimo);
    EXPECT_EQ(rotuloPasso(e, e.ini), x.inicial);
    EXPECT_EQ(e.motor, x.motor);
    EXPECT_EQ(e.aditivo, x.aditivo);
    EXPECT_EQ(e.rastro, x.rastro);
    EXPECT_EQ(efeitoBeat(x.id), &e);
    EXPECT_NE(std::find(BeatInsert::MOTORES.begin(), BeatInsert::MOTORES.end(), e.motor), BeatInsert::MOTORES.end());
  }
  EXPECT_EQ(efeitoBeat("ECHO"), nullptr);
  EXPECT_EQ(ef("pitch").pct.size(), 12u);
  EXPECT_EQ(std::count(ef("pitch").pct.begin(), ef("pitch").pct.end(), 0), 0);
  EXPECT_EQ(ef("reverb").pct.size(), 10u);
}

TEST(EfeitosBeat, StepConversionsTakeLabelsNumbersAndPercentsAndClampIntoTheRange) {
  struct Caso {
    std::string_view efeito;
    std::variant<std::string_view, double> valor;
    std::optional<int> indice;
  };
  const Caso casos[] = {
      // percent effects: only their table, as text or number; beat labels are refused
      {"reverb", "50", 4},
      {"reverb", 10.0, 0},
      {"reverb", "55", std::nullopt},
      {"reverb", "1/2", std::nullopt},
      {"reverb", "1", std::nullopt},
      {"pitch", "+20", 6},
      {"pitch", "20", 6},
      {"pitch", "-50", 0},
      {"pitch", 100.0, 11},
      {"pitch", 0.0, std::nullopt},
      {"pitch", "", std::nullopt},
      {"pitch", "4", std::nullopt},
      // beat effects: a label or a fraction, clamped into the range
      {"echo", "1/2", 3},
      {"echo", 0.5, 3},
      {"echo", "3/4", 4},
      {"echo", 0.75, 4},
      {"echo", "16", 9},
      {"echo", "64", 9},
      {"echo", 64.0, 9},
      {"filter", "1/16", 2},
      {"filter", 0.0625, 2},
      {"filter", "64", 11},
      {"filter", "4", 7},
      {"echo", 0.3, std::nullopt},
      {"echo", "50", std::nullopt},
      {"echo", "1/3", std::nullopt},
      {"echo", "", std::nullopt},
      {"echo", std::nan(""), std::nullopt},
      {"trans", "1/16", 0},
  };
  for (const auto& c : casos) {
    std::optional<int> r = std::visit([&](auto v) { return indicePasso(ef(c.efeito), v); }, c.valor);
    if (auto* t = std::get_if<std::string_view>(&c.valor)) {
      EXPECT_EQ(r, c.indice) << c.efeito << " \"" << *t << "\"";
    } else {
      EXPECT_EQ(r, c.indice) << c.efeito << " " << std::get<double>(c.valor);
    }
  }
}

TEST(EfeitosBeat, StepsAndTheirLabelsGoRoundAndTheArrowsStopAtTheEnds) {
  for (const auto& e : EFEITOS_BEAT) {
    const int n = e.percentual() ? static_cast<int>(e.pct.size()) : e.ate - e.de + 1;
    const int de = e.percentual() ? 0 : e.de;
    for (int i = de; i < de + n; ++i) EXPECT_EQ(indicePasso(e, rotuloPasso(e, i)), i) << e.id << " " << i;
    // ◀ at the first step and ▶ at the last ask for a step outside the range: they stay.
    EXPECT_EQ(indicePasso(e, rotuloPasso(e, de - 1)), de) << e.id;
    EXPECT_EQ(indicePasso(e, rotuloPasso(e, de + n)), de + n - 1) << e.id;
  }
  EXPECT_EQ(rotuloPasso(ef("filter"), 1), "1/4");
  EXPECT_EQ(rotuloPasso(ef("pitch"), 0), "-50");
  EXPECT_EQ(rotuloPasso(ef("pitch"), 5), "10");
  // The beat buttons are steps of every beat effect and of no percent effect.
  for (auto b : BOTOES_BEAT) {
    EXPECT_TRUE(indicePasso(ef("echo"), b).has_value()) << b;
    EXPECT_FALSE(indicePasso(ef("reverb"), b).has_value()) << b;
    EXPECT_FALSE(indicePasso(ef("pitch"), b).has_value()) << b;
  }
}

TEST(EfeitosBeat, PitchCurvesFoldTheRampAndWindowItsWrap) {
  const auto dobra = curvaDobra(), janela = curvaJanela();
  ASSERT_EQ(dobra.size(), 2049u);
  ASSERT_EQ(janela.size(), 2049u);
  EXPECT_FLOAT_EQ(dobra[0], 0);       // x = -1
  EXPECT_FLOAT_EQ(dobra[512], 0.5f);  // x = -0.5
  EXPECT_FLOAT_EQ(dobra[1024], -1);   // x = 0 wraps
  EXPECT_FLOAT_EQ(dobra[2048], 0);    // x = 1
  EXPECT_NEAR(janela[0], 0, 1e-7);
  EXPECT_FLOAT_EQ(janela[1024], 1);
  // The two taps sit half a turn apart, so their windows always sum to 1.
  for (std::size_t i = 0; i < 2049; i += 37) {
    const double x = 2.0 * i / 2048 - 1;
    const double y = x < 0 ? x + 1 : x - 1;
    const double outra = std::pow(std::cos(std::numbers::pi * y / 2), 2);
    EXPECT_NEAR(janela[i] + outra, 1, 1e-6) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Sound

TEST(BeatInsert, EchoRepeatsOnTheBeatRingsOutAfterOffAndIsCutByAnotherEffect) {
  const double T = 60.0 / 124;  // 0.484 s
  for (bool troca : {false, true}) {
    SCOPED_TRACE(troca ? "switch to FILTER" : "FX OFF");
    std::vector<float> x(quadro(3));
    somarToque(x, 0.3);
    somarToque(x, 1.2);  // after the change: reaches no echo either way
    Bancada b(x);
    b.ins.configurar(config("echo", 124, 1, 0.5, true));
    b.ate(0.9);
    b.ins.configurar(troca ? config("filter", 124, 4, 0.5, true) : config("echo", 124, 1, 0.5, false));
    b.ate(2.5);
    const auto& y = b.L;
    EXPECT_NEAR(ondeOPico(y, 0.3 + T - 0.1, 0.3 + T + 0.1), 0.3 + T, 0.001);
    EXPECT_NEAR(pico(y, 0.3 + T - 0.02, 0.3 + T + 0.02), 0.8 * 0.5, 0.08);
    if (!troca) {
      // The repeats of the first tone go on; the tone played after FX OFF passes dry only.
      EXPECT_NEAR(ondeOPico(y, 0.3 + 2 * T - 0.05, 0.3 + 2 * T + 0.05), 0.3 + 2 * T, 0.001);
      EXPECT_GT(pico(y, 0.3 + 2 * T - 0.02, 0.3 + 2 * T + 0.02), 0.8 * 0.5 * 0.4);
      EXPECT_GT(pico(y, 0.3 + 3 * T - 0.02, 0.3 + 3 * T + 0.02), 0.8 * 0.5 * 0.4 * 0.4);
      EXPECT_NEAR(pico(y, 1.19, 1.21), 0.8, 0.01);
      EXPECT_LT(pico(y, 1.2 + T - 0.02, 1.2 + T + 0.02), 0.005);
    } else {
      EXPECT_LT(pico(y, 0.95, 1.15), 0.001);
      EXPECT_LT(pico(y, 1.25, 2.5), 0.001);
    }
  }
}

TEST(BeatInsert, FilterSweepsWhileOnAndTheDryComesBackAtOnceOnFxOff) {
  const auto x = seno(3000, 0.5, 2);
  Bancada b(x);
  b.ins.configurar(config("filter", 124, 4, 1, true));
  b.ate(1.0);
  b.ins.configurar(config("filter", 124, 4, 1, false));
  b.ate(1.5);
  EXPECT_GT(diferenca(b.L, x, 0.5, 0.95), 0.1);
  EXPECT_LT(diferenca(b.L, x, 1.05, 1.5), 0.002);
}

TEST(BeatInsert, FilterAt64BeatsSweepsOnce16SecondsNot32) {
  // An 8 kHz tone gets through only while the sweep holds the cutoff above it: with a 16 s
  // period from about 2 s to 6.5 s and again from about 18 s on; with 32 s from about 4 s to 12.5 s.
  Bancada b(seno(8000, 0.5, 21));
  b.ins.configurar(config("filter", 120, 64, 1, true));
  b.ate(21);
  EXPECT_GT(rms(b.L, 3.5, 5), 0.2);
  EXPECT_LT(rms(b.L, 9, 12), 0.05);
  EXPECT_GT(rms(b.L, 19.5, 20.5), 0.2);
}

TEST(BeatInsert, RepeatsFallOnTheBeatOnTheirSides) {
  struct Repeticao {
    int vezes;  // multiples of the effect time after the tone
    bool esquerda, direita;
  };
  struct Caso {
    std::string efeito;
    double fracao;
    std::vector<Repeticao> repeticoes;
  };
  const Caso casos[] = {
      // PING PONG at 1/2 and 124 BPM: left at T = 0.242 s, right at 2T = 0.484 s, left at 3T
      {"pingpong", 0.5, {{1, true, false}, {2, false, true}, {3, true, false}}},
      {"delay", 1, {{1, true, true}, {2, false, false}}},
      {"spiral", 1, {{1, true, true}, {2, true, true}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.efeito);
    const double T = 60.0 / 124 * c.fracao;
    std::vector<float> x(quadro(1.5));
    somarToque(x, 0.3);
    Bancada b(x);
    b.ins.configurar(config(c.efeito, 124, c.fracao, 0.5, true));
    b.ate(1.5);
    for (const auto& r : c.repeticoes) {
      const double t = 0.3 + r.vezes * T;
      for (auto [lado, ouvido] : {std::pair{&b.L, r.esquerda}, {&b.R, r.direita}}) {
        SCOPED_TRACE(::testing::Message() << r.vezes << (lado == &b.L ? " L" : " R"));
        if (ouvido) {
          EXPECT_NEAR(ondeOPico(*lado, t - 0.05, t + 0.05), t, 0.001);
          EXPECT_GT(pico(*lado, t - 0.02, t + 0.02), 0.1);
        } else {
          EXPECT_LT(pico(*lado, t - 0.02, t + 0.02), 0.001);
        }
      }
    }
  }
}

TEST(BeatInsert, EngineEffectsTakeTheirTypeTempoAndDepth) {
  Contexto ctx;
  BeatFX fx(ctx);
  BeatInsert ins(ctx, fx);
  EXPECT_TRUE(fx.on);
  ins.configurar(config("delay", 124, 0.5, 0.6, false));
  EXPECT_EQ(fx.type, FxType::delay);
  EXPECT_EQ(fx.bpm, 124);
  EXPECT_EQ(fx.beats, 0.5);
  EXPECT_DOUBLE_EQ(fx.depth, 0.6);
  ins.configurar(percentual("reverb", 20, 0.5, true));
  EXPECT_EQ(fx.type, FxType::reverb);
  EXPECT_EQ(fx.beats, 1);
  EXPECT_DOUBLE_EQ(fx.depth, 0.5 * (0.25 + 0.75 * 0.2));
  ins.configurar(config("flanger", 90, 8, 1, true));
  EXPECT_EQ(fx.type, FxType::flanger);
  EXPECT_EQ(fx.bpm, 90);
  // An unknown effect changes nothing.
  ins.configurar(config("nada", 124, 1, 0.5, false));
  EXPECT_EQ(ins.atual, "flanger");
  EXPECT_TRUE(ins.ligadoAntes);
  EXPECT_EQ(fx.type, FxType::flanger);
}

TEST(BeatInsert, RollRepeatsTheRecordedSliceAndALevelChangeOnlyRescalesIt) {
  struct Caso {
    std::string efeito;
    double fb, vivoPorNivel;  // loop feedback; the live level is 1 - vivoPorNivel × n
  };
  for (const Caso& c : {Caso{"roll", 0.999, 1}, Caso{"sliproll", 0.999, 1}, Caso{"helix", 0.93, 0.5}}) {
    SCOPED_TRACE(c.efeito);
    const double T = 0.25;  // 1/2 beat at 120 BPM
    auto x = teste::ruido(quadro(3.5));
    for (auto& v : x) v *= 0.5f;
    Bancada b(x);
    const double agora = b.ate(1.0);
    b.ins.configurar(config(c.efeito, 120, 0.5, 1, true));
    const double t0 = agora + 0.005, fim = t0 + T;
    EXPECT_DOUBLE_EQ(b.ins.rollT, T);
    const double nivel = b.ate(2.0);
    auto meio = config(c.efeito, 120, 0.5, 0.5, true);
    meio.reiniciar = false;
    b.ins.configurar(meio);
    b.ate(2.5);
    b.ins.configurar(config(c.efeito, 120, 0.5, 0.5, false));
    b.ate(3.2);
    EXPECT_EQ(b.ins.rollT, 0);

    // While the slice is recorded the live signal passes unchanged.
    EXPECT_LT(diferenca(b.L, x, t0 + 0.05, fim - 0.001), 0.002);
    // Then the slice repeats every T, fading by fb per round, at level n beside the live
    // signal, first at n = 1 and then at n = 0.5 without a new capture. The gates of the motor
    // open as the recording starts, so each round begins with their fade-in; it is left out.
    auto laco = [&](std::size_t i, std::ptrdiff_t ajuste) {
      const double t = i / TAXA - fim;
      const double k = std::floor(t / T);
      const std::size_t fonte = quadro(t0 + (t - k * T)) + ajuste;
      return std::pow(c.fb, k) * x[fonte];
    };
    auto esperado = [&](std::size_t i, std::ptrdiff_t ajuste, double n) {
      return (1 - c.vivoPorNivel * n) * x[i] + n * laco(i, ajuste);
    };
    auto comparavel = [&](std::size_t i) {
      const double fase = std::fmod(i / TAXA - fim, T);
      return fase > 0.05 && fase < T - 0.001;
    };
    double melhorErro = 1e9;
    std::ptrdiff_t ajuste = 0;
    for (std::ptrdiff_t a = -2; a <= 2; ++a) {
      double erro = 0;
      for (std::size_t i = quadro(fim); i < quadro(fim + T); ++i)
        if (comparavel(i)) erro = std::max(erro, std::fabs(b.L[i] - esperado(i, a, 1)));
      if (erro < melhorErro) melhorErro = erro, ajuste = a;
    }
    EXPECT_LT(melhorErro, 0.002);
    double erro = 0, erroMeio = 0;
    for (std::size_t i = quadro(fim); i < quadro(nivel - 0.001); ++i)
      if (comparavel(i)) erro = std::max(erro, std::fabs(b.L[i] - esperado(i, ajuste, 1)));
    for (std::size_t i = quadro(nivel + 0.05); i < quadro(2.5); ++i)
      if (comparavel(i)) erroMeio = std::max(erroMeio, std::fabs(b.L[i] - esperado(i, ajuste, 0.5)));
    EXPECT_LT(erro, 0.003);
    EXPECT_LT(erroMeio, 0.003);
    EXPECT_GT(rms(b.L, fim, fim + T), 0.2);
    // FX OFF: the live signal alone.
    EXPECT_LT(diferenca(b.L, x, 2.55, 3.2), 0.002);
  }
}

TEST(BeatInsert, ALevelSetWhileTheSliceIsRecordedHoldsAfterTheRecording) {
  auto x = teste::ruido(quadro(2));
  for (auto& v : x) v *= 0.5f;
  Bancada b(x);
  b.ate(1.0);
  b.ins.configurar(config("roll", 120, 1, 1, true));  // records 0.5 s
  b.ate(1.2);
  auto meio = config("roll", 120, 1, 0.5, true);
  meio.reiniciar = false;
  b.ins.configurar(meio);
  b.ate(2.0);
  // Half the live noise and half the loop: what is left after the live half is the loop at
  // half level, not the loop alone at full level.
  // Rendering stops on a quantum boundary, a little past the source's end.
  std::vector<float> resto(std::min(b.L.size(), x.size()));
  for (std::size_t i = 0; i < resto.size(); ++i) resto[i] = b.L[i] - 0.5f * x[i];
  EXPECT_NEAR(rms(resto, 1.6, 1.95) / rms(x, 1.6, 1.95), 0.5, 0.05);
}

TEST(BeatInsert, VinylBrakeFadesToSilenceOverTheEffectTimeAndStaysSilentUntilOff) {
  const auto x = seno(440, 0.5, 4);
  Bancada b(x);
  const double agora = b.ate(1.0);
  b.ins.configurar(config("vinylbrake", 120, 1, 0.5, true));  // T = 0.5 s
  b.ate(2.0);
  // A level change is no restart: the brake stays where it ended.
  auto nivel = config("vinylbrake", 120, 1, 0.9, true);
  nivel.reiniciar = false;
  b.ins.configurar(nivel);
  b.ate(2.5);
  b.ins.configurar(config("vinylbrake", 120, 1, 0.9, false));
  b.ate(3.0);

  EXPECT_GT(rms(b.L, agora + 0.05, agora + 0.2), 0.15);
  // Halfway the speed is about one half: the tone sounds about an octave lower.
  int cruzamentos = 0;
  for (std::size_t i = quadro(agora + 0.2); i < quadro(agora + 0.3); ++i)
    if ((b.L[i] < 0) != (b.L[i + 1] < 0)) ++cruzamentos;
  EXPECT_LT(cruzamentos / 0.1 / 2, 330);
  EXPECT_GT(cruzamentos / 0.1 / 2, 120);
  EXPECT_LT(pico(b.L, agora + 0.5 + 0.002, 2.5), 0.001);
  EXPECT_LT(diferenca(b.L, x, 2.55, 3.0), 0.002);
}

TEST(BeatInsert, ABrakeRestartedHalfwayBrakesAgainOverTheWholeTime) {
  const auto x = seno(440, 0.5, 2.5);
  Bancada b(x);
  b.ate(1.0);
  b.ins.configurar(config("vinylbrake", 120, 1, 0.5, true));  // T = 0.5 s
  const double meio = b.ate(1.25);
  b.ins.configurar(config("vinylbrake", 120, 1, 0.5, true));
  b.ate(2.2);
  // The first brake would have gone silent at 1.5 s; the second fades until half a second on.
  EXPECT_GT(rms(b.L, meio + 0.3, meio + 0.4), 0.02);
  EXPECT_LT(pico(b.L, meio + 0.5 + 0.002, 2.2), 0.001);
}

TEST(BeatInsert, ARollLeftForAnotherEffectStopsCycling) {
  Bancada b(teste::ruido(quadro(2)));
  b.ate(1.0);
  b.ins.configurar(config("roll", 120, 0.5, 1, true));
  b.ate(1.5);
  b.ins.configurar(config("echo", 120, 1, 0.5, true));
  b.ate(1.6);
  EXPECT_EQ(b.ins.rollT, 0);
  EXPECT_NEAR(b.ins.roFb.gain.value(), 0, 1e-6);
  EXPECT_NEAR(b.ins.roRi.gain.value(), 0, 1e-6);
}

TEST(BeatInsert, TimesAndLevelsOutOfRangeAreClamped) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Caso {
    double T, nivel;
    double lfo, lg;  // FILTER's sweep rate (1 / T) and depth (1200 + 2800 n cents)
  };
  const Caso casos[] = {
      {0.001, 0.5, 50, 2600},
      {100, 2, 1.0 / 16, 4000},
      {inf, -1, 1.0 / 16, 1200},
      {nan, nan, 1.0 / 16, 1200},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(::testing::Message() << c.T << " " << c.nivel);
    Bancada b(std::vector<float>(quadro(1)));
    auto cfg = config("filter", 120, 1, 0.5, true);
    cfg.T = c.T;
    cfg.nivel = c.nivel;
    b.ins.configurar(cfg);
    b.ate(1);
    EXPECT_NEAR(b.ins.fiLfo.frequency.value(), c.lfo, 1e-4 * c.lfo);
    EXPECT_NEAR(b.ins.fiLg.gain.value(), c.lg, 1e-2);
  }
}

TEST(BeatInsert, PitchShiftsAToneByTheRatioAndPassesItDryAtNoLevel) {
  struct Caso {
    int pct;
    double nivel, esperado;
  };
  for (const Caso c :
       {Caso{100, 0.5, 600}, Caso{-50, 0.5, 150}, Caso{20, 0.5, 360}, Caso{75, 1, 525}, Caso{100, 0.02, 300}}) {
    SCOPED_TRACE(c.pct);
    const auto x = seno(300, 0.5, 1.5);
    Bancada b(x);
    b.ins.configurar(percentual("pitch", c.pct, c.nivel, true));
    b.ate(1.5);
    EXPECT_NEAR(frequenciaDominante(b.L, 100, 1000, 0.4, 1.4), c.esperado, 1);
    EXPECT_GT(amplitude(b.L, c.esperado, 0.4, 1.4), 0.25);
    if (c.nivel <= 0.02) {
      EXPECT_LT(diferenca(b.L, x, 0.1, 1.4), 0.002);
    }
  }
}

TEST(BeatInsert, UnlitBandsPassDryBesideASubstitutingEffect) {
  // 100 Hz (low band) and 8 kHz (high band); PITCH up an octave with only LOW lit shifts the
  // low tone alone and leaves the high one dry.
  auto x = seno(100, 0.4, 1.5);
  somar(x, seno(8000, 0.4, 1.5));
  Bancada b(x);
  auto c = percentual("pitch", 100, 1, true);
  c.bandas = {true, false, false};
  b.ins.configurar(c);
  b.ate(1.5);
  EXPECT_GT(amplitude(b.L, 200, 0.4, 1.4), 0.2);
  EXPECT_LT(amplitude(b.L, 100, 0.4, 1.4), 0.1);
  EXPECT_NEAR(amplitude(b.L, 8000, 0.4, 1.4), 0.4, 0.06);
  EXPECT_LT(amplitude(b.L, 16000, 0.4, 1.4), 0.02);
}

TEST(BeatInsert, BandsDecideWhatTheEffectTakesAndWhatStaysDry) {
  // After a VINYL BRAKE the effect is silent, so what is heard is the dry part alone.
  struct Caso {
    BandasFx bandas;
    bool grave, agudo;  // 60 Hz and 10 kHz heard (the bands overlap: the tones sit far from the edges)
  };
  for (const Caso c : {Caso{{true, true, true}, false, false}, Caso{{true, false, false}, false, true},
                       Caso{{false, false, true}, true, false}, Caso{{false, false, false}, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.bandas.low << c.bandas.mid << c.bandas.hi);
    auto x = seno(60, 0.4, 1.5);
    somar(x, seno(10000, 0.4, 1.5));
    Bancada b(x);
    auto cfg = config("vinylbrake", 240, 0.5, 0.5, true);  // T = 0.125 s
    cfg.bandas = c.bandas;
    b.ins.configurar(cfg);
    b.ate(1.5);
    const double grave = amplitude(b.L, 60, 0.5, 1.5), agudo = amplitude(b.L, 10000, 0.5, 1.5);
    EXPECT_NEAR(grave, c.grave ? 0.4 : 0, c.grave ? 0.06 : 0.04);
    EXPECT_NEAR(agudo, c.agudo ? 0.4 : 0, c.agudo ? 0.06 : 0.04);
  }
  // An additive effect with no band lit adds nothing.
  std::vector<float> x(quadro(1.5));
  somarToque(x, 0.3);
  Bancada b(x);
  auto cfg = config("echo", 124, 1, 1, true);
  cfg.bandas = {false, false, false};
  b.ins.configurar(cfg);
  b.ate(1.5);
  EXPECT_LT(diferenca(b.L, x, 0.05, 1.5), 0.001);
}

TEST(BeatInsert, TransGateStartsWhenMadeAndARestartReplacesIt) {
  const double T = 0.25;  // 1/2 beat at 120 BPM
  std::vector<float> x(quadro(3), 0.5f);
  Bancada b(x);
  const double t1 = b.ate(0.2);
  b.ins.configurar(config("trans", 120, 0.5, 1, true));
  const double t2 = b.ate(t1 + 1.5 * T);
  b.ins.configurar(config("trans", 120, 0.5, 1, true));  // restart: a new gate, in a new phase
  const double t3 = b.ate(t2 + 3 * T + 0.06);
  auto lento = config("trans", 60, 0.5, 1, true);  // a new time: a new gate without a restart
  lento.reiniciar = false;
  b.ins.configurar(lento);
  b.ate(t3 + 1.2);
  EXPECT_DOUBLE_EQ(b.ins.transT, 0.5);

  auto nivel = [&](double de, double ate) { return rms(b.L, de, ate) / 0.5; };
  const double borda = 0.015;
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(nivel(t1 + k * T + borda, t1 + k * T + T / 2 - borda), 1, 0.02);
    if (t1 + k * T + T < t2) {
      EXPECT_LT(nivel(t1 + k * T + T / 2 + borda, t1 + k * T + T - borda), 0.02);
    }
  }
  // Had the old gate stayed, it would open again halfway through the new gate's closed half.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(nivel(t2 + k * T + borda, t2 + k * T + T / 2 - borda), 1, 0.02) << k;
    EXPECT_LT(nivel(t2 + k * T + T / 2 + borda, t2 + k * T + T - borda), 0.02) << k;
  }
  EXPECT_NEAR(nivel(t3 + borda, t3 + 0.25 - borda), 1, 0.02);
  EXPECT_LT(nivel(t3 + 0.25 + borda, t3 + 0.5 - borda), 0.02);
  EXPECT_NEAR(nivel(t3 + 0.5 + borda, t3 + 0.75 - borda), 1, 0.02);
}

TEST(BeatInsert, RestartsComeWithFxBeatAndEffectChangesAndANewTimeOnlyWhereItCounts) {
  // What a restart sounds like, measured just after the change at 2 s: a roll records again
  // (the live signal passes), TRANS gets a gate that opens at once (the old one is closed
  // then), VINYL BRAKE sounds again after having braked to silence.
  struct Caso {
    std::string efeito;
    std::string mudanca;
    bool reinicia;
  };
  const Caso casos[] = {
      {"roll", "nivel", false},       {"roll", "bandas", false},    {"roll", "bpm", true},
      {"roll", "reiniciar", true},    {"roll", "helix", true},      {"trans", "nivel", false},
      {"trans", "bandas", false},     {"trans", "bpm", true},       {"trans", "reiniciar", true},
      {"vinylbrake", "nivel", false}, {"vinylbrake", "bpm", false}, {"vinylbrake", "reiniciar", true},
      {"vinylbrake", "pitch", false},
  };
  // Noise low-passed twice at about 200 Hz, so that the high band, which the "bandas" change
  // leaves dry, carries almost nothing.
  auto x = teste::ruido(quadro(2.6));
  for (int vez = 0; vez < 2; ++vez) {
    float y = 0;
    for (auto& v : x) v = y += 0.03f * (v - y);
  }
  const double escala = 0.3 / rms(x, 0, 2.6);
  for (auto& v : x) v = static_cast<float>(v * escala);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.efeito + " " + c.mudanca);
    Bancada b(x);
    b.ate(1.0);
    auto cfg = config(c.efeito, 120, 0.5, 1, true);  // T = 0.25 s
    b.ins.configurar(cfg);
    const double e = b.ate(2.0 + 0.15);  // the first TRANS gate is closed from 2.125 to 2.25
    cfg.reiniciar = false;
    if (c.mudanca == "nivel") cfg.nivel = 0.8;
    if (c.mudanca == "bandas") cfg.bandas = {true, true, false};
    if (c.mudanca == "bpm") cfg.bpm = 100, cfg.T = 60.0 / 100 * 0.5;
    if (c.mudanca == "reiniciar") cfg.reiniciar = true;
    if (c.mudanca == "helix") cfg.efeito = "helix", cfg.reiniciar = true;
    if (c.mudanca == "pitch") cfg = percentual("pitch", 20, 1, true);
    b.ins.configurar(cfg);
    b.ate(2.6);
    if (c.efeito == "roll") {
      const double d = diferenca(b.L, x, e + 0.06, e + 0.2);
      if (c.reinicia) {
        EXPECT_LT(d, 0.01);
      } else {
        EXPECT_GT(d, 0.1);
      }
    } else if (c.efeito == "trans") {
      // A new gate is open at once; the old one is closed here, at 1 - n.
      EXPECT_NEAR(rms(b.L, e + 0.015, e + 0.09) / rms(x, e + 0.015, e + 0.09), c.reinicia ? 1 : 1 - cfg.nivel, 0.05);
    } else if (c.mudanca == "pitch") {
      EXPECT_GT(rms(b.L, e + 0.1, e + 0.4), 0.1);  // PITCH releases the brake
    } else {
      const double r = rms(b.L, e + 0.02, e + 0.1) / rms(x, e + 0.02, e + 0.1);
      if (c.reinicia) {
        EXPECT_GT(r, 0.3);
      } else {
        EXPECT_LT(r, 0.01);
      }
    }
  }
}

TEST(BeatInsert, EveryEffectChangesTheSoundWhileOnAndTheGatedOnesLeaveNothingAfterOff) {
  for (const auto& e : EFEITOS_BEAT) {
    SCOPED_TRACE(e.id);
    auto x = teste::ruido(quadro(1.6));
    for (auto& v : x) v *= 0.3f;
    Bancada b(x);
    auto c = e.percentual() ? percentual(std::string(e.id), e.pct[e.ini], 0.8, true)
                            : config(std::string(e.id), 124, BEATS[e.ini].fracao, 0.8, true);
    b.ins.configurar(c);
    b.ate(1.0);
    c.on = false;
    b.ins.configurar(c);
    b.ate(1.6);
    EXPECT_GT(diferenca(b.L, x, 0.6, 1.0), 0.05);
    if (!e.rastro) {
      EXPECT_LT(diferenca(b.L, x, 1.06, 1.6), 0.002);
    }
  }
}
