#pragma once
// HTTP client of the native host, on libcurl. Only http and https are ever spoken, on the
// first request and on every redirect, and an optional scope narrows the addresses further:
// the front end may only reach the services it was built for, and the updater only the
// maker's server.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace k7 {

// Transport failures, refused addresses, and (for baixarPara) HTTP errors and local file
// errors. The message is a finished Portuguese sentence fragment fit for the user; it names
// at most the scheme and host of an address, never its path or query, which may carry tokens.
class ErroHttp : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using CabecalhosHttp = std::vector<std::pair<std::string, std::string>>;

struct Requisicao {
  std::string metodo = "GET";
  std::string url{};
  CabecalhosHttp cabecalhos{};
  std::string corpo{};
  long timeoutMs = 30000;  // the whole request, redirects included
  // Largest body accepted in memory; 0 means no limit. A larger answer throws ErroHttp.
  std::size_t tamanhoMaximo = 0;
};

struct Resposta {
  long status = 0;
  CabecalhosHttp cabecalhos{};  // of the final answer, in the order received
  std::vector<std::uint8_t> corpo{};
};

class ClienteHttp {
 public:
  // Any http or https address.
  ClienteHttp();
  // Only addresses under one of these prefixes, e.g. "https://api.spotify.com/": same scheme,
  // host and port, and a path that starts with the prefix's path. An empty list means any
  // http or https address.
  explicit ClienteHttp(std::vector<std::string> escopo);
  virtual ~ClienteHttp() = default;

  ClienteHttp(const ClienteHttp&) = delete;
  ClienteHttp& operator=(const ClienteHttp&) = delete;

  // Performs the request, following up to 5 redirects, each checked like the first address.
  // Credentials (Authorization, Cookie) are not carried to another origin. Any HTTP status
  // is returned; only transport failures and refused addresses throw.
  virtual Resposta executar(const Requisicao& requisicao);

  // Streams a GET to `destino` without holding the body in memory. The body goes to a
  // temporary file beside `destino` that replaces it only once complete, so a failure
  // (transport, any status other than 2xx, disk) leaves `destino` as it was and no partial file.
  virtual void baixarPara(const std::string& url, const std::filesystem::path& destino);

  const std::vector<std::string>& escopo() const { return escopo_; }

 private:
  std::vector<std::string> escopo_;
};

}  // namespace k7
