// Any stream of MIDI messages, learn requests, map changes and LED calls through the
// controller engine: no crash, values that make sense for their type, a bounded log.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/armazem.h"
#include "base/laco_manual.h"
#include "dj/controladora/controladora.h"

namespace {

void falhar(const char* o_que) {
  std::fprintf(stderr, "%s\n", o_que);
  std::abort();
}

struct Ambiente {
  // A store that cannot open its file keeps values in memory: no disk work per input.
  k7::Armazem armazem{"/dev/null/k7-fuzz"};
  k7::LacoManual laco;
  k7::Ponte ponte{laco};
  k7::TabelaDeAcoes acoes;
  Ambiente() {
    ponte.registrar("midi_ligar", [](const k7::Chamada&) {
      return k7::Resultado::json({"DDJ-400 MIDI 1", "DDJ-FLX4", "MIDI"});
    });
    ponte.registrar("midi_enviar", [](const k7::Chamada& c) {
      const auto& d = c.argumentos->at("dados");
      if (d.size() != 3) falhar("um LED são três bytes");
      return k7::Resultado::json();
    });
    // Data bytes are 0..127 on the wire, but nothing stops a broken device from sending
    // more: whatever arrives decodes to a finite value within what a byte allows.
    const auto conferir = [](double v, const k7::MensagemMidi&) {
      if (!std::isfinite(v) || v < -128 || v > 255) falhar("valor fora do que um byte permite");
    };
    for (const auto& a : k7::ACOES) acoes[a.id] = conferir;
    for (const auto& e : k7::MAPAS_DE_FABRICA[0].controles) acoes[e.acao] = conferir;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  static Ambiente a;
  a.armazem.apagar(k7::Controladora::CHAVE_APRENDIDO);
  k7::Controladora c(a.acoes, k7::MAPAS_DE_FABRICA, a.ponte, a.armazem);
  c.usar(k7::MAPAS_DE_FABRICA[0]);
  static const char* const PORTAS[] = {"DDJ-400 MIDI 1", "DDJ-FLX4", "", "Outra"};
  std::size_t i = 0;
  while (i < tamanho) {
    const std::uint8_t op = dados[i++];
    switch (op & 7) {
      case 5: {
        const auto& acao = k7::ACOES[(op >> 3) % k7::ACOES.size()];
        c.aprender(acao.id, acao.tipo == "botao" ? std::optional<std::string>("botao") : std::nullopt);
        break;
      }
      case 6: {
        const auto todos = c.todos();
        c.usar(*todos[(op >> 3) % todos.size()], PORTAS[(op >> 3) % 4]);
        break;
      }
      case 7:
        if (!(op & 8)) {
          c.led(k7::ACOES[(op >> 4) % k7::ACOES.size()].id, op & 0x80);
        } else if (op & 16) {
          c.conectar();
        } else {
          // Through the bridge's event, as a port delivers it; earlier engines must not hear it.
          a.ponte.emitir("midi", {{"porta", "DDJ-FLX4"}, {"dados", {0x90, op >> 5, 0x7F}}});
          a.laco.executarPendentes();
        }
        break;
      default: {
        const std::size_t n = std::min<std::size_t>((op >> 3) % 6, tamanho - i);
        c.receber(PORTAS[op & 3], std::span<const std::uint8_t>(dados + i, n));
        i += n;
      }
    }
    if (c.tamanhoDoLog() > k7::Controladora::TAMANHO_DO_LOG) falhar("log passou de 30");
  }
  a.laco.executarPendentes();
  return 0;
}
