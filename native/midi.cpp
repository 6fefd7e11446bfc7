#include "native/midi.h"

#include <RtMidi.h>

#include <exception>

namespace k7 {

// ---------------------------------------------------------------------------------------------
// RtMidi

namespace {

constexpr const char* CLIENTE = "K7 DJ";

RtMidi::Api apiDoSistema() {
#if defined(_WIN32)
  return RtMidi::WINDOWS_MM;
#elif defined(__APPLE__)
  return RtMidi::MACOSX_CORE;
#else
  return RtMidi::LINUX_ALSA;
#endif
}

// RtMidi reports through a callback once one is set (instead of throwing and printing), so
// each object gets a sink that keeps the last text for the call that caused it.
struct ErroRt {
  bool houve = false;
  std::string texto;
  static void anotar(RtMidiError::Type, const std::string& texto, void* dono) {
    auto* e = static_cast<ErroRt*>(dono);
    e->houve = true;
    e->texto = texto;
  }
  static void ignorar(RtMidiError::Type, const std::string&, void*) {}
};

template <class Rt>
std::vector<std::optional<std::string>> listarPortas() {
  std::vector<std::optional<std::string>> nomes;
  try {
    // Without a sequencer (no ALSA /dev/snd/seq, no Windows MIDI) the constructor throws:
    // that is a machine with no ports.
    Rt rt(apiDoSistema(), CLIENTE);
    ErroRt erro;
    rt.setErrorCallback(&ErroRt::anotar, &erro);
    const unsigned n = rt.getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      erro.houve = false;
      std::string nome = rt.getPortName(i);
      if (erro.houve || nome.empty())
        nomes.emplace_back();
      else
        nomes.emplace_back(std::move(nome));
    }
  } catch (const RtMidiError&) {
    return {};
  }
  return nomes;
}

class EntradaRt final : public ConexaoMidi {
 public:
  explicit EntradaRt(ServicoMidi::AoReceber aoReceber) : aoReceber_(std::move(aoReceber)) {}
  ~EntradaRt() override {
    // Closing joins RtMidi's thread, so no callback can still be running once this returns.
    rt_.reset();
  }

  bool abrir(unsigned indice) {
    rt_ = std::make_unique<RtMidiIn>(apiDoSistema(), CLIENTE);
    rt_->setErrorCallback(&ErroRt::anotar, &erro_);
    rt_->setCallback(&EntradaRt::chegou, this);
    rt_->openPort(indice, "K7 DJ entrada");
    if (erro_.houve || !rt_->isPortOpen()) return false;
    // Later complaints come from RtMidi's thread (a full queue): nothing to do with them.
    rt_->setErrorCallback(&ErroRt::ignorar, nullptr);
    return true;
  }

 private:
  static void chegou(double, std::vector<unsigned char>* msg, void* dono) {
    if (!msg) return;
    static_cast<EntradaRt*>(dono)->aoReceber_(std::span<const std::uint8_t>(msg->data(), msg->size()));
  }

  ServicoMidi::AoReceber aoReceber_;
  ErroRt erro_;
  std::unique_ptr<RtMidiIn> rt_;
};

class SaidaRt final : public SaidaMidi {
 public:
  bool abrir(unsigned indice) {
    rt_ = std::make_unique<RtMidiOut>(apiDoSistema(), CLIENTE);
    rt_->setErrorCallback(&ErroRt::anotar, &erro_);
    rt_->openPort(indice, "K7 DJ saída");
    return !erro_.houve && rt_->isPortOpen();
  }

  void enviar(std::span<const std::uint8_t> dados) override {
    erro_.houve = false;
    try {
      rt_->sendMessage(dados.data(), dados.size());
    } catch (const RtMidiError& e) {
      throw ErroMidi(e.getMessage());
    }
    if (erro_.houve) throw ErroMidi(erro_.texto);
  }

 private:
  ErroRt erro_;
  std::unique_ptr<RtMidiOut> rt_;
};

class ServicoRtMidi final : public ServicoMidi {
 public:
  std::vector<std::optional<std::string>> entradas() override { return listarPortas<RtMidiIn>(); }
  std::vector<std::optional<std::string>> saidas() override { return listarPortas<RtMidiOut>(); }

  std::unique_ptr<ConexaoMidi> abrirEntrada(unsigned indice, AoReceber aoReceber) override {
    try {
      auto c = std::make_unique<EntradaRt>(std::move(aoReceber));
      if (c->abrir(indice)) return c;
    } catch (const RtMidiError&) {
    }
    return nullptr;
  }

  std::unique_ptr<SaidaMidi> abrirSaida(unsigned indice) override {
    try {
      auto c = std::make_unique<SaidaRt>();
      if (c->abrir(indice)) return c;
    } catch (const RtMidiError&) {
    }
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<ServicoMidi> servicoMidiDoSistema() {
  return std::make_unique<ServicoRtMidi>();
}

// ---------------------------------------------------------------------------------------------
// The bridge's state

Midi::Midi(std::unique_ptr<ServicoMidi> servico, Emitir emitir)
    : servico_(std::move(servico)), emitir_(std::move(emitir)) {}

Midi::~Midi() {
  // Inputs first: their callbacks are the only thing running on another thread.
  entradas_.clear();
  saidas_.clear();
}

namespace {

// A listing the service could not make is a machine without those ports; any other failure
// is left to poison the lock.
std::vector<std::optional<std::string>> listar(ServicoMidi& s, bool entradas) {
  try {
    return entradas ? s.entradas() : s.saidas();
  } catch (const ErroMidi&) {
    return {};
  }
}

}  // namespace

std::vector<std::string> Midi::ligar() {
  return travaEntradas_.com([&] {
    entradas_.clear();
    std::vector<std::string> abertas;
    const auto nomes = listar(*servico_, true);
    for (unsigned i = 0; i < nomes.size(); ++i) {
      std::string nome = nomes[i].value_or(SEM_NOME);
      // The callback only reads its own name and emits: it never takes a lock.
      auto aoReceber = [emitir = emitir_, nome](std::span<const std::uint8_t> dados) {
        // System messages (clock, sense, sysex) mean nothing to the controller engine.
        if (dados.empty() || dados[0] >= 0xF0) return;
        try {
          emitir(nome, dados);
        } catch (...) {
        }
      };
      std::unique_ptr<ConexaoMidi> c;
      try {
        c = servico_->abrirEntrada(i, std::move(aoReceber));
      } catch (const ErroMidi&) {
      }
      if (!c) continue;
      entradas_.push_back(std::move(c));
      abertas.push_back(std::move(nome));
    }
    // Still holding the inputs: the order is always inputs, then outputs.
    travaSaidas_.com([&] {
      saidas_.clear();
      const auto nomes = listar(*servico_, false);
      for (unsigned i = 0; i < nomes.size(); ++i) {
        std::unique_ptr<SaidaMidi> c;
        try {
          c = servico_->abrirSaida(i);
        } catch (const ErroMidi&) {
        }
        if (c) saidas_.push_back({nomes[i].value_or(SEM_NOME), std::move(c)});
      }
    });
    return abertas;
  });
}

void Midi::enviar(std::string_view porta, std::span<const std::uint8_t> dados) {
  // The service's refusal is the command's answer, not a broken state: it leaves the lock
  // as a text and is thrown outside.
  const auto recusa = travaSaidas_.com([&]() -> std::optional<std::string> {
    for (auto& s : saidas_) {
      if (s.nome != porta) continue;
      try {
        s.conexao->enviar(dados);
      } catch (const ErroMidi& e) {
        return std::string(e.what());
      }
      break;
    }
    return std::nullopt;
  });
  if (recusa) throw ErroMidi(*recusa);
}

void Midi::registrar(Ponte& ponte) {
  ponte.registrar("midi_ligar", [this](const Chamada&) { return Resultado::json(ligar()); });
  ponte.registrar("midi_enviar", [this](const Chamada& c) {
    auto e = lerEnvioMidi(c);
    if (auto* erro = std::get_if<std::string>(&e)) return Resultado::falha(*erro);
    const auto& envio = std::get<EnvioMidi>(e);
    enviar(envio.porta, envio.dados);
    return Resultado::json();
  });
}

std::unique_ptr<Midi> criarMidi(Ponte& ponte, std::unique_ptr<ServicoMidi> servico) {
  auto midi = std::make_unique<Midi>(std::move(servico), [&ponte](const std::string& porta, auto dados) {
    ponte.emitir("midi", nlohmann::json{{"porta", porta}, {"dados", std::vector<int>(dados.begin(), dados.end())}});
  });
  midi->registrar(ponte);
  return midi;
}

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

}  // namespace k7
