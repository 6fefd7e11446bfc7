#pragma once
// A MIDI service with ports the test sets up: it records what is opened and sent, and
// delivers messages "played" on an input port to every connection open on it, on the
// calling thread (a test's thread stands in for the service's own).

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/midi.h"

namespace k7::teste {

class ServicoMidiFalso final : public ServicoMidi {
 public:
  struct Porta {
    std::optional<std::string> nome;  // empty: the name cannot be read
    bool abre = true;                 // false: held by another program
    std::string fabricante = {};
  };
  struct Enviado {
    unsigned saida;
    std::vector<std::uint8_t> dados;
  };

  std::vector<Porta> portasEntrada;
  std::vector<Porta> portasSaida;
  std::string recusa;                  // not empty: every send fails with this text
  std::string falhaDoSistema;          // not empty: the system's MIDI cannot be opened, for this reason
  std::function<void()> aoAbrirSaida;  // runs (and may throw) when an output is opened
  std::vector<Enviado> enviados;

  std::vector<std::optional<std::string>> entradas() override {
    if (!falhaDoSistema.empty()) throw ErroMidi(falhaDoSistema);
    return nomes(portasEntrada);
  }
  std::vector<std::optional<std::string>> saidas() override {
    if (!falhaDoSistema.empty()) throw ErroMidi(falhaDoSistema);
    return nomes(portasSaida);
  }
  std::string fabricante(unsigned i) override { return i < portasEntrada.size() ? portasEntrada[i].fabricante : ""; }

  std::unique_ptr<ConexaoMidi> abrirEntrada(unsigned i, AoReceber aoReceber) override {
    if (i >= portasEntrada.size() || !portasEntrada[i].abre) return nullptr;
    auto c = std::make_unique<Entrada>(*this, i, std::move(aoReceber));
    std::lock_guard l(m_);
    abertas_.push_back(c.get());
    return c;
  }
  std::unique_ptr<SaidaMidi> abrirSaida(unsigned i) override {
    if (aoAbrirSaida) aoAbrirSaida();
    if (i >= portasSaida.size() || !portasSaida[i].abre) return nullptr;
    ++saidasAbertas_;
    return std::make_unique<Saida>(*this, i);
  }

  // A message arriving on input port i.
  void tocar(unsigned i, std::vector<std::uint8_t> dados) {
    std::lock_guard l(m_);
    for (Entrada* e : abertas_)
      if (e->indice == i) e->aoReceber(dados);
  }
  int entradasAbertas() {
    std::lock_guard l(m_);
    return static_cast<int>(abertas_.size());
  }
  int saidasAbertas() const { return saidasAbertas_; }

 private:
  struct Entrada final : ConexaoMidi {
    Entrada(ServicoMidiFalso& s, unsigned i, AoReceber f) : servico(s), indice(i), aoReceber(std::move(f)) {}
    ~Entrada() override {
      std::lock_guard l(servico.m_);
      std::erase(servico.abertas_, this);
    }
    ServicoMidiFalso& servico;
    unsigned indice;
    AoReceber aoReceber;
  };
  struct Saida final : SaidaMidi {
    Saida(ServicoMidiFalso& s, unsigned i) : servico(s), indice(i) {}
    ~Saida() override { --servico.saidasAbertas_; }
    void enviar(std::span<const std::uint8_t> dados) override {
      if (!servico.recusa.empty()) throw ErroMidi(servico.recusa);
      servico.enviados.push_back({indice, {dados.begin(), dados.end()}});
    }
    ServicoMidiFalso& servico;
    unsigned indice;
  };

  static std::vector<std::optional<std::string>> nomes(const std::vector<Porta>& ps) {
    std::vector<std::optional<std::string>> v;
    for (const auto& p : ps) v.push_back(p.nome);
    return v;
  }

  std::mutex m_;
  std::vector<Entrada*> abertas_;
  int saidasAbertas_ = 0;
};

}  // namespace k7::teste
