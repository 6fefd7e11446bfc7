// Any bytes as export.pdb: the damaged-file reader gives rows or a message, never reads outside
// the buffer, never loops; the strict reader agrees with it on every file it accepts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "dj/exportacao/pdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::span<const std::uint8_t> b(dados, tamanho);
  k7::LeituraPdb parcial;
  try {
    parcial = k7::lerPdbParcial(b);
  } catch (const std::runtime_error&) {
    return 0;
  }
  try {
    const k7::LeituraPdb inteira = k7::lerPdb(b);
    if (!parcial.problemas.empty() || inteira.faixas.size() != parcial.faixas.size() ||
        inteira.playlists.size() != parcial.playlists.size() || inteira.itens.size() != parcial.itens.size()) {
      std::fprintf(stderr, "as duas leituras discordam de um arquivo aceito\n");
      std::abort();
    }
  } catch (const std::runtime_error&) {
    if (parcial.problemas.empty()) {
      std::fprintf(stderr, "a leitura estrita recusa o que a parcial leu sem problemas\n");
      std::abort();
    }
  }
  return 0;
}
