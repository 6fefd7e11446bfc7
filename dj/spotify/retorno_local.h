#pragma once
// The desktop program's way back from Spotify's sign-in page, as the service documents it for
// programs that cannot keep a secret (PKCE): a listener on this machine's loopback address, on
// a free port, whose address goes in the sign-in as the redirect; the system browser comes back
// to it once. It takes one request on the path /callback and nothing else, from this machine
// only, answers the browser with a short page, and closes after that request or after its time
// runs out. It never writes down what the request carries.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace k7 {

class RetornoLocal {
 public:
  static constexpr const char* CAMINHO = "/callback";
  static constexpr const char* PAGINA = "Pode fechar esta janela e voltar ao K7 DJ.";

  // Opens the listener on 127.0.0.1 at a port the system picks. Throws ErroSpotify when it
  // cannot.
  explicit RetornoLocal(std::chrono::milliseconds prazo = std::chrono::minutes(5));
  ~RetornoLocal();
  RetornoLocal(const RetornoLocal&) = delete;
  RetornoLocal& operator=(const RetornoLocal&) = delete;

  std::uint16_t porta() const { return porta_; }
  // "http://127.0.0.1:PORT/callback": the redirect of this sign-in, and the address to register
  // with the app (the service accepts any port on a loopback redirect).
  std::string endereco() const;

  // Blocks the calling thread (never the UI thread) until the browser comes back to /callback,
  // the time runs out or fechar() is called. On the return, `tratar` gets the whole address
  // (what voltaDoLogin takes) before the browser gets its page, and its result is returned; a
  // request to another path or with another method is refused and the wait goes on.
  // Returns nothing when no return came. The listener is closed afterwards.
  std::optional<std::string> esperar(const std::function<std::string(const std::string& endereco)>& tratar);
  // Stops a wait from another thread.
  void fechar();

 private:
  std::intptr_t socket_ = -1;
  std::uint16_t porta_ = 0;
  std::chrono::steady_clock::time_point fim_;
  int sinal_[2] = {-1, -1};  // wakes a waiting poll() when fechar() is called
};

}  // namespace k7
