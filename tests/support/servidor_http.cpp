/*
 * Runs a loopback HTTP server for tests. The constructor opens a listening socket on a port the
 * system picks and starts a thread running laco. laco polls the listener in short slices, accepts
 * one connection at a time, passes it to atender and then closes it. atender reads until the
 * headers and Content-Length bytes have arrived, parses the request, records it, and answers from
 * a handler, a fixed route or a 404. Tests set routes and read requests from their own thread, so
 * rotas_, atendentes_ and pedidos_ are only touched under mutex_.
 */
#include "support/servidor_http.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
#include <ws2tcpip.h>
#pragma comment(lib, "ws2_32.lib")
using Soquete = SOCKET;
using TamanhoEndereco = int;
// Each branch defines the same small set of names (handle type, invalid value, close, poll, full
// shutdown, send flag), so the code below does not depend on the platform.
constexpr Soquete SOQUETE_INVALIDO = INVALID_SOCKET;
inline void fechar(Soquete s) {
  closesocket(s);
}
inline int aguardar(WSAPOLLFD* p, unsigned long n, int ms) {
  return WSAPoll(p, n, ms);
}
using Aguardo = WSAPOLLFD;
constexpr int DESLIGAR_TUDO = SD_BOTH;
constexpr int SEM_SINAL = 0;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using Soquete = int;
using TamanhoEndereco = socklen_t;
constexpr Soquete SOQUETE_INVALIDO = -1;
inline void fechar(Soquete s) {
  ::close(s);
}
inline int aguardar(pollfd* p, nfds_t n, int ms) {
  return ::poll(p, n, ms);
}
using Aguardo = pollfd;
constexpr int DESLIGAR_TUDO = SHUT_RDWR;
#ifdef MSG_NOSIGNAL
constexpr int SEM_SINAL = MSG_NOSIGNAL;  // a client that hung up must not kill the test with SIGPIPE
#else
constexpr int SEM_SINAL = 0;
#endif
#endif

namespace k7::teste {
namespace {

// Bounds on every loop, so a confused client cannot hold a test forever.
constexpr int ESPERA_MS = 50;
// PRAZO_PEDIDO is one deadline for a whole request, not for each read.
constexpr auto PRAZO_PEDIDO = std::chrono::seconds(5);
// 4 << 20 is 4 MiB. It caps both a declared Content-Length and the bytes buffered while reading.
constexpr std::size_t MAXIMO_PEDIDO = 4 << 20;

#ifdef _WIN32
// A function-local static: WSAStartup runs once, on the first iniciarRede call, and WSACleanup
// runs at program exit.
struct Winsock {
  Winsock() {
    WSADATA d;
    if (WSAStartup(MAKEWORD(2, 2), &d) != 0) throw std::runtime_error("WSAStartup falhou");
  }
  ~Winsock() { WSACleanup(); }
};
void iniciarRede() {
  static Winsock w;
}
#else
void iniciarRede() {}
#endif

// Port 0 lets the system choose a free port, which portaDe reads back. The socket is closed before
// throwing, so a failed bind or listen does not leak the handle.
Soquete abrirEscuta(std::uint16_t porta) {
  iniciarRede();
  Soquete s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == SOQUETE_INVALIDO) throw std::runtime_error("servidor de teste: socket() falhou");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(porta);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
    fechar(s);
    throw std::runtime_error("servidor de teste: não consegui escutar em 127.0.0.1");
  }
  return s;
}

std::uint16_t portaDe(Soquete s) {
  sockaddr_in a{};
  TamanhoEndereco n = sizeof a;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    throw std::runtime_error("servidor de teste: getsockname() falhou");
  }
  return ntohs(a.sin_port);
}

// Waits for the socket to become readable; false on timeout or when the server is stopping.
bool esperarLeitura(Soquete s, const std::atomic<bool>& parar, std::chrono::steady_clock::time_point prazo) {
  // Waits in ESPERA_MS slices, so a stop is noticed within about 50 ms even when prazo is seconds
  // away. A poll error is reported like a timeout.
  while (!parar && std::chrono::steady_clock::now() < prazo) {
    Aguardo p{};
    p.fd = s;
    p.events = POLLIN;
    const int r = aguardar(&p, 1, ESPERA_MS);
    if (r > 0) return true;
    if (r < 0) return false;
  }
  return false;
}

std::string minusculas(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

// Also strips a trailing '\r', so a header line cut at "\n" still yields a clean value.
std::string_view aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Any code not listed gets the reason "Status", which keeps the status line well-formed.
const char* frase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Sends at most 1 MiB per call, so the length fits the int cast. If send returns 0 or an error,
// the rest is silently dropped.
void enviarTudo(Soquete s, const std::string& dados) {
  std::size_t enviado = 0;
  while (enviado < dados.size()) {
    const auto n = ::send(s, dados.data() + enviado,
                          static_cast<int>(std::min<std::size_t>(dados.size() - enviado, 1 << 20)), SEM_SINAL);
    if (n <= 0) return;  // the client went away; nothing to tell it
    enviado += static_cast<std::size_t>(n);
  }
}

}  // namespace

// Linear scan where the first match wins for a repeated header. A header that is present but empty
// also returns "", the same as an absent one.
std::string PedidoRecebido::cabecalho(std::string_view nome) const {
  const std::string alvo = minusculas(nome);
  for (const auto& [k, v] : cabecalhos) {
    if (minusculas(k) == alvo) return v;
  }
  return {};
}

// The thread starts last, so laco already sees socket_ and porta_ set. std::intptr_t can hold both
// a POSIX int and a Windows SOCKET.
ServidorHttp::ServidorHttp() {
  const Soquete s = abrirEscuta(0);
  socket_ = static_cast<std::intptr_t>(s);
  porta_ = portaDe(s);
  thread_ = std::thread([this] { laco(); });
}

// The order matters. The flag is set first, and the thread is joined before the listener is
// closed, so laco never polls a closed handle.
ServidorHttp::~ServidorHttp() {
  parar_ = true;
  // Wakes a blocked accept at once; the poll timeout bounds the wait even where it does not.
  ::shutdown(static_cast<Soquete>(socket_), DESLIGAR_TUDO);
  if (thread_.joinable()) thread_.join();
  fechar(static_cast<Soquete>(socket_));
}

std::string ServidorHttp::url(std::string_view caminho) const {
  return "http://127.0.0.1:" + std::to_string(porta_) + std::string(caminho);
}

void ServidorHttp::definir(const std::string& caminho, RespostaDeTeste resposta) {
  std::lock_guard trava(mutex_);
  // Replaces any earlier response for the same path.
  rotas_[caminho] = std::move(resposta);
}

void ServidorHttp::definirAtendente(const std::string& caminho, Atendente f) {
  std::lock_guard trava(mutex_);
  atendentes_[caminho] = std::move(f);
}

void ServidorHttp::remover(const std::string& caminho) {
  std::lock_guard trava(mutex_);
  rotas_.erase(caminho);
  atendentes_.erase(caminho);
}

// Returns a copy, so the caller can inspect it while the server thread keeps appending.
std::vector<PedidoRecebido> ServidorHttp::pedidos() const {
  std::lock_guard trava(mutex_);
  return pedidos_;
}

std::vector<std::string> ServidorHttp::caminhos() const {
  std::lock_guard trava(mutex_);
  std::vector<std::string> r;
  for (const auto& p : pedidos_) r.push_back(p.caminho);
  return r;
}

// The port is free only at the moment it is closed. Nothing reserves it afterwards.
std::uint16_t ServidorHttp::portaFechada() {
  const Soquete s = abrirEscuta(0);
  const std::uint16_t p = portaDe(s);
  fechar(s);
  return p;
}

// Connections are served one after another, so a slow Atendente delays the next client. A failed
// accept just goes back to polling.
void ServidorHttp::laco() {
  const Soquete escuta = static_cast<Soquete>(socket_);
  while (!parar_) {
    if (!esperarLeitura(escuta, parar_, std::chrono::steady_clock::now() + std::chrono::milliseconds(ESPERA_MS))) {
      continue;
    }
    const Soquete c = ::accept(escuta, nullptr, nullptr);
    if (c == SOQUETE_INVALIDO) continue;
    atender(static_cast<std::intptr_t>(c));
    fechar(c);
  }
}

void ServidorHttp::atender(std::intptr_t conexao) {
  const Soquete c = static_cast<Soquete>(conexao);
  const auto prazo = std::chrono::steady_clock::now() + PRAZO_PEDIDO;
  std::string dados;
  std::size_t fimCabecalho = std::string::npos;
  std::size_t tamanhoCorpo = 0;
  char buf[16384];
  while (true) {
    if (fimCabecalho == std::string::npos) {
      // The headers are searched for and parsed only once. Until the blank line arrives, the whole
      // buffer is searched again after each read.
      fimCabecalho = dados.find("\r\n\r\n");
      if (fimCabecalho != std::string::npos) {
        const std::string cab = minusculas(dados.substr(0, fimCabecalho));
        // The search runs on a lowercased copy, so the name matches in any case. i + 17 skips the
        // 17 characters of "\r\ncontent-length:". from_chars stops at the first non-digit, so for
        // "Content-Length: 12\r\nHost: x" it gives 12. A bad or oversized length closes the
        // connection without a reply.
        if (auto i = cab.find("\r\ncontent-length:"); i != std::string::npos) {
          std::string_view v = aparar(std::string_view(cab).substr(i + 17));
          if (std::from_chars(v.data(), v.data() + v.size(), tamanhoCorpo).ec != std::errc{}) return;
          if (tamanhoCorpo > MAXIMO_PEDIDO) return;
        }
        // Clients that send this header wait for the interim 100 before sending the body.
        if (cab.find("\r\nexpect: 100-continue") != std::string::npos) {
          enviarTudo(c, "HTTP/1.1 100 Continue\r\n\r\n");
        }
      }
    }
    // The request is complete once the header, the 4-byte separator and the body are all buffered.
    // With the blank line at offset 100 and length 10, 114 bytes are needed. Any extra bytes are
    // ignored.
    if (fimCabecalho != std::string::npos && dados.size() >= fimCabecalho + 4 + tamanhoCorpo) break;
    // A buffer over the cap, the shared deadline expiring, or a stop all close the connection
    // without an answer.
    if (dados.size() > MAXIMO_PEDIDO || !esperarLeitura(c, parar_, prazo)) return;
    const auto n = ::recv(c, buf, sizeof buf, 0);
    // 0 means the client closed the connection before the request was complete.
    if (n <= 0) return;
    dados.append(buf, static_cast<std::size_t>(n));
  }

  PedidoRecebido pedido;
  std::string_view cab(dados.data(), fimCabecalho);
  // The request line is split at its first two spaces. "GET /x?y=1 HTTP/1.1" gives GET and
  // "/x?y=1". A line without a second space is dropped.
  const auto fimLinha = cab.find("\r\n");
  const std::string_view primeira = cab.substr(0, fimLinha);
  const auto e1 = primeira.find(' ');
  const auto e2 = primeira.find(' ', e1 + 1);
  if (e1 == std::string_view::npos || e2 == std::string_view::npos) return;
  pedido.metodo = std::string(primeira.substr(0, e1));
  pedido.caminho = std::string(primeira.substr(e1 + 1, e2 - e1 - 1));
  std::string_view resto = fimLinha == std::string_view::npos ? std::string_view{} : cab.substr(fimLinha + 2);
  // Header order and duplicates are kept. Lines without a colon are skipped.
  while (!resto.empty()) {
    const auto f = resto.find("\r\n");
    const std::string_view linha = resto.substr(0, f);
    if (const auto d = linha.find(':'); d != std::string_view::npos) {
      pedido.cabecalhos.emplace_back(std::string(aparar(linha.substr(0, d))), std::string(aparar(linha.substr(d + 1))));
    }
    if (f == std::string_view::npos) break;
    resto.remove_prefix(f + 2);
  }
  // Without Content-Length, tamanhoCorpo stays 0 and the body is empty.
  pedido.corpo = dados.substr(fimCabecalho + 4, tamanhoCorpo);

  RespostaDeTeste r;
  Atendente atendente;
  {
    std::lock_guard trava(mutex_);
    // The request is recorded before the answer is chosen, so requests that get a 404 also appear
    // in pedidos().
    pedidos_.push_back(pedido);
    if (auto a = atendentes_.find(pedido.caminho); a != atendentes_.end()) {
      atendente = a->second;  // called below, outside the lock, so it may look at pedidos()
    } else if (auto i = rotas_.find(pedido.caminho); i != rotas_.end()) {
      r = i->second;
    } else {
      r.status = 404;
      r.corpo = "não encontrado";
      r.tipo = "text/plain; charset=utf-8";
    }
  }
  if (atendente) r = atendente(pedido);
  // Content-Length is the body size even for HEAD, where the body is not sent. Extra headers come
  // after the fixed ones, so a repeated Content-Type appears twice.
  std::string saida = "HTTP/1.1 " + std::to_string(r.status) + " " + frase(r.status) + "\r\n";
  saida += "Content-Type: " + r.tipo + "\r\n";
  saida += "Content-Length: " + std::to_string(r.corpo.size()) + "\r\n";
  saida += "Connection: close\r\n";
  for (const auto& [k, v] : r.cabecalhos) saida += k + ": " + v + "\r\n";
  saida += "\r\n";
  if (pedido.metodo != "HEAD") saida += r.corpo;
  enviarTudo(c, saida);
}

}  // namespace k7::teste
