// Any bytes as an ANLZ file (.DAT or .EXT): lerAnlz gives the sections it can read or a message,
// and never reads outside the buffer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "dj/exportacao/anlz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  try {
    const k7::LeituraAnlz l = k7::lerAnlz(std::span<const std::uint8_t>(dados, tamanho));
    // Every section read takes at least its 12-byte header from the file.
    if (l.secoes.size() * 12 > tamanho) {
      std::fprintf(stderr, "mais seções do que o arquivo comporta\n");
      std::abort();
    }
    for (const auto& c : l.hotCues2)
      if (c.nome.size() > tamanho * 2) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
