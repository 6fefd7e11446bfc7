// Makes a stored collection of N analysed tracks for measuring the program with a large library,
// with P playlists holding E entries in all when asked:
//   fazer_colecao PASTA N [SEGUNDOS_DE_DETALHE [P E]]
// then `K7DJ_DADOS=PASTA k7dj` opens it. The benchmarks make theirs with the same code.
#include <cstdlib>
#include <iostream>

#include "colecao_de_bench.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "uso: fazer_colecao PASTA N [SEGUNDOS_DE_DETALHE [PLAYLISTS ENTRADAS]]\n";
    return 2;
  }
  const int n = std::atoi(argv[2]);
  const double detalhe = argc > 3 ? std::atof(argv[3]) : 1;
  const int playlists = argc > 5 ? std::atoi(argv[4]) : 0;
  const int entradas = argc > 5 ? std::atoi(argv[5]) : 0;
  if (n <= 0 || detalhe < 0 || playlists < 0 || entradas < 0) {
    std::cerr << "N deve ser positivo\n";
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  k7::bench::fazerColecao(argv[1], n, detalhe);
  if (playlists > 0) k7::bench::fazerPlaylists(argv[1], playlists, entradas);
  std::cerr << n << " faixas e " << playlists << " playlists em " << argv[1] << '\n';
  return 0;
}
