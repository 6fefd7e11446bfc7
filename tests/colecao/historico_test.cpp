// When a track counts as played: 30 s in a row audible on the master, once per load.

#include "dj/colecao/historico.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace k7;

namespace {

constexpr double PASSO_MS = 250;  // the session's clock step

struct Caso {
  const char* nome;
  // What the channel does at each moment (ms from the start); the run is 40 s long.
  std::function<void(double ms, CanalNoMaster& c, Crossfader& x)> mesa;
  bool conta;
};

// Channel on side A with the fader up, crossfader centred, playing.
CanalNoMaster tocandoEmA() { return {.carga = 1, .tocando = true, .fader = 1, .lado = LadoDoCrossfader::a}; }

}  // namespace

TEST(RegraDoHistorico, CountsOnlyThirtySecondsInARowAudibleOnTheMaster) {
  const std::vector<Caso> casos = {
      {"30 s audible", [](double, CanalNoMaster&, Crossfader&) {}, true},
      {"29 s then paused", [](double t, CanalNoMaster& c, Crossfader&) { c.tocando = t < 29000; }, false},
      {"paused 1 s in the middle breaks the run",
       [](double t, CanalNoMaster& c, Crossfader&) { c.tocando = !(t >= 15000 && t < 16000); }, false},
      {"fader down for a moment breaks the run",
       [](double t, CanalNoMaster& c, Crossfader&) { c.fader = (t >= 20000 && t < 20500) ? 0 : 1; }, false},
      {"fader at -40 dB is not heard", [](double, CanalNoMaster& c, Crossfader&) { c.fader = 0.01; }, false},
      {"fader at -20 dB is heard", [](double, CanalNoMaster& c, Crossfader&) { c.fader = 0.1; }, true},
      {"crossfader closed on side A", [](double, CanalNoMaster&, Crossfader& x) { x = {0, 1}; }, false},
      {"crossfader closed on the other side", [](double, CanalNoMaster&, Crossfader& x) { x = {1, 0}; }, true},
      {"crossfader opens after 5 s: 35 s still leave 30 in a row",
       [](double t, CanalNoMaster&, Crossfader& x) { x = t < 5000 ? Crossfader{0, 1} : Crossfader{0.7, 0.7}; }, true},
      {"crossfader opens after 11 s: only 29 s", [](double t, CanalNoMaster&, Crossfader& x) {
         x = t < 11000 ? Crossfader{0, 1} : Crossfader{1, 1};
       }, false},
      {"THRU ignores a closed crossfader",
       [](double, CanalNoMaster& c, Crossfader& x) {
         c.lado = LadoDoCrossfader::thru;
         x = {0, 0};
       },
       true},
      {"side B heard through side B's gain",
       [](double, CanalNoMaster& c, Crossfader& x) {
         c.lado = LadoDoCrossfader::b;
         x = {0, 1};
       },
       true},
      {"fader up times a nearly closed crossfader is too quiet",
       [](double, CanalNoMaster& c, Crossfader& x) {
         c.fader = 0.2;
         x = {0.1, 1};
       },
       false},
      {"empty deck never counts", [](double, CanalNoMaster& c, Crossfader&) { c.carga = 0; }, false},
  };
  for (const Caso& caso : casos) {
    RegraDoHistorico regra;
    int contou = 0;
    double quando = -1;
    for (double t = 0; t <= 40000; t += PASSO_MS) {
      CanalNoMaster c = tocandoEmA();
      Crossfader x;
      caso.mesa(t, c, x);
      const auto r = regra.avancar(t, std::span(&c, 1), x);
      if (!r.empty()) {
        ++contou;
        quando = t;
        EXPECT_EQ(r, std::vector<std::size_t>{0}) << caso.nome;
      }
    }
    EXPECT_EQ(contou, caso.conta ? 1 : 0) << caso.nome;
    if (caso.conta) EXPECT_LE(quando, 35000) << caso.nome;
  }
}

TEST(RegraDoHistorico, OnceALoadAndEachDeckOnItsOwn) {
  RegraDoHistorico regra;
  std::array<CanalNoMaster, 2> c{tocandoEmA(), CanalNoMaster{.carga = 7, .tocando = true, .fader = 1,
                                                             .lado = LadoDoCrossfader::b}};
  std::vector<std::pair<double, std::size_t>> contados;
  const auto rodar = [&](double de, double ate) {
    for (double t = de; t < ate; t += PASSO_MS)
      for (std::size_t i : regra.avancar(t, c, {1, 1})) contados.emplace_back(t, i);
  };
  // Deck B starts 10 s later than A: each counts 30 s after its own start.
  c[1].tocando = false;
  rodar(0, 10000);
  c[1].tocando = true;
  rodar(10000, 45000);
  ASSERT_EQ(contados.size(), 2u);
  EXPECT_EQ(contados[0], (std::pair<double, std::size_t>{30000, 0}));
  EXPECT_EQ(contados[1], (std::pair<double, std::size_t>{40000, 1}));

  // Stopped and played again for another 30 s: the same load, no second entry.
  c[0].tocando = false;
  rodar(45000, 50000);
  c[0].tocando = true;
  rodar(50000, 90000);
  EXPECT_EQ(contados.size(), 2u);

  // The same track loaded again counts again.
  c[0].carga = 2;
  rodar(90000, 121000);
  ASSERT_EQ(contados.size(), 3u);
  EXPECT_EQ(contados[2], (std::pair<double, std::size_t>{120000, 0}));

  // A new load half-way through a run starts the count afresh.
  c[1].carga = 8;
  rodar(121000, 140000);
  c[1].carga = 9;
  rodar(140000, 160000);
  EXPECT_EQ(contados.size(), 3u);
}

TEST(RegraDoHistorico, TheDayNameIsTheLocalDate) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_isdst = -1;
  EXPECT_EQ(nomeDoDiaDoHistorico(std::mktime(&t)), "2026-03-07");
}
