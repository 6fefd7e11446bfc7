/*
 * Ponte keeps handlers by command name and refuses at registration any name outside COMANDOS. Both
 * invoke forms pack a Chamada and go through despachar. It finds the handler, refuses a nested
 * call while ocupada_ is set, and turns a thrown std::exception into a failure.
 */
#include "native/ponte.h"

#include <algorithm>
#include <stdexcept>

#include "base/ascii.h"

namespace k7 {

const std::string* Chamada::cabecalho(std::string_view nome) const {
  // A linear scan, so when a header name repeats, the first match wins.
  for (const auto& [n, v] : cabecalhos)
    if (iguaisSemCaixa(n, nome)) return &v;
  return nullptr;
}

const std::string* Chamada::textoArg(std::string_view nome) const {
  // A byte-body call has no arguments at all. A non-object, or a value that is not text, also
  // gives nullptr instead of throwing.
  if (!argumentos || !argumentos->is_object()) return nullptr;
  auto it = argumentos->find(nome);
  if (it == argumentos->end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

void Ponte::registrar(std::string_view nome, ComandoNativo c) {
  if (std::find(COMANDOS.begin(), COMANDOS.end(), nome) == COMANDOS.end())
    throw std::logic_error("não é um comando do programa: " + std::string(nome));
  // Registering a name twice replaces the earlier handler.
  comandos_.insert_or_assign(std::string(nome), std::move(c));
}

Resultado Ponte::invoke(std::string_view comando, nlohmann::json argumentos) {
  Chamada c;
  c.comando = comando;
  c.argumentos = std::move(argumentos);
  return despachar(std::move(c));
}

Resultado Ponte::invoke(std::string_view comando, Bytes corpo, Cabecalhos cabecalhos) {
  Chamada c;
  c.comando = comando;
  c.corpo = std::move(corpo);
  c.cabecalhos = std::move(cabecalhos);
  return despachar(std::move(c));
}

Resultado Ponte::despachar(Chamada c) {
  auto it = comandos_.find(c.comando);
  if (it == comandos_.end()) return Resultado::falha("comando desconhecido: " + c.comando);
  // Commands are synchronous on the UI thread, so a second call can only arrive from inside
  // a running command; refusing it keeps "one at a time" true.
  if (ocupada_) return Resultado::falha("outro comando ainda está em andamento");
  ocupada_ = true;
  // Clears ocupada_ on every exit, including exceptions that are not std::exception and so escape
  // the catch below.
  struct Livre {
    bool& b;
    ~Livre() { b = false; }
  } livre{ocupada_};
  try {
    return it->second(c);
  } catch (const std::exception& e) {
    return Resultado::falha(e.what());
  }
}

Inscricao Ponte::ouvir(std::string_view evento, std::function<void(const nlohmann::json&)> fn) {
  return eventos_.on<nlohmann::json>(evento, std::move(fn));
}

void Ponte::emitir(std::string evento, nlohmann::json payload) {
  // The task carries its own copies of evento and payload but captures this, so the Ponte must
  // outlive the events still queued.
  laco_.post([this, evento = std::move(evento), payload = std::move(payload)] { eventos_.emit(evento, payload); });
}

}  // namespace k7
