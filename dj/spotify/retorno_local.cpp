#include "dj/spotify/retorno_local.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "dj/spotify/spotify.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace k7 {
namespace {

#ifndef _WIN32
void fecharFd(std::intptr_t& fd) {
  if (fd >= 0) ::close(static_cast<int>(fd));
  // Reset to -1 so a later call, such as the destructor's after esperar, closes nothing a second
  // time.
  fd = -1;
}

void enviarTudo(int fd, std::string_view s) {
  while (!s.empty()) {
    // MSG_NOSIGNAL turns a browser that already closed into a failed send rather than SIGPIPE; a
    // partial send drops what went out and sends the rest.
    const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

void responder(int fd, int status, const char* motivo, const std::string& texto) {
  const std::string corpo = "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>K7 DJ</title></head>"
                            "<body style=\"font-family:sans-serif;background:#0a0b0d;color:#d7dce3;padding:3em\"><p>" +
                            texto + "</p></body></html>";
  enviarTudo(fd, "HTTP/1.1 " + std::to_string(status) + " " + motivo +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                     "Content-Length: " +
                     std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
}

// The request's head, read with a short time limit of its own: a client that connects and
// sends nothing does not hold the listener.
std::optional<std::string> lerCabeca(int fd) {
  std::string s;
  char buf[2048];
  // One deadline for the whole head, not for each read.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.find("\r\n\r\n") == std::string::npos) {
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    // Checked before each read, so a head can grow to at most 16384 plus one buffer (2048) before
    // it is dropped.
    if (falta.count() <= 0 || s.size() > 16384) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(falta.count())) <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}
#endif

}  // namespace

RetornoLocal::RetornoLocal(std::chrono::milliseconds prazo) : fim_(std::chrono::steady_clock::now() + prazo) {
#ifdef _WIN32
  throw ErroSpotify("O login do Spotify por este computador ainda não funciona no Windows.");
#else
  // SOCK_CLOEXEC keeps the socket out of processes started later from this one.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ErroSpotify("Não consegui abrir a porta de retorno do login do Spotify.");
  socket_ = fd;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port; getsockname reads back which one it chose.
  a.sin_port = 0;
  socklen_t tam = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &tam) != 0 || ::pipe2(sinal_, O_CLOEXEC) != 0) {
    // The constructor throws, so the destructor will not run; the socket is closed here instead.
    fecharFd(socket_);
    throw ErroSpotify("Não consegui abrir a porta de retorno do login do Spotify.");
  }
  porta_ = ntohs(a.sin_port);
#endif
}

RetornoLocal::~RetornoLocal() {
#ifndef _WIN32
  fecharFd(socket_);
  for (int& f : sinal_)
    if (f >= 0) ::close(f), f = -1;
#endif
}

std::string RetornoLocal::endereco() const {
  return "http://127.0.0.1:" + std::to_string(porta_) + CAMINHO;
}

void RetornoLocal::fechar() {
#ifndef _WIN32
  if (sinal_[1] >= 0) {
    // One byte is enough to make poll report POLLIN on sinal_[0]; it is never read, so a fechar()
    // before esperar ends the wait at its first poll.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(sinal_[1], &c, 1);
  }
#endif
}

std::optional<std::string> RetornoLocal::esperar(const std::function<std::string(const std::string& endereco)>& tratar) {
#ifdef _WIN32
  (void)tratar;
  return std::nullopt;
#else
  std::optional<std::string> resultado;
  while (socket_ >= 0) {
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fim_ - std::chrono::steady_clock::now());
    if (falta.count() <= 0) break;
    pollfd p[2] = {{static_cast<int>(socket_), POLLIN, 0}, {sinal_[0], POLLIN, 0}};
    // Capped at 60 s per poll; each round recomputes what is left until fim_.
    const int r = ::poll(p, 2, static_cast<int>(std::min<long long>(falta.count(), 60000)));
    if (r < 0 && errno == EINTR) continue;
    // The pipe is checked before accepting, so fechar() wins even with a connection pending.
    if (r < 0 || (p[1].revents & POLLIN)) break;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_in de{};
    socklen_t tam = sizeof de;
    const int c = ::accept4(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&de), &tam, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::intptr_t conexao = c;
    // Bound to the loopback address, so only this machine reaches it; checked all the same.
    if (de.sin_family != AF_INET || (ntohl(de.sin_addr.s_addr) >> 24) != 127) {
      fecharFd(conexao);
      continue;
    }
    const auto cabeca = lerCabeca(c);
    if (!cabeca) {
      fecharFd(conexao);
      continue;
    }
    // For "GET /callback?code=x&state=y HTTP/1.1", e1 is 3, alvo is "/callback?code=x&state=y" and
    // caminho is "/callback"; a line with fewer than two spaces leaves alvo empty and gets the
    // 404.
    const std::string_view linha = std::string_view(*cabeca).substr(0, cabeca->find("\r\n"));
    const auto e1 = linha.find(' ');
    const auto e2 = e1 == std::string_view::npos ? e1 : linha.find(' ', e1 + 1);
    const std::string_view metodo = linha.substr(0, e1);
    const std::string_view alvo =
        e2 == std::string_view::npos ? std::string_view() : linha.substr(e1 + 1, e2 - e1 - 1);
    const std::string_view caminho = alvo.substr(0, alvo.find('?'));
    if (metodo != "GET" || caminho != CAMINHO) {
      responder(c, 404, "Not Found", "Endereço desconhecido.");
      fecharFd(conexao);
      continue;
    }
    std::string resposta;
    try {
      // The request carries only the path, so the full address is rebuilt from the port and the
      // target.
      resposta = tratar("http://127.0.0.1:" + std::to_string(porta_) + std::string(alvo));
    } catch (const std::exception& e) {
      // The handler's error message becomes the result, so the caller learns why; the browser
      // still gets the same page.
      resposta = e.what();
    }
    responder(c, 200, "OK", PAGINA);
    fecharFd(conexao);
    resultado = std::move(resposta);
    break;
  }
  fecharFd(socket_);
  return resultado;
#endif
}

}  // namespace k7
