#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one background thread, one connection at a
// time, every answer with Connection: close. It serves what the test puts in its table and
// 404 otherwise, and records every request it receives. It listens only on the loopback
// address, on a port the system picks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace k7::teste {

struct RespostaDeTeste {
  int status = 200;
  std::string corpo{};
  std::string tipo = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> cabecalhos{};  // extra headers, e.g. Location
};

struct PedidoRecebido {
  std::string metodo;
  std::string caminho;  // the request target as sent, query included
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo;
  // Value of a header (name compared without case), or "" when absent.
  std::string cabecalho(std::string_view nome) const;
};

class ServidorHttp {
 public:
  ServidorHttp();   // listening once constructed
  ~ServidorHttp();  // stops the thread and closes the socket
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::uint16_t porta() const { return porta_; }
  // "http://127.0.0.1:<porta>" + caminho.
  std::string url(std::string_view caminho) const;

  void definir(const std::string& caminho, RespostaDeTeste resposta);
  // Answers every request for `caminho` by calling `f` on the server's thread (a different
  // answer each time, or one that depends on the request); wins over `definir`.
  using Atendente = std::function<RespostaDeTeste(const PedidoRecebido&)>;
  void definirAtendente(const std::string& caminho, Atendente f);
  void remover(const std::string& caminho);
  std::vector<PedidoRecebido> pedidos() const;
  std::vector<std::string> caminhos() const;

  // A loopback port that nothing listens on (bound and released just now).
  static std::uint16_t portaFechada();

 private:
  void laco();
  void atender(std::intptr_t conexao);

  std::intptr_t socket_ = -1;
  std::uint16_t porta_ = 0;
  std::atomic<bool> parar_{false};
  mutable std::mutex mutex_;
  std::map<std::string, RespostaDeTeste> rotas_;
  std::map<std::string, Atendente> atendentes_;
  std::vector<PedidoRecebido> pedidos_;
  std::thread thread_;
};

}  // namespace k7::teste
