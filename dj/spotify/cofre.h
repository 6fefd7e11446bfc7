#pragma once
// Where the Spotify access and refresh tokens are kept between runs: the operating system's
// secret store (the Secret Service through libsecret on Linux, the credential store on
// Windows), never the program's own key-value store, a log or the screen.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace k7 {

class Cofre {
 public:
  virtual ~Cofre() = default;
  // The secret kept under `nome`; none when absent or when the store could not answer.
  virtual std::optional<std::string> ler(std::string_view nome) = 0;
  // False when the store refused or did not answer; the caller then keeps the secret for this
  // session only.
  virtual bool gravar(std::string_view nome, std::string_view segredo) = 0;
  // True when nothing is kept under `nome` afterwards.
  virtual bool apagar(std::string_view nome) = 0;
};

// The system's secret store, or none when this system has no reachable one (on Linux: no
// session bus, or no Secret Service on it). Finding out never takes more than a few seconds,
// and each later call is cut off after a few seconds too, so a store that hangs behaves as one
// that refused.
std::unique_ptr<Cofre> cofreDoSistema();

}  // namespace k7
