#pragma once
// The controller engine: turns a DJ controller's MIDI messages into calls of named actions
// through the active map, learns bindings (LEARN), keeps the learned map across runs and a
// short log of recent messages. It knows nothing of decks or mixer: the action table is given
// to it. UI thread only; the session's MIDI ports deliver each message there, in arrival order.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/armazem.h"
#include "base/emissor.h"
#include "dj/controladora/mapas.h"
#include "native/midi.h"

namespace k7 {

// One accepted message.
struct MensagemMidi {
  std::string porta;
  int st = 0;  // first byte AND midi::STATUS_MASK
  int ch = 0;  // first byte AND midi::CHANNEL_MASK
  int d1 = 0;
  int d2 = 0;  // 0 for a two-byte message
  std::vector<std::uint8_t> bytes;
  std::string acao;     // the action the active map bound it to; empty when none
  double instante = 0;  // seconds on the steady clock when it arrived
};

// An action: the decoded value (1/0 for buttons, 0..1 for absolute controls, signed steps for
// relative ones) and the message.
using OperacaoDeAcao = std::function<void(double, const MensagemMidi&)>;
using TabelaDeAcoes = std::unordered_map<std::string, OperacaoDeAcao>;

struct SaidaDaControladora {
  std::string nome;
  // Throws ErroMidi with the system's text when the send fails.
  std::function<void(std::span<const std::uint8_t>)> enviar;
};

// What LEARN bound: the action and the message that taught it.
struct Aprendizado {
  std::string acao;
  MensagemMidi msg;
};

class Controladora {
 public:
  Evento<Controladora> portasMudaram;                 // after conectar(), with the ports it opened
  Evento<Controladora, Mapa> mapaMudou;               // a map became the active one
  Evento<Controladora, Aprendizado> aprendeu;         // LEARN bound an action
  Evento<Controladora, MensagemMidi> recebeu;         // every accepted message, before its action runs

  static constexpr const char* CHAVE_APRENDIDO = "v7er.mapa-aprendido";
  static constexpr std::size_t TAMANHO_DO_LOG = 30;

  // The table is not owned and must outlive the engine; so must the ports and the store.
  Controladora(const TabelaDeAcoes& acoes, std::vector<Mapa> fabrica, PortasMidi& midi, Armazem& armazem);
  ~Controladora();
  Controladora(const Controladora&) = delete;
  Controladora& operator=(const Controladora&) = delete;

  // Opens the ports (listening to them first, once), keeps or finds the map for them, announces
  // portasMudaram. Throws ErroMidi when the system's MIDI cannot be opened (kept in erroDoMidi()
  // until a later try opens it), std::runtime_error for any other failure.
  const std::vector<PortaMidi>& conectar();
  // Why the system's MIDI could not be opened at the last try; none when it opened.
  const std::optional<std::string>& erroDoMidi() const { return erroDoMidi_; }

  // True when one of the map's port fragments is in the port name (case ignored).
  static bool casa(const Mapa& mapa, const std::optional<std::string>& nomePorta);
  // The first map of todos() that a port recognises, ports in order; activates it.
  const Mapa* reconhecer();
  // Activates a copy of the map, recording the port.
  void usar(const Mapa& mapa, std::optional<std::string> porta = std::nullopt);

  // One incoming message, arrived at `instante` (seconds on the steady clock).
  void receber(std::string_view porta, std::span<const std::uint8_t> bytes, double instante = 0);

  // The next accepted message is bound to the action; tipo "botao" forces a button.
  void aprender(std::string acao, std::optional<std::string> tipo = std::nullopt);
  // Lights (or darkens) the LED of the action's first button in the active map.
  void led(std::string_view acao, bool aceso);

  // Keeps an imported map for this run (after the factory maps in todos()); returns it.
  const Mapa& importar(Mapa mapa);

  // Factory maps, then imported maps, then the learned map.
  std::vector<const Mapa*> todos() const;
  const Mapa* mapa() const { return mapa_.get(); }
  const std::optional<std::string>& porta() const { return porta_; }
  const Mapa* aprendido() const { return aprendido_.get(); }
  const std::vector<PortaMidi>& portas() const { return portas_; }
  const std::vector<SaidaDaControladora>& saidas() const { return saidas_; }
  bool aprendendo() const { return aprendendo_.has_value(); }

  // The log, newest first.
  std::size_t tamanhoDoLog() const { return tamanhoLog_; }
  const MensagemMidi& registroDoLog(std::size_t i) const { return log_[(inicioLog_ + i) % TAMANHO_DO_LOG]; }

 private:
  enum class Decodificacao : std::uint8_t { Botao, Abs7, Abs14, Rel64, Rel2c, Outra };
  struct Vinculo {
    const Controle* controle;  // valid until the map changes, so read before any event
    std::uint8_t d1;           // the entry's own data byte, the 14-bit memory's key
    Decodificacao decodificacao;
    bool metadeBaixa;  // the key of the LSB half of a 14-bit entry
  };
  struct PedidoDeAprender {
    std::string acao;
    std::optional<std::string> tipo;
  };

  void indexar();
  void aprenderCom(const MensagemMidi& m);
  void guardarAprendido();

  const TabelaDeAcoes& acoes_;
  std::vector<Mapa> fabrica_;
  std::deque<Mapa> importados_;  // stable addresses for todos()
  std::unique_ptr<Mapa> aprendido_;
  PortasMidi& midi_;
  Armazem& armazem_;

  std::shared_ptr<const Mapa> mapa_;
  bool ativoEhAprendido_ = false;
  std::optional<std::string> porta_;
  // Key: status byte (status OR channel) << 8 | data byte.
  std::unordered_map<std::uint16_t, Vinculo> indice_;
  // Last high half of each 14-bit control by the same key as the index. It outlives map
  // changes: the controller's fader did not move when the map changed. One slot per 14-bit
  // control ever moved, so it stays as small as the maps are.
  std::unordered_map<std::uint16_t, std::uint8_t> msb_;

  std::vector<PortaMidi> portas_;
  std::vector<SaidaDaControladora> saidas_;
  std::optional<PedidoDeAprender> aprendendo_;
  std::optional<std::string> erroDoMidi_;
  Inscricao ouvindo_;

  // Newest first from inicioLog_; slots are reused, so a busy controller costs no allocation.
  std::array<MensagemMidi, TAMANHO_DO_LOG> log_;
  std::size_t inicioLog_ = 0;
  std::size_t tamanhoLog_ = 0;
};

}  // namespace k7
