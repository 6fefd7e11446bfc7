#pragma once
// The Spotify account: sign-in by the authorization code flow with PKCE (no client secret),
// the tokens and their renewal, and reading the user's playlists and their track lists from the
// Web API. Only track descriptions are ever read; no Spotify audio passes through the program.
//
// The persistent record "v7er.spotify" in the key-value store holds only `clientId` and
// `expira`; the access and refresh tokens live in the system's secret store, or, where there is
// none, in this object for the session only. Tokens never appear in a message.
//
// The sign-in is split for whichever front end drives it: `entrar` gives the address of the
// accounts service's sign-in page (the front end opens it) and keeps the verifier and state for
// this session; `voltaDoLogin` takes the address the browser came back to and finishes.
//
// Every failure is an ErroSpotify with a finished Portuguese message. UI thread; requests are
// made one after the other and block the caller.

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/armazem.h"
#include "dj/spotify/cofre.h"
#include "dj/spotify/cruzar.h"
#include "native/http.h"

namespace k7 {

class ErroSpotify : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The services' addresses and the built-in registration: settings with Spotify's own as defaults.
struct AjustesSpotify {
  std::string contas = "https://accounts.spotify.com";  // accounts service (sign-in, tokens)
  std::string api = "https://api.spotify.com/v1";       // Web API base
  std::string desenvolvedor = "developer.spotify.com";  // shown in the client ID field's hint
  // The application registered with Spotify for this program, used when the user gave none.
  std::string clientIdPadrao = "5f0c7e2a9b3d4c18a6e1f27d8b90c4e3";
  // Where the accounts service sends the browser back; it must be registered with the app.
  std::string enderecoDeVolta = "http://127.0.0.1:43117/spotify";
};

// The settings file's "spotify" object, beside the program's other settings:
//   {"spotify": {"contas": "https://…", "api": "https://…/v1", "clientId": "<32 hex>",
//                "enderecoDeVolta": "http://127.0.0.1:43117/spotify"}}
// K7DJ_SPOTIFY_CONTAS and K7DJ_SPOTIFY_API in the environment win over the file. A missing file
// or object gives the defaults. The two services must be https (plain http only on this
// machine's loopback address), since tokens travel to them; a trailing "/" is dropped. A file
// that cannot be read or parsed, or a wrong value, throws std::runtime_error with a finished
// Portuguese message.
AjustesSpotify lerAjustesSpotify(const std::filesystem::path& arquivo);
AjustesSpotify lerAjustesSpotify();

struct PlaylistSpotify {
  std::string id;
  std::string name;
  std::optional<long long> total;  // number of tracks; none for the liked tracks
  std::string dono;                // the owner's display name
};

// The clock and the waiting, replaceable so that tests move time by hand.
struct RelogioSpotify {
  std::function<double()> agoraMs;           // milliseconds since the epoch
  std::function<void(double ms)> esperarMs;  // blocks for the given time
};

inline constexpr std::string_view CHAVE_SPOTIFY = "v7er.spotify";
inline constexpr std::string_view ID_CURTIDAS = "curtidas";

class Spotify {
 public:
  // `cofre` may be null: no secret store, tokens for this session only. The HTTP client only
  // ever reaches the two configured services.
  Spotify(Armazem& armazem, Cofre* cofre, AjustesSpotify ajustes = {}, RelogioSpotify relogio = {});

  const AjustesSpotify& ajustes() const { return ajustes_; }
  const std::string& enderecoDeVolta() const { return ajustes_.enderecoDeVolta; }

  // The client ID the user gave (trimmed), or the built-in one.
  std::string clientId() const;
  void definirClientId(std::string_view id);

  // True while an access token is held.
  bool conectado() const { return token_.has_value(); }
  // Whether the tokens survive this session (a secret store took them).
  bool guardadoNoCofre() const { return guardadoNoCofre_; }

  // Starts a sign-in: a new verifier and state for this session, and the sign-in page's address.
  // volta: the redirect address for this sign-in (the desktop program's loopback listener);
  // the setting's when empty. The token request sends the same address, as the service asks.
  std::string entrar(std::string volta = {});
  // Finishes a sign-in from the address the browser came back to. False when it carries no
  // result; true when it just connected; throws otherwise.
  bool voltaDoLogin(std::string_view endereco);
  // Whether a sign-in is waiting for its result.
  bool entrando() const { return pkce_.has_value(); }
  // Whether the address carries the state of the sign-in waiting for its result.
  bool estadoConfere(std::string_view endereco) const;
  // Forgets the sign-in waiting for its result (its code can no longer be exchanged).
  void desistirDoLogin() { pkce_.reset(); }

  // A valid access token, renewed when due.
  std::string token();
  void sair();

  // One API request: a path under the API base, or an absolute address under it (a `next`
  // link). A 429 is waited out and retried.
  nlohmann::json get(std::string_view endereco);
  // Every page of a list: the items of all of them, in order.
  std::vector<nlohmann::json> todas(std::string_view endereco);

  // The liked tracks first, then the user's non-empty playlists in the API's order.
  std::vector<PlaylistSpotify> playlists();
  // The music tracks of a playlist (ID_CURTIDAS: the liked tracks).
  std::vector<FaixaSpotify> faixas(std::string_view id);

 private:
  struct Pkce {
    std::string verificador;
    std::string estado;
    std::string volta;
  };

  nlohmann::json registro() const;
  void mesclar(const nlohmann::json& campos);
  void guardarTokens(const nlohmann::json& resposta);
  void guardarNoCofre();
  Resposta postarNoToken(const std::string& corpo);
  Resposta executar(const Requisicao& r);

  Armazem& armazem_;
  Cofre* cofre_;
  AjustesSpotify ajustes_;
  RelogioSpotify relogio_;
  std::unique_ptr<ClienteHttp> http_;
  std::optional<std::string> token_;
  std::optional<std::string> refresh_;
  bool guardadoNoCofre_ = false;
  std::optional<Pkce> pkce_;
};

// The redirect address without the sign-in's result (code, state, error): its path, then "?"
// and what remains of the query when anything does. What the front end shows after a sign-in.
std::string enderecoSemRetorno(std::string_view endereco);

// Form encoding (application/x-www-form-urlencoded) of name=value pairs, in the given order.
std::string formulario(const std::vector<std::pair<std::string, std::string>>& campos);

// PKCE helpers: base64url without padding, and the S256 challenge of a verifier.
std::string base64Url(const unsigned char* bytes, std::size_t n);
std::string desafioPkce(std::string_view verificador);

}  // namespace k7
