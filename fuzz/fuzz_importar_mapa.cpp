// Any bytes as a map file: importarMapa either gives a map or a message, and a map it gives
// is written out and read back as the same map.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dj/controladora/mapas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  static const char* const NOMES[] = {"mapa.k7map.json", "mapa.midi.xml", "mapa.tsi", "mapa.csv", "mapa.txt"};
  const char* nome = NOMES[dados[0] % 5];
  const std::string_view texto(reinterpret_cast<const char*>(dados + 1), tamanho - 1);
  k7::MapaImportado r;
  try {
    r = k7::importarMapa(nome, texto);
  } catch (const k7::ErroDeMapa&) {
    return 0;
  }
  const std::string json = k7::mapaParaJson(r.mapa).dump(1);
  const auto volta = k7::importarMapa("volta.k7map.json", json);
  if (!(volta.mapa == r.mapa)) {
    std::fprintf(stderr, "o mapa gravado não volta igual:\n%s\n", json.c_str());
    std::abort();
  }
  return 0;
}
