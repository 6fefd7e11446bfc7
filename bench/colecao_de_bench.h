#pragma once
// Stored collections of analysed tracks for the collection and browser benchmarks, made by the
// same code the `fazer_colecao` program runs: every record with its tags, grid, key, energy,
// cues and 5-minute overviews, as the analysis leaves them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"

namespace k7::bench {

// Waveforms of a 5-minute track: whole overviews and `segundosDeDetalhe` of detail (150 points a
// second). Opening a collection never reads the detail, so the large stores keep a short one and
// stay a few GB smaller.
inline Ondas ondasDe(double segundosDeDetalhe, int semente) {
  const auto n = static_cast<std::size_t>(segundosDeDetalhe * 150);
  std::mt19937 rng(static_cast<unsigned>(semente));
  Ondas o;
  o.detalhe.h.resize(n);
  o.detalhe.w.resize(n);
  o.cor.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    o.detalhe.h[i] = static_cast<std::uint8_t>(rng() % 32);
    o.detalhe.w[i] = static_cast<std::uint8_t>(rng() % 8);
    o.cor[i] = {static_cast<std::uint8_t>(rng() % 8), static_cast<std::uint8_t>(rng() % 8),
                static_cast<std::uint8_t>(rng() % 8), o.detalhe.h[i]};
  }
  o.prev400.h.assign(400, 12);
  o.prev400.w.assign(400, 4);
  o.prev100.h.assign(100, 9);
  o.prev1200 = std::vector<std::array<std::uint8_t, 6>>(1200, {3, 10, 11, 12, 13, 20});
  return o;
}

// "Artista N - Palavra Palavra i.mp3", some words accented, so a search has something to fold.
inline std::string nomeDeFaixa(int i) {
  static const char* PALAVRAS[] = {"Night", "Love",  "Deep",  "House", "Sun",      "Drive",
                                   "Echo",  "Fire",  "Blue",  "Gold",  "Ação",     "Coração",
                                   "Rápida", "Verão", "Noite", "Água", "Saudação", "Pôr do Sol"};
  std::mt19937 rng(static_cast<unsigned>(i));
  return "Artista " + std::to_string(i % 700) + " - " + PALAVRAS[rng() % 18] + " " + PALAVRAS[rng() % 18] + " " +
         std::to_string(i) + ".mp3";
}

// A file of the DJ's as the collection imports it. Every one holds the same bytes, so the store
// keeps one copy however many tracks there are.
inline ArquivoDeAudio arquivoDeBench(int i, std::size_t tamanho = 1024) {
  ArquivoDeAudio a;
  a.nome = nomeDeFaixa(i);
  a.tamanho = tamanho;
  a.ultimaModificacao = 1700000000000 + i;
  a.ler = [tamanho] { return std::vector<std::uint8_t>(tamanho, 7); };
  return a;
}

// Fills a collection of n analysed tracks in the data folder `pasta`.
inline void fazerColecao(const std::filesystem::path& pasta, int n, double segundosDeDetalhe) {
  LacoManual laco;
  Biblioteca b(laco, pasta);
  std::vector<ArquivoDeAudio> arquivos;
  for (int i = 0; i < n; ++i) arquivos.push_back(arquivoDeBench(i));
  const auto novas = b.adicionar(std::move(arquivos));
  std::mt19937 rng(42);
  for (std::size_t i = 0; i < novas.size(); ++i) {
    Faixa& f = *novas[i];
    f.estado = EstadoFaixa::pronta;
    f.bpm = 118 + static_cast<double>(rng() % 1200) / 100;
    f.primeiroMs = 120;
    const int numero = static_cast<int>(1 + rng() % 12);
    f.tom = Tom{"Am", 9, true, std::to_string(numero) + (rng() % 2 ? "A" : "B"), 0.4};
    f.duracao = 180 + rng() % 240;
    f.energia = static_cast<int>(1 + rng() % 10);
    f.album = "Álbum " + std::to_string(i % 3000);
    f.genero = i % 3 ? "House" : "Música Eletrônica";
    f.ondas = ondasDe(segundosDeDetalhe, static_cast<int>(i));
    f.hotCues = {{1, 120, "Intro"}, {2, 30000, "Subida"}, {3, 61000, "Drop"}, {4, 120000, "Break"}};
    f.memoria = {{120}};
    f.cuesAuto = true;
    b.guardar(f);
    if (i % 500 == 499) b.esperarGravacoes();  // a few hundred waveforms waiting at most
  }
  b.esperarGravacoes();
}

// Adds to the stored collection in `pasta` `playlists` playlists holding `entradas` entries in
// all (random tracks, in playlists of varied length), ten to a folder.
inline void fazerPlaylists(const std::filesystem::path& pasta, int playlists, int entradas) {
  LacoManual laco;
  Biblioteca b(laco, pasta);
  b.restaurar();
  std::vector<std::string> chaves;
  for (const auto& f : b.faixas()) chaves.push_back(f->chave);
  if (chaves.empty() || playlists <= 0) return;
  std::mt19937 rng(7);
  std::int64_t dona = 0;
  for (int i = 0; i < playlists; ++i) {
    if (i % 10 == 0) dona = *b.criarPasta(0, "Pasta " + std::to_string(i / 10 + 1));
    const auto id = *b.criarPlaylist(dona, "Playlist " + std::to_string(i + 1));
    // The same length each, the rest in the last one, so the total is the one asked for.
    const int media = entradas / playlists;
    const int n = i + 1 == playlists ? entradas - media * i : media;
    std::vector<std::string> v;
    for (int k = 0; k < n; ++k) v.push_back(chaves[rng() % chaves.size()]);
    b.adicionarAPlaylist(id, v);
    if (i % 50 == 49) b.esperarGravacoes();
  }
  b.esperarGravacoes();
}

// Resident memory of the whole process now, in MiB (Linux).
inline double residente() {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha))
    if (linha.starts_with("VmRSS:")) return std::stod(linha.substr(6)) / 1024.0;
  return 0;
}

// A store of n tracks kept between runs under the temporary folder (made on first use, about
// 10 KB a track), so each size is made once and every benchmark reads the same one.
inline std::filesystem::path colecaoGuardada(int n) {
  namespace fs = std::filesystem;
  const fs::path pasta = fs::temp_directory_path() / ("k7dj-bench-colecao-" + std::to_string(n));
  if (!fs::exists(pasta / "pronta")) {
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    fazerColecao(pasta, n, 1);
    std::ofstream(pasta / "pronta") << n << '\n';
  }
  return pasta;
}

}  // namespace k7::bench
