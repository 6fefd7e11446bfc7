#pragma once
// The MIDI bridge: the operating system's MIDI ports behind the commands "midi_ligar" and
// "midi_enviar" and the event "midi". The ports themselves come from a ServicoMidi, RtMidi
// (ALSA on Linux, Windows multimedia MIDI on Windows) in the program and a fake in tests.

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

#include "native/ponte.h"

namespace k7 {

// A failure the MIDI service reports in its own words (a refused send, for instance).
class ErroMidi : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  // cannot be read. A service that cannot be reached at all offers none.
  virtual std::vector<std::optional<std::string>> entradas() = 0;
  virtual std::vector<std::optional<std::string>> saidas() = 0;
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

// The native MIDI state: the open inputs and outputs, each list behind its own lock, always
// taken inputs before outputs.
class Midi {
 public:
  static constexpr const char* SEM_NOME = "MIDI";

  // Delivers one message from an input port; called on the service's thread.
  using Emitir = std::function<void(const std::string& porta, std::span<const std::uint8_t> dados)>;

  Midi(std::unique_ptr<ServicoMidi> servico, Emitir emitir);
  ~Midi();

  // Closes every port and reopens all of them; answers the names of the inputs opened.
  // Throws TravaEnvenenada when a lock is unusable.
  std::vector<std::string> ligar();
  // Sends to the first output of exactly that name; a name not open sends nothing.
  // Throws ErroMidi when the service refuses, TravaEnvenenada for an unusable lock.
  void enviar(std::string_view porta, std::span<const std::uint8_t> dados);

  // Binds "midi_ligar" and "midi_enviar" to this state.
  void registrar(Ponte& ponte);

 private:
  struct Saida {
    std::string nome;
    std::unique_ptr<SaidaMidi> conexao;
  };
  std::unique_ptr<ServicoMidi> servico_;
  Emitir emitir_;
  TravaMidi travaEntradas_;
  std::vector<std::unique_ptr<ConexaoMidi>> entradas_;
  TravaMidi travaSaidas_;
  std::vector<Saida> saidas_;
};

// The bridge's state with its "midi" events going out through the host bridge.
std::unique_ptr<Midi> criarMidi(Ponte& ponte, std::unique_ptr<ServicoMidi> servico);

struct EnvioMidi {
  std::string porta;
  Bytes dados;
};

// Reads {porta: text, dados: list of integers 0..255}; an error text when malformed.
std::variant<EnvioMidi, std::string> lerEnvioMidi(const Chamada& c);

}  // namespace k7
