#include "native/midi.h"

namespace k7 {

std::variant<EnvioMidi, std::string> lerEnvioMidi(const Chamada& c) {
  const std::string* porta = c.textoArg("porta");
  if (!porta) return std::string("argumento `porta` ausente ou inválido no comando midi_enviar");
  const auto& args = *c.argumentos;
  auto it = args.find("dados");
  if (it == args.end() || !it->is_array())
    return std::string("argumento `dados` ausente ou inválido no comando midi_enviar");
  EnvioMidi e{*porta, {}};
  e.dados.reserve(it->size());
  for (const auto& v : *it) {
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255)
      return std::string("argumento `dados` inválido no comando midi_enviar: cada byte vai de 0 a 255");
    e.dados.push_back(static_cast<std::uint8_t>(v.get<int>()));
  }
  return e;
}

void registrarMidiSemPortas(Ponte& ponte) {
  ponte.registrar("midi_ligar", [](const Chamada&) { return Resultado::json(nlohmann::json::array()); });
  ponte.registrar("midi_enviar", [](const Chamada& c) {
    auto e = lerEnvioMidi(c);
    if (auto* erro = std::get_if<std::string>(&e)) return Resultado::falha(*erro);
    return Resultado::json();
  });
}

}  // namespace k7
