// Any stream of MIDI messages, learn requests, map changes and LED calls through the
// controller engine: no crash, values that make sense for their type, a bounded log.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/armazem.h"
#include "base/laco_manual.h"
#include "dj/controladora/controladora.h"

namespace {

void falhar(const char* o_que) {
  std::fprintf(stderr, "%s\n", o_que);
  std::abort();
}

// Three ports in and out; a message "played" on an input goes through the ports' own delivery.
struct Portas final : k7::ServicoMidi {
  struct Saida final : k7::SaidaMidi {
    void enviar(std::span<const std::uint8_t> d) override {
      if (d.size() != 3) falhar("um LED são três bytes");
    }
  };
  struct Entrada final : k7::ConexaoMidi {
    Entrada(Portas& p, AoReceber f) : portas(p) { portas.entradas_.push_back(std::move(f)); }
    ~Entrada() override { portas.entradas_.clear(); }
    Portas& portas;
  };
  std::vector<std::optional<std::string>> entradas() override { return {"DDJ-400 MIDI 1", "DDJ-FLX4", "MIDI"}; }
  std::vector<std::optional<std::string>> saidas() override { return entradas(); }
  std::unique_ptr<k7::ConexaoMidi> abrirEntrada(unsigned, AoReceber f) override {
    return std::make_unique<Entrada>(*this, std::move(f));
  }
  std::unique_ptr<k7::SaidaMidi> abrirSaida(unsigned) override { return std::make_unique<Saida>(); }
  void tocar(std::span<const std::uint8_t> d) {
    if (entradas_.size() > 1) entradas_[1](d);
  }
  std::vector<AoReceber> entradas_;
};

struct Ambiente {
  // A store that cannot open its file keeps values in memory: no disk work per input.
  k7::Armazem armazem{"/dev/null/k7-fuzz"};
  k7::LacoManual laco;
  Portas* portas = new Portas;
  k7::PortasMidi midi{laco, std::unique_ptr<k7::ServicoMidi>(portas)};
  k7::TabelaDeAcoes acoes;
  Ambiente() {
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
  k7::Controladora c(a.acoes, k7::MAPAS_DE_FABRICA, a.midi, a.armazem);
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
          // Through the ports, as a controller delivers it; earlier engines must not hear it.
          const std::uint8_t m[] = {0x90, static_cast<std::uint8_t>(op >> 5), 0x7F};
          a.portas->tocar(m);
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
