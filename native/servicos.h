#pragma once
// The window shell's services as the rest of the program sees them. The dialog and the
// URL opener need the window toolkit, so the program plugs in its own; the HTTP client and
// the updater are native.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "native/atualizador.h"
#include "native/configuracao.h"
#include "native/http.h"

namespace k7 {

class Dialogo {
 public:
  virtual ~Dialogo() = default;
  // The chosen folder's absolute path, or nothing when the user cancels.
  virtual std::optional<std::string> escolherPasta(const std::string& titulo) = 0;
};

class AbridorDeUrl {
 public:
  virtual ~AbridorDeUrl() = default;
  // Hands the address to the system's default handler. Only urlAbrivel() addresses get
  // here; false when the system refused.
  virtual bool abrir(const std::string& url) = 0;
};

// http, https, mailto and tel: the schemes a link may hand to the system. Anything else
// (file:, javascript:, custom handlers) stays inside the program.
bool urlAbrivel(std::string_view url);

struct Servicos {
  std::unique_ptr<Dialogo> dialogo;
  std::unique_ptr<ClienteHttp> http;  // limited to the addresses of config::ESCOPO_HTTP
  std::unique_ptr<AbridorDeUrl> abridor;
  std::unique_ptr<ClienteHttp> httpAtualizacao;
  std::unique_ptr<Atualizador> atualizador;
  // Starts the program again with the same arguments; does not return on success.
  std::function<void()> relancar;

  // Opens an address if its scheme allows it; false otherwise.
  bool abrirUrl(const std::string& url) const { return abridor && urlAbrivel(url) && abridor->abrir(url); }
};

}  // namespace k7
