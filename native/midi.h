#pragma once
// The MIDI ports as the session sees them: what the system offers, opening them all, sending to
// an output by name, and every message of an input delivered on the UI thread in arrival order,
// with its port's name and the time it arrived. The ports themselves come from a ServicoMidi:
// RtMidi (ALSA on Linux, Windows multimedia MIDI on Windows) in the program, a fake in tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/emissor.h"
#include "base/laco.h"
#include "base/vida.h"

namespace k7 {

// A failure the MIDI system reports in its own words: the system that cannot be opened at all
// (no sequencer), a refused send.
class ErroMidi : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An input port as the DJ sees it listed.
struct PortaMidi {
  std::string nome;
  std::string fabricante;  // empty where the system does not tell
};

// One message from an input port.
struct MensagemDaPorta {
  std::string porta;
  double instante = 0;  // seconds on the steady clock when it arrived, taken on the MIDI thread
  std::vector<std::uint8_t> dados;
};

// An open port. Destroying it closes the port; for an input, no callback runs after that.
class ConexaoMidi {
 public:
  virtual ~ConexaoMidi() = default;
};

class SaidaMidi : public ConexaoMidi {
 public:
  // Sends one message; throws ErroMidi with the service's text when it refuses.
  virtual void enviar(std::span<const std::uint8_t> dados) = 0;
};

class ServicoMidi {
 public:
  // Runs on the service's own thread, once per complete message.
  using AoReceber = std::function<void(std::span<const std::uint8_t>)>;

  virtual ~ServicoMidi() = default;
  // The ports offered right now, in the service's order; an empty optional where the name
  // cannot be read. Throws ErroMidi when the system's MIDI cannot be opened at all.
  virtual std::vector<std::optional<std::string>> entradas() = 0;
  virtual std::vector<std::optional<std::string>> saidas() = 0;
  // The maker of the input at that position; empty where the system does not tell.
  virtual std::string fabricante(unsigned indice) {
    (void)indice;
    return {};
  }
  // Opens the port at that position; nullptr when it cannot be opened (held by another
  // program, gone since it was listed).
  virtual std::unique_ptr<ConexaoMidi> abrirEntrada(unsigned indice, AoReceber aoReceber) = 0;
  virtual std::unique_ptr<SaidaMidi> abrirSaida(unsigned indice) = 0;
};

// The system's MIDI ports through RtMidi.
std::unique_ptr<ServicoMidi> servicoMidiDoSistema();

// A mutex that remembers a failure inside it: once an exception left the guarded section,
// the state behind it may be half changed, so every later taker is refused with
// TravaEnvenenada. Being refused by another lock does not count as a failure inside.
class TravaEnvenenada : public std::runtime_error {
 public:
  TravaEnvenenada() : std::runtime_error("poisoned lock: another task failed inside") {}
};

class TravaMidi {
 public:
  template <class F>
  auto com(F&& f) {
    std::lock_guard<std::mutex> lock(m_);
    if (envenenada_) throw TravaEnvenenada();
    try {
      return f();
    } catch (const TravaEnvenenada&) {
      throw;
    } catch (...) {
      envenenada_ = true;
      throw;
    }
  }

 private:
  std::mutex m_;
  bool envenenada_ = false;
};

// The open inputs and outputs, each list behind its own lock, always taken inputs before
// outputs (the inputs' callbacks run on the service's threads). Built and used on the UI thread.
class PortasMidi {
 public:
  static constexpr const char* SEM_NOME = "MIDI";

  PortasMidi(Laco& laco, std::unique_ptr<ServicoMidi> servico);
  ~PortasMidi();
  PortasMidi(const PortasMidi&) = delete;
  PortasMidi& operator=(const PortasMidi&) = delete;

  // The inputs the system offers now, nameless ones as SEM_NOME. Throws ErroMidi when the
  // system's MIDI cannot be opened.
  std::vector<PortaMidi> portas();
  // Closes every port and opens every one that opens; answers the inputs opened. Throws
  // ErroMidi when the system's MIDI cannot be opened (what was open stays open), and
  // TravaEnvenenada for an unusable lock.
  std::vector<PortaMidi> abrir();
  // Sends to the first output of exactly that name; a name not open sends nothing.
  // Throws ErroMidi when the service refuses, TravaEnvenenada for an unusable lock.
  void enviar(std::string_view porta, std::span<const std::uint8_t> dados);

  // Every message of the open inputs but system messages (clock, sense, sysex), on the UI
  // thread, in the order they arrived.
  Inscricao aoReceber(std::function<void(const MensagemDaPorta&)> fn);

 private:
  struct Saida {
    std::string nome;
    std::unique_ptr<SaidaMidi> conexao;
  };
  Laco& laco_;
  std::unique_ptr<ServicoMidi> servico_;
  Evento<PortasMidi, MensagemDaPorta> recebeu_;
  Vida vida_;
  TravaMidi travaEntradas_;
  std::vector<std::unique_ptr<ConexaoMidi>> entradas_;
  TravaMidi travaSaidas_;
  std::vector<Saida> saidas_;
};

}  // namespace k7
