/*
 * Talks to Spotify's accounts service and Web API: reads the settings, runs the PKCE sign-in,
 * keeps and renews tokens, and reads playlists and their tracks. The client ID and the token's
 * expiry time live as JSON in the Armazem under CHAVE_SPOTIFY, while the access and refresh tokens
 * live in memory and, when a Cofre is given, in it too. A sign-in goes through entrar, which keeps
 * the verifier and state in pkce_, then voltaDoLogin, which checks the state and trades the code
 * for tokens once. Every API read goes through get, which fetches a valid token first, retries a
 * bounded number of 429s and keeps the bearer token on the API; todas follows "next" links across
 * pages.
 */
#include "dj/spotify/spotify.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "base/pastas.h"

namespace k7 {
namespace {

using json = nlohmann::json;

constexpr std::string_view ESCOPOS = "playlist-read-private playlist-read-collaborative user-library-read";
constexpr std::string_view CHAVE_COFRE = "v7er.spotify";
// Tokens count as expired 60 s before the service says, so a request is not sent with one about to
// lapse.
constexpr double RENOVAR_ANTES_S = 60;
constexpr double ESPERA_PADRAO_S = 2;
// A service that keeps answering 429 is given up on rather than waited for without end.
constexpr int MAXIMO_DE_429_SEGUIDOS = 5;
// Bounds the total sleep across the 429 retries of one get call.
constexpr double ESPERA_MAXIMA_S = 120;

const char* const DESCONECTADO = "Spotify desconectado.";
const char* const VENCEU = "O acesso ao Spotify venceu. Entre de novo.";

bool sucesso(long status) {
  return status >= 200 && status < 300;
}

// Returns null for a non-object, a missing key or a JSON null, so callers treat null like absent.
const json* campo(const json& j, const char* nome) {
  if (!j.is_object()) return nullptr;
  auto i = j.find(nome);
  if (i == j.end() || i->is_null()) return nullptr;
  return &*i;
}

std::string texto(const json& j, const char* nome) {
  const json* c = campo(j, nome);
  return c && c->is_string() ? c->get<std::string>() : std::string();
}

std::optional<double> numero(const json& j, const char* nome) {
  const json* c = campo(j, nome);
  if (!c || !c->is_number()) return std::nullopt;
  return c->get<double>();
}

json lerJson(const std::vector<std::uint8_t>& corpo) {
  // With exceptions off a malformed body gives a discarded value instead of throwing; campo and
  // texto on it yield nothing.
  return json::parse(corpo.begin(), corpo.end(), nullptr, false);
}

int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// As a browser reads a query: "+" is a space, %XX a byte, a malformed escape stays as written.
std::string decodificar(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      r += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && valorHex(s[i + 1]) >= 0 && valorHex(s[i + 2]) >= 0) {
      r += static_cast<char>(valorHex(s[i + 1]) * 16 + valorHex(s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

using Consulta = std::vector<std::pair<std::string, std::string>>;

struct EnderecoPartido {
  std::string caminho;
  Consulta consulta;
};

EnderecoPartido partir(std::string_view endereco) {
  EnderecoPartido r;
  if (auto h = endereco.find('#'); h != std::string_view::npos) endereco = endereco.substr(0, h);
  std::string_view antes = endereco, q;
  if (auto i = endereco.find('?'); i != std::string_view::npos) {
    antes = endereco.substr(0, i);
    q = endereco.substr(i + 1);
  }
  if (auto esquema = antes.find("://"); esquema != std::string_view::npos) {
    const auto barra = antes.find('/', esquema + 3);
    // An address with a host but no path counts as "/".
    antes = barra == std::string_view::npos ? std::string_view("/") : antes.substr(barra);
  }
  r.caminho = std::string(antes);
  while (!q.empty()) {
    const auto e = q.find('&');
    const std::string_view par = q.substr(0, e);
    if (!par.empty()) {
      const auto igual = par.find('=');
      // A key without '=' gets an empty value.
      r.consulta.emplace_back(decodificar(par.substr(0, igual)),
                              igual == std::string_view::npos ? std::string() : decodificar(par.substr(igual + 1)));
    }
    if (e == std::string_view::npos) break;
    q.remove_prefix(e + 1);
  }
  return r;
}

// With a repeated key the first occurrence wins.
const std::string* primeiro(const Consulta& c, std::string_view nome) {
  for (const auto& [k, v] : c) {
    if (k == nome) return &v;
  }
  return nullptr;
}

double agoraDoSistema() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void dormir(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// Seconds to wait after a 429: the Retry-After header when it is a positive number, else 2.
double segundosDeEspera(const Resposta& r) {
  for (const auto& [nome, valor] : r.cabecalhos) {
    if (!iguaisSemCaixa(nome, "retry-after")) continue;
    const std::string v(aparar(valor));
    if (v.empty()) break;
    char* fim = nullptr;
    const double s = std::strtod(v.c_str(), &fim);
    if (fim == v.c_str() + v.size() && std::isfinite(s) && s > 0) return s;
    break;
  }
  return ESPERA_PADRAO_S;
}

bool absoluto(std::string_view e) {
  return e.starts_with("http://") || e.starts_with("https://");
}

}  // namespace

// Unpadded base64url: each 3 bytes give 4 characters, a last single byte 2 and a last pair 3; 48
// bytes give 64 characters, 12 give 16, and a 32-byte SHA-256 gives 43.
std::string base64Url(const unsigned char* bytes, std::size_t n) {
  static constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string r;
  r.reserve((n * 4 + 2) / 3);
  for (std::size_t i = 0; i < n; i += 3) {
    const std::uint32_t b = (std::uint32_t{bytes[i]} << 16) | (i + 1 < n ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < n ? std::uint32_t{bytes[i + 2]} : 0);
    r += ALFABETO[(b >> 18) & 63];
    r += ALFABETO[(b >> 12) & 63];
    if (i + 1 < n) r += ALFABETO[(b >> 6) & 63];
    if (i + 2 < n) r += ALFABETO[b & 63];
  }
  return r;
}

std::string desafioPkce(std::string_view verificador) {
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size(), h);
  return base64Url(h, sizeof h);
}

std::string formulario(const std::vector<std::pair<std::string, std::string>>& campos) {
  const auto codificar = [](std::string_view s) { return porcentoCodificado(s, "*-._", true); };
  std::string r;
  for (const auto& [k, v] : campos) {
    if (!r.empty()) r += '&';
    r += codificar(k) + "=" + codificar(v);
  }
  return r;
}

// Drops code, state and error from the query, keeping the path and any other parameters
// re-encoded; scheme and host are dropped too.
std::string enderecoSemRetorno(std::string_view endereco) {
  EnderecoPartido e = partir(endereco);
  std::erase_if(e.consulta,
                [](const auto& p) { return p.first == "code" || p.first == "state" || p.first == "error"; });
  return e.consulta.empty() ? e.caminho : e.caminho + "?" + formulario(e.consulta);
}

namespace {

bool doLoopback(std::string_view url) {
  for (std::string_view h : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (url.starts_with(h) && (url.size() == h.size() || url[h.size()] == ':' || url[h.size()] == '/')) return true;
  }
  return false;
}

// An absent or null key keeps the default; any non-string value throws.
void endereco(const json& obj, const char* nome, std::string& destino, const std::string& onde) {
  if (const json* v = campo(obj, nome)) {
    if (!v->is_string()) throw std::runtime_error(onde + ": \"spotify." + nome + "\" precisa ser texto");
    destino = v->get<std::string>();
  }
}

void conferirServico(std::string& url, const char* nome, const std::string& onde) {
  while (url.ends_with('/')) url.pop_back();
  if (!url.starts_with("https://") && !doLoopback(url)) {
    throw std::runtime_error(onde + ": \"spotify." + nome + "\" precisa ser um endereço https");
  }
}

}  // namespace

AjustesSpotify lerAjustesSpotify(const std::filesystem::path& arquivo) {
  AjustesSpotify a;
  const std::string onde = "configuração " + arquivo.string();
  std::error_code ec;
  // A missing file just means the defaults; the environment overrides and the https checks below
  // still apply.
  if (std::filesystem::exists(arquivo, ec)) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) throw std::runtime_error(onde + ": não consegui ler o arquivo");
    std::stringstream ss;
    ss << in.rdbuf();
    const json j = json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error(onde + ": JSON inválido");
    if (const json* sp = campo(j, "spotify")) {
      if (!sp->is_object()) throw std::runtime_error(onde + ": \"spotify\" precisa ser um objeto");
      endereco(*sp, "contas", a.contas, onde);
      endereco(*sp, "api", a.api, onde);
      endereco(*sp, "clientId", a.clientIdPadrao, onde);
      endereco(*sp, "enderecoDeVolta", a.enderecoDeVolta, onde);
    }
  }
  // Only non-empty variables override, and they are applied before the checks, so they must pass
  // them too.
  if (const char* v = std::getenv("K7DJ_SPOTIFY_CONTAS"); v && *v) a.contas = v;
  if (const char* v = std::getenv("K7DJ_SPOTIFY_API"); v && *v) a.api = v;
  conferirServico(a.contas, "contas", onde);
  conferirServico(a.api, "api", onde);
  return a;
}

AjustesSpotify lerAjustesSpotify() {
  return lerAjustesSpotify(pastaDeConfiguracao() / "config.json");
}

Spotify::Spotify(Armazem& armazem, Cofre* cofre, AjustesSpotify ajustes, RelogioSpotify relogio)
    : armazem_(armazem), cofre_(cofre), ajustes_(std::move(ajustes)), relogio_(std::move(relogio)) {
  if (!relogio_.agoraMs) relogio_.agoraMs = agoraDoSistema;
  if (!relogio_.esperarMs) relogio_.esperarMs = dormir;
  http_ = std::make_unique<ClienteHttp>(std::vector<std::string>{ajustes_.contas + "/", ajustes_.api + "/"});
  if (cofre_) {
    // Tokens are restored only when a token is there; the expiry still comes from the store, and
    // without one it is 0, so the token is renewed on first use.
    if (auto guardado = cofre_->ler(CHAVE_COFRE)) {
      const json j = json::parse(*guardado, nullptr, false);
      const std::string t = texto(j, "token"), r = texto(j, "refresh");
      if (!t.empty()) {
        token_ = t;
        if (!r.empty()) refresh_ = r;
        guardadoNoCofre_ = true;
      }
    }
  }
}

json Spotify::registro() const {
  const auto v = armazem_.ler(CHAVE_SPOTIFY);
  if (!v) return json::object();
  json j = json::parse(*v, nullptr, false);
  return j.is_object() ? j : json::object();
}

void Spotify::mesclar(const json& campos) {
  json r = registro();
  // A shallow merge: only the given top-level keys replace the old ones.
  for (const auto& [k, v] : campos.items()) r[k] = v;
  // Tokens never rest in the plain store, whatever an older record held.
  r.erase("token");
  r.erase("refresh");
  armazem_.gravar(CHAVE_SPOTIFY, r.dump());  // a failed write only costs memory across runs
}

std::string Spotify::clientId() const {
  // A stored ID that is empty after trimming falls back to the setting's default.
  const std::string id(aparar(texto(registro(), "clientId")));
  return id.empty() ? ajustes_.clientIdPadrao : id;
}

void Spotify::definirClientId(std::string_view id) {
  mesclar({{"clientId", std::string(aparar(id))}});
}

std::string Spotify::entrar(std::string volta) {
  if (volta.empty()) volta = ajustes_.enderecoDeVolta;
  const std::string id = clientId();
  if (id.empty()) throw ErroSpotify("Falta o Client ID do app do Spotify.");
  // 48 random bytes make a 64-character verifier and 12 make a 16-character state.
  unsigned char v[48], e[12];
  if (RAND_bytes(v, sizeof v) != 1 || RAND_bytes(e, sizeof e) != 1) {
    throw ErroSpotify("Não consegui preparar o login do Spotify (sem números aleatórios seguros).");
  }
  Pkce p{base64Url(v, sizeof v), base64Url(e, sizeof e), volta};
  const std::string endereco = ajustes_.contas + "/authorize?" +
                               formulario({{"client_id", id},
                                           {"response_type", "code"},
                                           {"redirect_uri", volta},
                                           {"code_challenge_method", "S256"},
                                           {"code_challenge", desafioPkce(p.verificador)},
                                           {"scope", std::string(ESCOPOS)},
                                           {"state", p.estado}});
  // Set only after the address was built; a second entrar replaces a pending one, so only the
  // latest sign-in's state matches.
  pkce_ = std::move(p);
  return endereco;
}

Resposta Spotify::executar(const Requisicao& r) {
  try {
    return http_->executar(r);
  } catch (const ErroHttp& e) {
    // The HTTP client's messages name at most the host, never a path, query or header.
    throw ErroSpotify(std::string("Sem conexão com o Spotify: ") + e.what() + ".");
  }
}

Resposta Spotify::postarNoToken(const std::string& corpo) {
  Requisicao r;
  r.metodo = "POST";
  r.url = ajustes_.contas + "/api/token";
  r.cabecalhos = {{"Content-Type", "application/x-www-form-urlencoded"}};
  r.corpo = corpo;
  // Token responses are limited to 1 MiB.
  r.tamanhoMaximo = 1 << 20;
  return executar(r);
}

bool Spotify::estadoConfere(std::string_view endereco) const {
  const EnderecoPartido e = partir(endereco);
  const std::string* estado = primeiro(e.consulta, "state");
  // False when no sign-in is pending.
  return pkce_ && estado && *estado == pkce_->estado;
}

bool Spotify::voltaDoLogin(std::string_view endereco) {
  const EnderecoPartido e = partir(endereco);
  // An empty value counts as absent, as it does for the page that reads the same address.
  const auto valor = [&](const char* nome) {
    const std::string* v = primeiro(e.consulta, nome);
    return v && !v->empty() ? v : nullptr;
  };
  const std::string* code = valor("code");
  const std::string* erro = valor("error");
  // False tells the caller the address is not a sign-in return at all.
  if (!code && !erro) return false;
  if (erro) throw ErroSpotify("O Spotify recusou: " + *erro);
  const std::string* estado = primeiro(e.consulta, "state");
  // Checked before anything is sent: a forged return never reaches the token endpoint.
  if (!pkce_ || !estado || *estado != pkce_->estado) {
    throw ErroSpotify("Login do Spotify não confere (state). Tente de novo.");
  }
  const Pkce p = std::move(*pkce_);
  // Consumed before the exchange, so even a failed exchange needs a new sign-in.
  pkce_.reset();  // a code is good for one exchange only
  const Resposta r = postarNoToken(formulario({{"grant_type", "authorization_code"},
                                               {"code", *code},
                                               {"redirect_uri", p.volta},
                                               {"client_id", clientId()},
                                               {"code_verifier", p.verificador}}));
  // A non-2xx answer is treated like a body without a token; the message carries only the status.
  const json j = sucesso(r.status) ? lerJson(r.corpo) : json();
  if (texto(j, "access_token").empty()) {
    throw ErroSpotify("Spotify não deu o acesso (" + std::to_string(r.status) + ").");
  }
  guardarTokens(j);
  return true;
}

void Spotify::guardarTokens(const json& resposta) {
  token_ = texto(resposta, "access_token");
  // A renewal that returns no refresh token keeps the old one.
  if (std::string r = texto(resposta, "refresh_token"); !r.empty()) refresh_ = std::move(r);
  // Without a lifetime the token is renewed at its next use.
  const double segundos = numero(resposta, "expires_in").value_or(0);
  // With expires_in 3600 at time T, expira becomes T + 3,540,000 ms; with no expires_in it is T −
  // 60,000, already past.
  mesclar({{"expira", relogio_.agoraMs() + (segundos - RENOVAR_ANTES_S) * 1000}});
  guardarNoCofre();
}

void Spotify::guardarNoCofre() {
  // Cleared first, so the flag is true only when this write succeeded.
  guardadoNoCofre_ = false;
  if (!cofre_ || !token_) return;
  json j = {{"token", *token_}};
  if (refresh_) j["refresh"] = *refresh_;
  guardadoNoCofre_ = cofre_->gravar(CHAVE_COFRE, j.dump());
  // Tokens an earlier write left there are dead once renewed; the next run would send them
  // until `expira`, which already belongs to the new ones.
  if (!guardadoNoCofre_) cofre_->apagar(CHAVE_COFRE);
}

std::string Spotify::token() {
  if (!token_) throw ErroSpotify(DESCONECTADO);
  const auto expira = numero(registro(), "expira").value_or(0);
  // Before expira the cached token is returned without any request.
  if (relogio_.agoraMs() < expira) return *token_;
  if (!refresh_) {
    // Without a refresh token nothing can renew, so the stored tokens and expiry are cleared
    // before the error.
    sair();
    throw ErroSpotify(VENCEU);
  }
  const Resposta r = postarNoToken(
      formulario({{"grant_type", "refresh_token"}, {"refresh_token", *refresh_}, {"client_id", clientId()}}));
  const json j = sucesso(r.status) ? lerJson(r.corpo) : json();
  if (texto(j, "access_token").empty()) {
    sair();
    throw ErroSpotify(VENCEU);
  }
  guardarTokens(j);
  return *token_;
}

void Spotify::sair() {
  token_.reset();
  refresh_.reset();
  guardadoNoCofre_ = false;
  if (cofre_) cofre_->apagar(CHAVE_COFRE);
  mesclar({{"expira", 0}});
}

json Spotify::get(std::string_view endereco) {
  const std::string& api = ajustes_.api;
  std::string url;
  if (absoluto(endereco)) {
    // The bearer token goes to the Web API only, whatever a page's `next` link says.
    const bool naApi = endereco.starts_with(api) &&
                       (endereco.size() == api.size() || endereco[api.size()] == '/' || endereco[api.size()] == '?');
    if (!naApi) throw ErroSpotify("O Spotify mandou um endereço fora da API.");
    url = std::string(endereco);
  } else {
    url = api + std::string(endereco);
  }
  const auto semBase = [&] {
    std::string s = url;
    // Errors show the address without the API base, so only the path and query appear.
    if (auto i = s.find(api); i != std::string::npos) s.erase(i, api.size());
    return s;
  };
  const auto falha = [&](long status) { return ErroSpotify("Spotify " + std::to_string(status) + " em " + semBase()); };

  int seguidos = 0;
  double esperado = 0;
  for (;;) {
    Requisicao r;
    r.url = url;
    // token() is called on each round, so a token that lapses during a 429 wait is renewed before
    // the retry.
    r.cabecalhos = {{"Authorization", "Bearer " + token()}, {"Accept", "application/json"}};
    const Resposta resp = executar(r);
    if (resp.status == 429) {
      const double s = segundosDeEspera(resp);
      // With Retry-After 30 each time, it waits until 120 s in all and throws at the fifth 429;
      // with 50 it throws at the third, since 150 exceeds 120.
      if (++seguidos >= MAXIMO_DE_429_SEGUIDOS || esperado + s > ESPERA_MAXIMA_S) throw falha(429);
      relogio_.esperarMs(s * 1000);
      esperado += s;
      continue;
    }
    if (!sucesso(resp.status)) throw falha(resp.status);
    json j = lerJson(resp.corpo);
    if (j.is_discarded()) throw ErroSpotify("Resposta ilegível do Spotify em " + semBase());
    return j;
  }
}

std::vector<json> Spotify::todas(std::string_view endereco) {
  std::vector<json> r;
  std::string url = absoluto(endereco) ? std::string(endereco) : ajustes_.api + std::string(endereco);
  // The first URL is seeded so a "next" pointing back to it also stops the loop.
  std::set<std::string> vistos{url};
  for (;;) {
    const json pagina = get(url);
    if (const json* itens = campo(pagina, "items"); itens && itens->is_array()) {
      for (const auto& i : *itens) r.push_back(i);
    }
    const std::string proxima = texto(pagina, "next");
    // A link back to a page already read would go round for ever.
    if (proxima.empty() || !vistos.insert(proxima).second) break;
    url = proxima;
  }
  return r;
}

std::vector<PlaylistSpotify> Spotify::playlists() {
  // Liked songs always come first, as a pseudo-playlist with ID_CURTIDAS and no count.
  std::vector<PlaylistSpotify> r{{std::string(ID_CURTIDAS), "Músicas curtidas", std::nullopt, ""}};
  for (const json& p : todas("/me/playlists?limit=50")) {
    const std::string id = texto(p, "id");
    if (id.empty()) continue;  // the API lists playlists it can no longer show as null
    PlaylistSpotify e{id, texto(p, "name"), std::nullopt, ""};
    // The count is taken from "tracks" or else "items", whichever first holds a numeric "total".
    for (const char* onde : {"tracks", "items"}) {
      if (const json* c = campo(p, onde)) {
        if (auto t = numero(*c, "total")) {
          // A count no playlist can hold is taken as "not empty" rather than converted.
          e.total = std::isfinite(*t) && std::abs(*t) < 1e15 ? static_cast<long long>(*t) : 1;
          break;
        }
      }
    }
    if (const json* dono = campo(p, "owner")) e.dono = texto(*dono, "display_name");
    // Playlists known to be empty are left out; those without a count are kept.
    if (e.total && *e.total == 0) continue;
    r.push_back(std::move(e));
  }
  return r;
}

std::vector<FaixaSpotify> Spotify::faixas(std::string_view id) {
  // The playlist ID is URL-encoded into the path; liked songs are read 50 per page and playlists
  // 100.
  const std::string caminho = id == ID_CURTIDAS ? std::string("/me/tracks?limit=50")
                                                : "/playlists/" + componenteDeUrl(id) + "/tracks?limit=100";
  std::vector<FaixaSpotify> r;
  for (const json& item : todas(caminho)) {
    const json* t = campo(item, "track");
    // An entry's track sits under "track" or under "item"; entries with neither, episodes and
    // untitled tracks are skipped.
    if (!t) t = campo(item, "item");
    if (!t || !t->is_object()) continue;
    if (texto(*t, "type") == "episode") continue;
    FaixaSpotify f;
    f.titulo = texto(*t, "name");
    if (f.titulo.empty()) continue;
    if (const json* artistas = campo(*t, "artists"); artistas && artistas->is_array()) {
      for (const auto& a : *artistas) {
        if (std::string n = texto(a, "name"); !n.empty()) f.artistas.push_back(std::move(n));
      }
    }
    // Milliseconds become seconds; a missing duration gives 0.
    f.duracao = numero(*t, "duration_ms").value_or(0) / 1000;
    if (const json* ids = campo(*t, "external_ids")) f.isrc = texto(*ids, "isrc");
    if (const json* urls = campo(*t, "external_urls")) f.link = texto(*urls, "spotify");
    r.push_back(std::move(f));
  }
  return r;
}

}  // namespace k7
