// Matching a Spotify playlist against the collection: a 1 000-track playlist against 10 000
// collection tracks, the collection's word sets built inside each call as the panel does.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dj/spotify/cruzar.h"

namespace {

using namespace k7;

// Words drawn with a long tail, as titles are: a few very common ("love", "night"), most rare.
class Gerador {
 public:
  Gerador() : g_(2026) {
    const char* silabas[] = {"ka",  "lo", "ve", "ni", "ght", "dan", "ce", "so", "ul", "ma",  "ré",  "ção",
                             "tra", "mi", "ne", "ro", "sa",  "lu",  "zé", "bo", "ti", "que", "far", "el"};
    for (int i = 0; i < 4000; ++i) {
      std::string p;
      const int n = 2 + static_cast<int>(g_() % 3);
      for (int k = 0; k < n; ++k) p += silabas[g_() % std::size(silabas)];
      vocabulario_.push_back(p);
    }
  }
  std::string palavra() {
    // Zipf-like: the index is the square of a uniform draw.
    const double u = std::uniform_real_distribution<>(0, 1)(g_);
    return vocabulario_[static_cast<std::size_t>(u * u * static_cast<double>(vocabulario_.size() - 1))];
  }
  std::string texto(int minimo, int maximo) {
    std::string t;
    const int n = std::uniform_int_distribution<>(minimo, maximo)(g_);
    for (int i = 0; i < n; ++i) {
      if (i) t += ' ';
      std::string p = palavra();
      if (i == 0) p[0] = static_cast<char>(p[0] - 'a' + 'A');
      t += p;
    }
    return t;
  }
  std::mt19937& g() { return g_; }

 private:
  std::mt19937 g_;
  std::vector<std::string> vocabulario_;
};

struct Dados {
  std::vector<std::shared_ptr<Faixa>> colecao;
  std::vector<FaixaSpotify> playlist;
};

const Dados& dados() {
  static const Dados d = [] {
    Dados r;
    Gerador ger;
    std::vector<std::string> artistas;
    for (int i = 0; i < 2500; ++i) artistas.push_back(ger.texto(1, 2));
    for (int i = 0; i < 10000; ++i) {
      auto f = std::make_shared<Faixa>();
      f->titulo = ger.texto(1, 5);
      // A third of the files carry no artist tag; their titles come from "Artist - Title" names.
      if (ger.g()() % 3) {
        f->artista = artistas[ger.g()() % artistas.size()];
      } else {
        f->titulo = artistas[ger.g()() % artistas.size()] + " - " + f->titulo;
      }
      f->duracao = ger.g()() % 4 ? 180.0 + ger.g()() % 240 : 0;
      r.colecao.push_back(std::move(f));
    }
    const char* sufixos[] = {"", " (Extended Mix)", " - Radio Edit", " (feat. Someone)", " - Original Mix"};
    for (int i = 0; i < 1000; ++i) {
      FaixaSpotify s;
      if (i % 2 == 0) {  // half the playlist is in the collection, under another spelling
        const Faixa& f = *r.colecao[ger.g()() % r.colecao.size()];
        s.titulo = f.titulo + sufixos[ger.g()() % std::size(sufixos)];
        s.artistas = {f.artista.empty() ? artistas[ger.g()() % artistas.size()] : f.artista};
        s.duracao = f.duracao ? f.duracao + 3 : 240;
      } else {
        s.titulo = ger.texto(1, 5);
        s.artistas = {artistas[ger.g()() % artistas.size()], artistas[ger.g()() % artistas.size()]};
        s.duracao = 150.0 + ger.g()() % 300;
      }
      r.playlist.push_back(std::move(s));
    }
    return r;
  }();
  return d;
}

void BM_Cruzar1000Contra10000(benchmark::State& state) {
  const Dados& d = dados();
  std::size_t casadas = 0;
  for (auto _ : state) {
    const auto r = cruzar(d.playlist, d.colecao);
    casadas = 0;
    for (const auto& c : r) casadas += c.tenho != nullptr;
    benchmark::DoNotOptimize(casadas);
  }
  state.counters["casadas"] = static_cast<double>(casadas);
}
BENCHMARK(BM_Cruzar1000Contra10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
