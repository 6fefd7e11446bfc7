#include "native/midi.h"

#include <RtMidi.h>

#include <chrono>
#include <exception>
#include <fstream>

#if defined(__linux__)
#include <alsa/asoundlib.h>
#endif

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
    // the system's MIDI cannot be opened, which the DJ is told.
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
  } catch (const RtMidiError& e) {
    throw ErroMidi(e.getMessage());
  }
  return nomes;
}

// ALSA names a port "client:port name C:P"; the client's sound card, when it has one, is the
// USB device, whose maker the kernel keeps beside it.
std::string fabricanteAlsa([[maybe_unused]] const std::string& nomeDaPorta) {
#if defined(__linux__)
  const auto espaco = nomeDaPorta.rfind(' ');
  const auto dois = nomeDaPorta.rfind(':');
  if (espaco == std::string::npos || dois == std::string::npos || dois < espaco) return {};
  int cliente = -1;
  try {
    cliente = std::stoi(nomeDaPorta.substr(espaco + 1, dois - espaco - 1));
  } catch (const std::exception&) {
    return {};
  }
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) < 0) return {};
  snd_seq_client_info_t* info = nullptr;
  snd_seq_client_info_malloc(&info);
  int placa = -1;
  if (info && snd_seq_get_any_client_info(seq, cliente, info) >= 0) placa = snd_seq_client_info_get_card(info);
  if (info) snd_seq_client_info_free(info);
  snd_seq_close(seq);
  if (placa < 0) return {};
  std::ifstream in("/sys/class/sound/card" + std::to_string(placa) + "/device/../manufacturer");
  std::string fabricante;
  std::getline(in, fabricante);
  return fabricante;
#else
  return {};
#endif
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

  std::string fabricante(unsigned indice) override {
    const auto nomes = listarPortas<RtMidiIn>();
    if (indice >= nomes.size() || !nomes[indice]) return {};
    return apiDoSistema() == RtMidi::LINUX_ALSA ? fabricanteAlsa(*nomes[indice]) : std::string();
  }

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
// The session's ports

PortasMidi::PortasMidi(Laco& laco, std::unique_ptr<ServicoMidi> servico)
    : laco_(laco), servico_(std::move(servico)) {}

PortasMidi::~PortasMidi() {
  vida_.encerrar();
  // Inputs first: their callbacks are the only thing running on another thread.
  entradas_.clear();
  saidas_.clear();
}

namespace {

// Only the system's failure to open its MIDI leaves as ErroMidi; a port that will not say its
// maker is just a port without one.
std::string fabricanteOuNada(ServicoMidi& s, unsigned i) {
  try {
    return s.fabricante(i);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::vector<PortaMidi> PortasMidi::portas() {
  std::vector<PortaMidi> r;
  const auto nomes = servico_->entradas();
  for (unsigned i = 0; i < nomes.size(); ++i) r.push_back({nomes[i].value_or(SEM_NOME), fabricanteOuNada(*servico_, i)});
  return r;
}

std::vector<PortaMidi> PortasMidi::abrir() {
  // Listed before any lock is taken: a system that cannot be opened is the DJ's to hear about
  // and to try again, not a broken state.
  const auto nomesDasEntradas = servico_->entradas();
  const auto nomesDasSaidas = servico_->saidas();
  return travaEntradas_.com([&] {
    entradas_.clear();
    std::vector<PortaMidi> abertas;
    for (unsigned i = 0; i < nomesDasEntradas.size(); ++i) {
      std::string nome = nomesDasEntradas[i].value_or(SEM_NOME);
      // The callback only stamps, copies and posts: it never takes a lock of ours.
      auto aoReceber = [&laco = laco_, sinal = vida_.sinal(), this, nome](std::span<const std::uint8_t> dados) {
        // System messages (clock, sense, sysex) mean nothing to the controller engine.
        if (dados.empty() || dados[0] >= 0xF0) return;
        const double agora =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        try {
          laco.post([this, sinal, m = MensagemDaPorta{nome, agora, {dados.begin(), dados.end()}}] {
            if (sinal) recebeu_.emit(m);
          });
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
      abertas.push_back({std::move(nome), fabricanteOuNada(*servico_, i)});
    }
    // Still holding the inputs: the order is always inputs, then outputs.
    travaSaidas_.com([&] {
      saidas_.clear();
      for (unsigned i = 0; i < nomesDasSaidas.size(); ++i) {
        std::unique_ptr<SaidaMidi> c;
        try {
          c = servico_->abrirSaida(i);
        } catch (const ErroMidi&) {
        }
        if (c) saidas_.push_back({nomesDasSaidas[i].value_or(SEM_NOME), std::move(c)});
      }
    });
    return abertas;
  });
}

void PortasMidi::enviar(std::string_view porta, std::span<const std::uint8_t> dados) {
  // The service's refusal is the caller's answer, not a broken state: it leaves the lock as a
  // text and is thrown outside.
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

Inscricao PortasMidi::aoReceber(std::function<void(const MensagemDaPorta&)> fn) {
  return recebeu_.on(std::move(fn));
}

}  // namespace k7
