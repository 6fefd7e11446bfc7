#pragma once
// The host bridge: how the rest of the program reaches the native commands and events.
// Exactly four command names exist; anything else is refused. Commands run one at a
// time, in call order, on the UI thread. Native events may be emitted from any thread
// (the MIDI callback thread) and are delivered on the UI thread in the order emitted.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/emissor.h"
#include "base/laco.h"

namespace k7 {

using Bytes = std::vector<std::uint8_t>;
using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

// One invocation: either named JSON arguments or a raw byte body with text headers.
struct Chamada {
  std::string comando;
  std::optional<nlohmann::json> argumentos;
  std::optional<Bytes> corpo;
  Cabecalhos cabecalhos;

  // Header value by case-insensitive name; nullptr when absent.
  const std::string* cabecalho(std::string_view nome) const;
  // A JSON argument that must be text: nullptr when the call has no such text argument.
  const std::string* textoArg(std::string_view nome) const;
};

// A command's answer: a JSON value, raw bytes, or an error text (the finished message the
// user may see).
class Resultado {
 public:
  static Resultado json(nlohmann::json v = nullptr) { return Resultado(std::move(v)); }
  static Resultado bytes(Bytes b) { return Resultado(std::move(b)); }
  static Resultado falha(std::string erro) { return Resultado(Erro{std::move(erro)}); }

  bool ok() const { return !std::holds_alternative<Erro>(v_); }
  bool ehBytes() const { return std::holds_alternative<Bytes>(v_); }
  const std::string& erro() const { return std::get<Erro>(v_).texto; }
  const nlohmann::json& valor() const { return std::get<nlohmann::json>(v_); }
  const Bytes& dados() const { return std::get<Bytes>(v_); }

 private:
  struct Erro {
    std::string texto;
  };
  explicit Resultado(nlohmann::json v) : v_(std::move(v)) {}
  explicit Resultado(Bytes b) : v_(std::move(b)) {}
  explicit Resultado(Erro e) : v_(std::move(e)) {}
  std::variant<nlohmann::json, Bytes, Erro> v_;
};

using ComandoNativo = std::function<Resultado(const Chamada&)>;

class Ponte {
 public:
  static constexpr std::array<std::string_view, 4> COMANDOS = {"midi_ligar", "midi_enviar", "pendrive_ler",
                                                               "pendrive_gravar"};

  explicit Ponte(Laco& laco) : laco_(laco) {}

  // Binds one of the four commands to its handler. Any other name is a programming error
  // (std::logic_error): the program's command set is closed.
  void registrar(std::string_view nome, ComandoNativo c);

  Resultado invoke(std::string_view comando, nlohmann::json argumentos = nlohmann::json::object());
  Resultado invoke(std::string_view comando, Bytes corpo, Cabecalhos cabecalhos);

  // Listens to a native event; the handler runs on the UI thread.
  Inscricao ouvir(std::string_view evento, std::function<void(const nlohmann::json&)> fn);
  // Emits a native event from any thread. A failure to deliver is the emitter's to ignore.
  void emitir(std::string evento, nlohmann::json payload);

 private:
  Resultado despachar(Chamada c);

  Laco& laco_;
  std::map<std::string, ComandoNativo, std::less<>> comandos_;
  Emissor eventos_;
  bool ocupada_ = false;
};

}  // namespace k7
