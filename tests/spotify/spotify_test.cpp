/*
 * Tests the Spotify client, its sign-in panel, the local return listener, settings loading and the
 * system secret store, using a local fake HTTP server and temporary folders. The fixture connects
 * one Spotify object to the fake accounts and API addresses, a map-backed secret store and a fake
 * clock whose waits only move time forward, so expiry and rate-limit cases run instantly. A
 * sign-in always calls entrar first, then voltaDoLogin with the state cut from the returned page.
 * Only after that can token, get, playlists and faixas reach the API. The POSIX-only tests at the
 * end start private session buses to probe the real secret store.
 */
#include "dj/spotify/spotify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dj/spotify/painel_spotify.h"
#include "dj/spotify/retorno_local.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>
#endif

#include "support/pasta_temporaria.h"
#include "support/servidor_http.h"

namespace k7 {
namespace {

using json = nlohmann::json;
using teste::PastaTemporaria;
using teste::PedidoRecebido;
using teste::RespostaDeTeste;
using teste::ServidorHttp;

// Distinct token strings let the tests search files and error messages for either one. INICIO is
// the fake clock's start in milliseconds.
constexpr const char* ACESSO_1 = "acesso-secreto-numero-um";
constexpr const char* RENOVA_1 = "renovacao-secreta-numero-um";
constexpr const char* VOLTA = "http://127.0.0.1:9/volta";
constexpr double INICIO = 1.7e12;

// The system's secret store as the tests see it: a map, which may refuse to keep anything.
class CofreFalso : public Cofre {
 public:
  // std::less<> makes the map transparent, so find can take the string_view without building a
  // std::string.
  std::map<std::string, std::string, std::less<>> itens;
  bool recusar = false;

  std::optional<std::string> ler(std::string_view nome) override {
    auto i = itens.find(nome);
    if (i == itens.end()) return std::nullopt;
    return i->second;
  }
  // While recusar is set, the write is refused and nothing changes. This is how the tests model a
  // store that will not keep tokens.
  bool gravar(std::string_view nome, std::string_view segredo) override {
    if (recusar) return false;
    itens[std::string(nome)] = std::string(segredo);
    return true;
  }
  // Erasing a name that is not there still reports success.
  bool apagar(std::string_view nome) override {
    itens.erase(std::string(nome));
    return true;
  }
};

// Builds a canned reply with the given JSON as body. The status defaults to 200.
RespostaDeTeste jsonDeTeste(const json& j, int status = 200) {
  return {status, j.dump(), "application/json"};
}

// Runs f and returns the text of the ErroSpotify it throws, or "(nenhum erro)" if it returns
// normally. Any other exception type propagates and fails the test.
std::string mensagem(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErroSpotify& e) {
    return e.what();
  }
  return "(nenhum erro)";
}

// Splits a form body on '&' and each pair at its first '='. Values stay percent-encoded, which is
// why redirect_uri is compared with the encoded address. A later duplicate key overwrites an
// earlier one.
std::map<std::string, std::string> camposDoFormulario(std::string_view corpo) {
  std::map<std::string, std::string> r;
  std::string par;
  std::istringstream in{std::string(corpo)};
  while (std::getline(in, par, '&')) {
    const auto i = par.find('=');
    // Without '=', find returns npos, so substr(0, npos) is the whole pair and npos + 1 wraps to
    // 0. The pair then becomes both its own key and its own value.
    r[par.substr(0, i)] = par.substr(i + 1);
  }
  return r;
}

// Concatenates the raw bytes of every file directly in the folder (not in subfolders), so one find
// checks that a token appears in none of them.
std::string lerArquivos(const std::filesystem::path& pasta) {
  std::string tudo;
  for (const auto& e : std::filesystem::directory_iterator(pasta)) {
    std::ifstream f(e.path(), std::ios::binary);
    tudo += std::string(std::istreambuf_iterator<char>(f), {});
  }
  return tudo;
}

// Each test gets a fresh server, temporary folder, plain store, secret store and clock.
class SpotifyCliente : public ::testing::Test {
 protected:
  // The accounts address is the fake server's root and the API sits under /v1, so token exchanges
  // land on /api/token and API calls on /v1/....
  SpotifyCliente() {
    ajustes.contas = servidor.url("");
    ajustes.api = servidor.url("/v1");
    ajustes.clientIdPadrao = "0123456789abcdef0123456789abcdef";
    ajustes.enderecoDeVolta = VOLTA;
    // The fake clock reports agora. esperarMs records each wait in esperas and advances agora by
    // it instead of sleeping, so a 3 s Retry-After shows up as 3000 and costs no real time.
    relogio.agoraMs = [this] { return agora; };
    relogio.esperarMs = [this](double ms) {
      esperas.push_back(ms);
      agora += ms;
    };
  }

  // Each call makes a new client over the same stores, settings and clock, standing in for a later
  // run of the program. Settings changed before the call are seen by the new client.
  std::unique_ptr<Spotify> novo(Cofre* c) { return std::make_unique<Spotify>(armazem, c, ajustes, relogio); }

  // A full sign-in against the fake accounts service; returns the sign-in page's address.
  std::string conectar(Spotify& sp,
                       const json& resposta = {
                           {"access_token", ACESSO_1}, {"refresh_token", RENOVA_1}, {"expires_in", 3600}}) {
    // The token reply must be in place before the return is handled, because voltaDoLogin
    // exchanges the code right away.
    servidor.definir("/api/token", jsonDeTeste(resposta));
    const std::string pagina = sp.entrar();
    // The state is everything after "&state=", which works because state is the page's last
    // parameter. The 7 is the length of "&state=".
    const std::string estado = pagina.substr(pagina.find("&state=") + 7);
    EXPECT_TRUE(sp.voltaDoLogin(std::string(VOLTA) + "?code=codigo-1&state=" + estado));
    return pagina;
  }

  // Filters the server's request log by path prefix. "/v1/" catches every API call, while
  // "/api/token" catches only token exchanges.
  std::vector<PedidoRecebido> pedidosEm(std::string_view caminho) const {
    std::vector<PedidoRecebido> r;
    for (auto& p : servidor.pedidos()) {
      if (p.caminho.starts_with(caminho)) r.push_back(p);
    }
    return r;
  }

  // Parses the client's plain record from the store, or an empty object when there is none.
  json registro() const { return json::parse(armazem.ler(CHAVE_SPOTIFY).value_or("{}")); }

  ServidorHttp servidor;
  PastaTemporaria pasta;
  // Must stay declared after pasta. Members are built in declaration order, and the store is
  // opened on the folder's path.
  Armazem armazem{pasta.caminho()};
  CofreFalso cofre;
  AjustesSpotify ajustes;
  RelogioSpotify relogio;
  double agora = INICIO;
  std::vector<double> esperas;
};

// Checks the whole authorization-code sign-in with PKCE: the page address, the token request form,
// and that tokens live only in the secret store while the plain record holds just the expiry.
TEST_F(SpotifyCliente, LoginCompletoComPkceETokensSoNoCofre) {
  auto sp = novo(&cofre);
  EXPECT_FALSE(sp->conectado());
  const std::string pagina = conectar(*sp);

  // The sign-in page: its parameters in order, the S256 challenge of the verifier that was later
  // sent with the code, and a fresh 16-character state.
  const std::string prefixo = servidor.url(
      "/authorize?client_id=0123456789abcdef0123456789abcdef&response_type=code"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fvolta"
      "&code_challenge_method=S256&code_challenge=");
  ASSERT_TRUE(pagina.starts_with(prefixo)) << pagina;
  const std::string resto = pagina.substr(prefixo.size());
  const std::string desafio = resto.substr(0, resto.find('&'));
  const std::string escopo = "&scope=playlist-read-private+playlist-read-collaborative+user-library-read&state=";
  ASSERT_EQ(resto.substr(desafio.size(), escopo.size()), escopo);
  const std::string estado = resto.substr(desafio.size() + escopo.size());
  // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest: 256 bits divided
  // by 6 bits per character rounds up to 43.
  EXPECT_EQ(desafio.size(), 43u);
  EXPECT_EQ(estado.size(), 16u);
  EXPECT_EQ(estado.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  // Exactly one token request shows the code was exchanged once.
  const auto tokens = pedidosEm("/api/token");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].metodo, "POST");
  EXPECT_EQ(tokens[0].cabecalho("content-type"), "application/x-www-form-urlencoded");
  const auto f = camposDoFormulario(tokens[0].corpo);
  // The first fields are checked as raw text in order. client_id and code_verifier are then looked
  // up by name.
  EXPECT_TRUE(tokens[0].corpo.starts_with("grant_type=authorization_code&code=codigo-1&redirect_uri="));
  EXPECT_EQ(f.at("client_id"), ajustes.clientIdPadrao);
  // The 64-character verifier sent with the code must hash to the challenge on the page, which
  // ties the two requests together.
  EXPECT_EQ(f.at("code_verifier").size(), 64u);
  EXPECT_EQ(desafioPkce(f.at("code_verifier")), desafio);
  EXPECT_FALSE(sp->entrando());

  EXPECT_TRUE(sp->conectado());
  EXPECT_TRUE(sp->guardadoNoCofre());
  // The expiry is INICIO + 3540 s, which is expires_in 3600 minus 60 s, so renewal comes one
  // minute early. It is multiplied by 1000 because the clock counts milliseconds.
  EXPECT_EQ(registro(), (json{{"expira", INICIO + 3540 * 1000.0}}));
  EXPECT_EQ(json::parse(cofre.itens.at("v7er.spotify")), (json{{"token", ACESSO_1}, {"refresh", RENOVA_1}}));
  // Not one byte of a token in the store's files.
  const std::string arquivos = lerArquivos(pasta.caminho());
  EXPECT_EQ(arquivos.find(ACESSO_1), std::string::npos);
  EXPECT_EQ(arquivos.find(RENOVA_1), std::string::npos);

  // A later run finds the tokens in the secret store; without one, nothing survives the session.
  EXPECT_TRUE(novo(&cofre)->conectado());
  // A client with no secret store starts disconnected, even though the earlier run's plain record
  // exists.
  EXPECT_FALSE(novo(nullptr)->conectado());
}

// When the store refuses writes, the tokens stay in memory only. This client works for the
// session, but guardadoNoCofre is false and a new client is not connected.
TEST_F(SpotifyCliente, SemCofreOsTokensValemSoNaSessao) {
  cofre.recusar = true;
  auto sp = novo(&cofre);
  conectar(*sp);
  EXPECT_TRUE(sp->conectado());
  EXPECT_FALSE(sp->guardadoNoCofre());
  EXPECT_EQ(sp->token(), ACESSO_1);
  // cofre.itens is still empty here because every write was refused.
  EXPECT_FALSE(novo(&cofre)->conectado());

  auto semCofre = novo(nullptr);
  conectar(*semCofre);
  EXPECT_EQ(semCofre->token(), ACESSO_1);
  EXPECT_EQ(lerArquivos(pasta.caminho()).find(ACESSO_1), std::string::npos);

  // A store that took the first tokens but refuses the renewed ones keeps none: the old access
  // token is dead, and a later run would send it until the new expiry.
  cofre.recusar = false;
  auto renovado = novo(&cofre);
  conectar(*renovado);
  ASSERT_TRUE(renovado->guardadoNoCofre());
  cofre.recusar = true;
  // Moving agora 3600 s forward passes the 3540 s expiry, so token() must renew against the reply
  // set next.
  agora += 3600 * 1000.0;
  servidor.definir("/api/token", jsonDeTeste({{"access_token", "acesso-2"}, {"expires_in", 3600}}));
  EXPECT_EQ(renovado->token(), "acesso-2");
  EXPECT_FALSE(renovado->guardadoNoCofre());
  EXPECT_FALSE(novo(&cofre)->conectado());
}

// Returns that carry neither a code nor an error give false without any token request. Returns
// whose state does not match the sign-in under way throw, and none of them cancels that sign-in.
TEST_F(SpotifyCliente, RetornoSemResultadoRecusaOuStateErradoNaoPedeToken) {
  auto sp = novo(&cofre);
  servidor.definir("/api/token", jsonDeTeste({{"access_token", ACESSO_1}, {"expires_in", 3600}}));
  // With no code or error parameter at all, this is not a sign-in return: false, and no exception.
  EXPECT_FALSE(sp->voltaDoLogin(std::string(VOLTA) + "?outra=1"));
  // Code and error present but empty count as absent, so this is also false even though a state is
  // given.
  EXPECT_FALSE(sp->voltaDoLogin(std::string(VOLTA) + "?code=&error=&state=x"));
  // A return with no sign-in under way cannot match any state.
  EXPECT_EQ(mensagem([&] { sp->voltaDoLogin(std::string(VOLTA) + "?code=c&state=qualquer"); }),
            "Login do Spotify não confere (state). Tente de novo.");

  const std::string pagina = sp->entrar();
  const std::string estado = pagina.substr(pagina.find("&state=") + 7);
  EXPECT_EQ(mensagem([&] { sp->voltaDoLogin(std::string(VOLTA) + "?error=access_denied&state=" + estado); }),
            "O Spotify recusou: access_denied");
  EXPECT_EQ(mensagem([&] { sp->voltaDoLogin(std::string(VOLTA) + "?code=c&state=" + estado + "x"); }),
            "Login do Spotify não confere (state). Tente de novo.");
  // A code with no state is treated the same as a wrong state.
  EXPECT_EQ(mensagem([&] { sp->voltaDoLogin(std::string(VOLTA) + "?code=c"); }),
            "Login do Spotify não confere (state). Tente de novo.");
  EXPECT_TRUE(pedidosEm("/api/token").empty());
  EXPECT_FALSE(sp->conectado());

  // The sign-in under way is still there for its real return, once.
  EXPECT_TRUE(sp->voltaDoLogin(std::string(VOLTA) + "?code=c&state=" + estado + "#x"));
  EXPECT_EQ(pedidosEm("/api/token").size(), 1u);
  // The successful return above consumed the pending sign-in, and its '#x' fragment did not
  // disturb the state match. Replaying the same state is therefore refused.
  EXPECT_EQ(mensagem([&] { sp->voltaDoLogin(std::string(VOLTA) + "?code=c&state=" + estado); }),
            "Login do Spotify não confere (state). Tente de novo.");
}

// A 400 from the token endpoint shows its status in the message, and nothing reaches the secret
// store.
TEST_F(SpotifyCliente, AccountsRecusandoOCodigo) {
  auto sp = novo(&cofre);
  servidor.definir("/api/token", jsonDeTeste({{"error", "invalid_grant"}}, 400));
  const std::string pagina = sp->entrar();
  const std::string estado = pagina.substr(pagina.find("&state=") + 7);
  EXPECT_EQ(mensagem([&] { sp->voltaDoLogin(std::string(VOLTA) + "?code=c&state=" + estado); }),
            "Spotify não deu o acesso (400).");
  EXPECT_FALSE(sp->conectado());
  EXPECT_TRUE(cofre.itens.empty());
}

TEST_F(SpotifyCliente, ClientIdDoUsuarioAparadoOuOEmbutido) {
  auto sp = novo(&cofre);
  EXPECT_EQ(sp->clientId(), ajustes.clientIdPadrao);
  // Surrounding spaces are trimmed before use, as the client_id on the sign-in page confirms.
  sp->definirClientId("  meu-app  ");
  EXPECT_EQ(sp->clientId(), "meu-app");
  EXPECT_NE(sp->entrar().find("client_id=meu-app&"), std::string::npos);
  // An empty value clears the user's choice and falls back to the built-in default.
  sp->definirClientId("");
  EXPECT_EQ(sp->clientId(), ajustes.clientIdPadrao);

  // With no default either, entrar refuses before building any page.
  ajustes.clientIdPadrao = "";
  EXPECT_EQ(mensagem([&] { novo(&cofre)->entrar(); }), "Falta o Client ID do app do Spotify.");
}

// Renewal timing: 3539 s after sign-in the old token is still used. At 3540 s a refresh_token
// grant is sent before the API call.
TEST_F(SpotifyCliente, RenovaUmMinutoAntesEGuardaORefreshAntigoQuandoNaoVemOutro) {
  auto sp = novo(&cofre);
  conectar(*sp);
  servidor.definir("/v1/me", jsonDeTeste({{"id", "eu"}}));

  agora = INICIO + 3539 * 1000.0;  // one second before renewal is due
  EXPECT_EQ(sp->get("/me")["id"], "eu");
  EXPECT_EQ(pedidosEm("/api/token").size(), 1u);

  // Exactly at the 3540 s mark the stored expiry is reached, so get renews before calling /me.
  agora = INICIO + 3540 * 1000.0;
  servidor.definir("/api/token", jsonDeTeste({{"access_token", "acesso-2"}, {"expires_in", 3600}}));
  sp->get("/me");
  auto tokens = pedidosEm("/api/token");
  ASSERT_EQ(tokens.size(), 2u);
  // The refresh form sends grant_type, the stored refresh token and client_id, in that order.
  EXPECT_EQ(tokens[1].corpo,
            std::string("grant_type=refresh_token&refresh_token=") + RENOVA_1 + "&client_id=" + ajustes.clientIdPadrao);
  EXPECT_EQ(pedidosEm("/v1/me").back().cabecalho("authorization"), "Bearer acesso-2");
  EXPECT_EQ(json::parse(cofre.itens.at("v7er.spotify")), (json{{"token", "acesso-2"}, {"refresh", RENOVA_1}}));
  // A reply without refresh_token keeps the old one, and the new expiry is again the current time
  // plus 3540 s.
  EXPECT_EQ(registro()["expira"], agora + 3540 * 1000.0);

  // This reply does bring a refresh token, and it replaces the stored one.
  agora += 3600 * 1000.0;
  servidor.definir("/api/token",
                   jsonDeTeste({{"access_token", "acesso-3"}, {"refresh_token", "renova-2"}, {"expires_in", 3600}}));
  EXPECT_EQ(sp->token(), "acesso-3");
  EXPECT_EQ(json::parse(cofre.itens.at("v7er.spotify"))["refresh"], "renova-2");
}

// A refused refresh disconnects without calling the API. The secret store is emptied, the record
// shrinks to the client id with expira 0, and later token() calls throw.
TEST_F(SpotifyCliente, RenovacaoRecusadaDesconectaEMantemOClientId) {
  auto sp = novo(&cofre);
  sp->definirClientId("meu-app");
  conectar(*sp);
  servidor.definir("/api/token", jsonDeTeste({{"error", "invalid_grant"}}, 400));
  agora += 3600 * 1000.0;
  EXPECT_EQ(mensagem([&] { sp->get("/me/playlists?limit=50"); }), "O acesso ao Spotify venceu. Entre de novo.");
  EXPECT_FALSE(sp->conectado());
  EXPECT_TRUE(cofre.itens.empty());
  // The user's client id survives the disconnect; only the tokens and expiry go.
  EXPECT_EQ(registro(), (json{{"clientId", "meu-app"}, {"expira", 0}}));
  // The request that triggered the renewal never reached the API.
  EXPECT_TRUE(pedidosEm("/v1").empty());
  EXPECT_EQ(mensagem([&] { sp->token(); }), "Spotify desconectado.");
  EXPECT_FALSE(novo(&cofre)->conectado());
}

// sair clears the same state as a refused renewal: empty secret store, expira 0, and API calls
// that throw afterwards.
TEST_F(SpotifyCliente, SairApagaOsTokens) {
  auto sp = novo(&cofre);
  conectar(*sp);
  sp->sair();
  EXPECT_FALSE(sp->conectado());
  EXPECT_TRUE(cofre.itens.empty());
  EXPECT_EQ(registro()["expira"], 0);
  EXPECT_EQ(mensagem([&] { sp->playlists(); }), "Spotify desconectado.");
}

// The playlist list starts with a liked-songs entry that has no total. It follows `next` links
// page by page and drops entries that are empty or null.
TEST_F(SpotifyCliente, PlaylistsPaginaAPaginaComCurtidasPrimeiroESemAsVazias) {
  auto sp = novo(&cofre);
  conectar(*sp);
  servidor.definir("/v1/me/playlists?limit=50",
                   jsonDeTeste({{"items",
                                 {{{"id", "p1"},
                                   {"name", "Set de Sábado"},
                                   {"tracks", {{"total", 3}}},
                                   {"owner", {{"display_name", "Ana"}}}},
                                  {{"id", "p2"}, {"name", "Vazia"}, {"tracks", {{"total", 0}}}}}},
                                {"next", servidor.url("/v1/me/playlists?offset=50&limit=50")}}));
  // The second page has a null item, which is skipped. It gives the count under "items" instead of
  // "tracks", and the expected total of 5 shows that either key is read.
  servidor.definir(
      "/v1/me/playlists?offset=50&limit=50",
      jsonDeTeste(
          {{"items",
            {nullptr,
             {{"id", "p3"}, {"name", "Nova"}, {"items", {{"total", 5}}}, {"owner", {{"display_name", "Bia"}}}}}},
           {"next", nullptr}}));
  // p2 has total 0 and is dropped, leaving the liked songs plus p1 and p3.
  const auto pls = sp->playlists();
  ASSERT_EQ(pls.size(), 3u);
  EXPECT_EQ(pls[0].id, "curtidas");
  EXPECT_EQ(pls[0].name, "Músicas curtidas");
  // The liked-songs entry has no total, so its std::optional stays empty.
  EXPECT_FALSE(pls[0].total.has_value());
  EXPECT_EQ(pls[1].id, "p1");
  EXPECT_EQ(pls[1].name, "Set de Sábado");
  EXPECT_EQ(pls[1].total, 3);
  EXPECT_EQ(pls[1].dono, "Ana");
  EXPECT_EQ(pls[2].id, "p3");
  EXPECT_EQ(pls[2].total, 5);
  EXPECT_EQ(pls[2].dono, "Bia");
  for (const auto& p : pedidosEm("/v1/")) EXPECT_EQ(p.cabecalho("authorization"), std::string("Bearer ") + ACESSO_1);

  // With no playlists at all, the result still holds the liked-songs entry alone.
  servidor.definir("/v1/me/playlists?limit=50", jsonDeTeste({{"items", json::array()}, {"next", nullptr}}));
  EXPECT_EQ(sp->playlists().size(), 1u);
}

// Playlist tracks keep only items of type track that have a non-empty name.
TEST_F(SpotifyCliente, FaixasSemEpisodiosNemItensSemNome) {
  auto sp = novo(&cofre);
  conectar(*sp);
  const json musica = {{"type", "track"},
                       {"name", "Noite Azul"},
                       {"artists", {{{"name", "Banda Lua"}}, {{"name", "Cia"}}}},
                       {"duration_ms", 201500},
                       {"external_ids", {{"isrc", "BRXYZ2400001"}}},
                       {"external_urls", {{"spotify", "https://open.spotify.com/track/abc"}}}};
  // The id "pl/1" is percent-encoded in the path, so its slash appears as %2F.
  servidor.definir("/v1/playlists/pl%2F1/tracks?limit=100",
                   jsonDeTeste({{"items",
                                 {{{"track", musica}},
                                  {{"track", {{"type", "episode"}, {"name", "Podcast 12"}}}},
                                  {{"track", nullptr}},
                                  {{"track", {{"type", "track"}, {"name", ""}}}},
                                  {{"item", {{"type", "track"}, {"name", "Só o Nome"}}}}}},
                                {"next", nullptr}}));
  // Of the five items, the episode, the null track and the nameless track are dropped. The one
  // given under "item" instead of "track" is kept.
  const auto fs = sp->faixas("pl/1");
  ASSERT_EQ(fs.size(), 2u);
  EXPECT_EQ(fs[0].titulo, "Noite Azul");
  EXPECT_EQ(fs[0].artistas, (std::vector<std::string>{"Banda Lua", "Cia"}));
  // duration_ms 201500 becomes 201.5 seconds.
  EXPECT_DOUBLE_EQ(fs[0].duracao, 201.5);
  EXPECT_EQ(fs[0].isrc, "BRXYZ2400001");
  EXPECT_EQ(fs[0].link, "https://open.spotify.com/track/abc");
  // Missing artists, duration and ISRC give an empty list, 0 and an empty string.
  EXPECT_EQ(fs[1].titulo, "Só o Nome");
  EXPECT_TRUE(fs[1].artistas.empty());
  EXPECT_EQ(fs[1].duracao, 0);
  EXPECT_EQ(fs[1].isrc, "");

  // Liked songs come from /me/tracks with limit 50, and the second page's next points back at the
  // first.
  servidor.definir("/v1/me/tracks?limit=50",
                   jsonDeTeste({{"items", {{{"track", musica}}}}, {"next", servidor.url("/v1/me/tracks?offset=50")}}));
  servidor.definir("/v1/me/tracks?offset=50",
                   jsonDeTeste({{"items", {{{"track", musica}}}}, {"next", servidor.url("/v1/me/tracks?limit=50")}}));
  EXPECT_EQ(sp->faixas(ID_CURTIDAS).size(), 2u);  // a link back to a page read before ends the list
}

// Each 429 is waited out before retrying, using Retry-After in seconds or a 2 s default. The
// request fails after four waits in a row, or when the total waiting would grow too large.
TEST_F(SpotifyCliente, Espera429PeloRetryAfterEDesisteNoLimite) {
  auto sp = novo(&cofre);
  conectar(*sp);
  int vez = 0;
  // vez counts the calls. The first four get 429 and the fifth gets an empty page.
  servidor.definirAtendente("/v1/playlists/abc/tracks?limit=100", [&](const PedidoRecebido&) {
    switch (vez++) {
      case 0:
        return RespostaDeTeste{429, "", "text/plain", {{"Retry-After", "3"}}};
      case 1:
        return RespostaDeTeste{429, "", "text/plain", {{"Retry-After", "abc"}}};
      case 2:
        return RespostaDeTeste{429, "", "text/plain", {}};
      case 3:
        return RespostaDeTeste{429, "", "text/plain", {{"Retry-After", "0"}}};
      default:
        return jsonDeTeste({{"items", json::array()}, {"next", nullptr}});
    }
  });
  EXPECT_TRUE(sp->faixas("abc").empty());
  // Retry-After "3" gives 3000 ms, while "abc", a missing header and "0" each give the 2000 ms
  // default.
  EXPECT_EQ(esperas, (std::vector<double>{3000, 2000, 2000, 2000}));
  EXPECT_EQ(vez, 5);

  esperas.clear();
  servidor.definir("/v1/me", {429, "", "text/plain", {{"Retry-After", "1"}}});
  EXPECT_EQ(mensagem([&] { sp->get("/me"); }), "Spotify 429 em /me");
  EXPECT_EQ(esperas.size(), 4u);  // the fifth 429 in a row is not waited out

  esperas.clear();
  // The first 100 s wait is taken. A second one would bring the total to 200 s, so the next 429
  // ends the call.
  servidor.definir("/v1/me", {429, "", "text/plain", {{"Retry-After", "100"}}});
  EXPECT_EQ(mensagem([&] { sp->get("/me"); }), "Spotify 429 em /me");
  EXPECT_EQ(esperas, (std::vector<double>{100000}));  // 200 s of waiting in all is too much
}

TEST_F(SpotifyCliente, OutrasFalhasDaApi) {
  auto sp = novo(&cofre);
  conectar(*sp);
  // No reply is set for that path, so the fake server answers 404, and the message names the path
  // relative to the API.
  EXPECT_EQ(mensagem([&] { sp->playlists(); }), "Spotify 404 em /me/playlists?limit=50");
  servidor.definir("/v1/me", {500, "<html>", "text/html"});
  // A full address under the API base is accepted, and the message names it by its path after /v1.
  EXPECT_EQ(mensagem([&] { sp->get(servidor.url("/v1/me")); }), "Spotify 500 em /me");
  servidor.definir("/v1/me", {200, "não é json", "application/json"});
  // A 200 whose body is not JSON is reported as unreadable.
  EXPECT_EQ(mensagem([&] { sp->get("/me"); }), "Resposta ilegível do Spotify em /me");

  // A `next` link elsewhere never gets the token.
  const auto antes = servidor.pedidos().size();
  EXPECT_EQ(mensagem([&] { sp->get(servidor.url("/api/token")); }), "O Spotify mandou um endereço fora da API.");
  // /v1x starts with the same text as /v1 but is not under the API base, so it is refused too. The
  // unchanged request count shows neither address was contacted.
  EXPECT_EQ(mensagem([&] { sp->get(servidor.url("/v1x/me")); }), "O Spotify mandou um endereço fora da API.");
  EXPECT_EQ(servidor.pedidos().size(), antes);

  // Nothing listens on this port, so the connection fails. The message has the fixed prefix and no
  // token, and the client stays connected because its tokens were never rejected.
  ajustes.api = "http://127.0.0.1:" + std::to_string(ServidorHttp::portaFechada()) + "/v1";
  auto semRede = novo(&cofre);
  const std::string m = mensagem([&] { semRede->get("/me"); });
  EXPECT_TRUE(m.starts_with("Sem conexão com o Spotify: ")) << m;
  EXPECT_EQ(m.find(ACESSO_1), std::string::npos);
  EXPECT_TRUE(semRede->conectado());
}

using SpotifyPainel = SpotifyCliente;

// The browser coming back: one GET to the listener, the status line and the body as answered.
std::pair<std::string, std::string> navegar(std::uint16_t porta, const std::string& alvo,
                                            const std::string& metodo = "GET") {
  // Opens a TCP connection to the given port on the loopback address.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return {"(recusada)", ""};
  }
  // Sends one HTTP/1.1 request line and a Host header, then the blank line that ends the headers.
  const std::string pedido = metodo + " " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  [[maybe_unused]] const auto n = ::send(fd, pedido.data(), pedido.size(), 0);
  std::string r;
  char buf[4096];
  // Reads until the peer closes the connection, so this returns only after the listener has
  // answered and hung up.
  for (ssize_t k; (k = ::recv(fd, buf, sizeof buf, 0)) > 0;) r.append(buf, static_cast<std::size_t>(k));
  ::close(fd);
  // The status line runs up to the first CRLF. The body follows the first blank line, or is empty
  // when there is none.
  const auto fimLinha = r.find("\r\n");
  const auto corpo = r.find("\r\n\r\n");
  return {r.substr(0, fimLinha), corpo == std::string::npos ? "" : r.substr(corpo + 4)};
}

// Built with true, the panel gets its sign-in return through a RetornoLocal listener on a loopback
// port.
TEST_F(SpotifyPainel, NoProgramaOLoginVoltaPelaPortaLocal) {
  auto sp = novo(&cofre);
  PainelSpotify painel(*sp, true);
  EXPECT_TRUE(painel.entrarHabilitado());
  EXPECT_EQ(painel.aviso(), "");
  // Before any listener exists, the panel reports a fixed local callback address.
  EXPECT_EQ(painel.enderecoDeVolta(), "http://127.0.0.1:43117/callback");
  servidor.definir("/api/token", jsonDeTeste({{"access_token", ACESSO_1}, {"expires_in", 3600}}));
  servidor.definir("/v1/me/playlists?limit=50",
                   jsonDeTeste({{"items", {{{"id", "p1"}, {"name", "Set"}, {"tracks", {{"total", 2}}}}}}}));

  // A return that does not carry this sign-in's state: refused before any token request, and
  // the listener is done.
  {
    // Each listener serves one sign-in. It is opened before entrar so its address can go into the
    // page.
    RetornoLocal retorno(std::chrono::seconds(30));
    const auto pagina = painel.entrar("meu-app", retorno.endereco());
    ASSERT_TRUE(pagina);
    std::optional<std::string> visto;
    // esperar blocks on its own thread while this thread plays the browser. Its callback hands the
    // return address to the panel, and the callback's result comes back from esperar into visto.
    std::thread ouvinte([&] { visto = retorno.esperar([&](const std::string& e) {
                          painel.voltaLocal(e);
                          return painel.aviso();
                        }); });
    // A wrong state is refused, but the browser still gets 200 with the listener's page, and the
    // panel's notice carries the state error.
    const auto r = navegar(retorno.porta(), "/callback?code=roubado&state=outro");
    ouvinte.join();
    EXPECT_EQ(r.first, "HTTP/1.1 200 OK");
    EXPECT_NE(r.second.find(RetornoLocal::PAGINA), std::string::npos);
    ASSERT_TRUE(visto);
    EXPECT_EQ(*visto, "Login do Spotify não confere (state). Tente de novo.");
    EXPECT_TRUE(pedidosEm("/api/token").empty());
    EXPECT_FALSE(sp->conectado());
    // After its one /callback, the listener stops, so the port refuses connections.
    EXPECT_EQ(navegar(retorno.porta(), "/callback?code=c").first, "(recusada)") << "closed after its one return";
  }

  RetornoLocal retorno(std::chrono::seconds(30));
  const auto pagina = painel.entrar("meu-app", retorno.endereco());
  ASSERT_TRUE(pagina);
  // Both the page's redirect and the later token form use the listener's own port,
  // percent-encoded.
  const std::string volta = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(retorno.porta()) + "%2Fcallback";
  EXPECT_NE(pagina->find("&redirect_uri=" + volta + "&"), std::string::npos) << *pagina;
  const std::string estado = pagina->substr(pagina->find("&state=") + 7);
  std::optional<std::string> visto;
  std::thread ouvinte([&] { visto = retorno.esperar([&](const std::string& e) {
                        painel.voltaLocal(e);
                        return painel.aviso();
                      }); });
  // Another path or method is refused and the listener keeps waiting for the real return.
  EXPECT_EQ(navegar(retorno.porta(), "/favicon.ico").first, "HTTP/1.1 404 Not Found");
  // The right path with POST is also a 404; only a GET of /callback ends the wait.
  EXPECT_EQ(navegar(retorno.porta(), "/callback?code=c&state=" + estado, "POST").first, "HTTP/1.1 404 Not Found");
  const auto r = navegar(retorno.porta(), "/callback?code=codigo-bom&state=" + estado);
  ouvinte.join();
  EXPECT_EQ(r.first, "HTTP/1.1 200 OK");
  EXPECT_NE(r.second.find("Pode fechar esta janela e voltar ao K7 DJ."), std::string::npos);
  // The page shown to the browser does not echo the code.
  EXPECT_EQ(r.second.find("codigo-bom"), std::string::npos);
  ASSERT_TRUE(visto);
  EXPECT_EQ(*visto, "2 playlists. Escolha uma.");  // the liked songs first, then "Set"
  EXPECT_TRUE(sp->conectado());
  const auto token = pedidosEm("/api/token");
  ASSERT_EQ(token.size(), 1u);
  const auto campos = camposDoFormulario(token[0].corpo);
  EXPECT_EQ(campos.at("redirect_uri"), volta) << "the same redirect as the sign-in";
  EXPECT_EQ(campos.at("code"), "codigo-bom");
  // After the good return, the port is closed as well.
  EXPECT_EQ(navegar(retorno.porta(), "/callback?code=c&state=" + estado).first, "(recusada)");

  // Then the playlists, a match and the hand-off to the stick.
  auto tenho = std::make_shared<Faixa>();
  // A local track with the same title and artist as the playlist's only song, so the two match.
  tenho->titulo = "Noite Azul";
  tenho->artista = "Banda Lua";
  servidor.definir("/v1/playlists/p1/tracks?limit=100",
                   jsonDeTeste({{"items", {{{"track", {{"name", "Noite Azul"}, {"artists", {{{"name", "Banda Lua"}}}}}}}}}}));
  ASSERT_EQ(painel.playlists().size(), 2u);
  // The second entry, after the liked songs, is read and crossed with the given collection.
  painel.escolher(painel.playlists()[1], {tenho});
  EXPECT_EQ(painel.resumo(), "Set: você tem 1 de 1.");
  EXPECT_EQ(painel.levarParaPendrive().faixas, (std::vector<std::shared_ptr<Faixa>>{tenho}));
}

// esperar returns nothing both on timeout and when fechar is called from another thread, and in
// neither case is the callback called. The port is closed afterwards.
TEST(RetornoLocalSpotify, SemRetornoNoPrazoOuFechadoNaoDevolveNada) {
  RetornoLocal curto(std::chrono::milliseconds(50));
  int chamadas = 0;
  // 50 ms with no connection, so the wait ends empty.
  EXPECT_FALSE(curto.esperar([&](const std::string&) { return std::to_string(++chamadas); }));
  RetornoLocal longo(std::chrono::minutes(5));
  // fechar comes 30 ms into a five-minute wait and must end it early.
  std::thread fechar([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    longo.fechar();
  });
  EXPECT_FALSE(longo.esperar([&](const std::string&) { return std::to_string(++chamadas); }));
  fechar.join();
  EXPECT_EQ(chamadas, 0);
  EXPECT_EQ(navegar(longo.porta(), "/callback").first, "(recusada)");
}

// Built with false, the panel reads the return from the address the program was opened on, through
// aoIniciar. It classifies that address as no return, a failure or a connection.
TEST_F(SpotifyPainel, LoginPeloNavegadorListaAoVoltarOuMostraAFalha) {
  auto sp = novo(&cofre);
  PainelSpotify painel(*sp, false);
  EXPECT_EQ(painel.aviso(), "");
  // The bare return address, with no parameters, is nenhum and leaves the notice empty.
  EXPECT_EQ(painel.aoIniciar(std::string(VOLTA)), PainelSpotify::Retorno::nenhum);

  const auto pagina = painel.entrar("  meu-app ");
  ASSERT_TRUE(pagina.has_value());
  EXPECT_NE(pagina->find("client_id=meu-app&"), std::string::npos);
  // An error return is a failure even without a state, and the error goes into the notice.
  EXPECT_EQ(painel.aoIniciar(std::string(VOLTA) + "?error=access_denied"), PainelSpotify::Retorno::falhou);
  EXPECT_EQ(painel.aviso(), "O Spotify recusou: access_denied");

  servidor.definir("/api/token", jsonDeTeste({{"access_token", ACESSO_1}, {"expires_in", 3600}}));
  servidor.definir("/v1/me/playlists?limit=50",
                   jsonDeTeste({{"items", {{{"id", "p1"}, {"name", "Set"}, {"tracks", {{"total", 2}}}}}}}));
  const std::string estado = pagina->substr(pagina->find("&state=") + 7);
  // A matching return connects and lists the playlists at once; the count of 2 includes the liked
  // songs. The client id field shows the trimmed value.
  EXPECT_EQ(painel.aoIniciar(std::string(VOLTA) + "?code=c&state=" + estado), PainelSpotify::Retorno::conectou);
  EXPECT_EQ(painel.aviso(), "2 playlists. Escolha uma.");
  EXPECT_EQ(painel.campoClientId(), "meu-app");

  painel.sair();
  EXPECT_EQ(painel.aviso(), "Desconectado.");
  EXPECT_TRUE(painel.playlists().empty());
  EXPECT_FALSE(painel.mostrarSair());

  ajustes.clientIdPadrao = "";
  auto semId = novo(&cofre);
  PainelSpotify semIdPainel(*semId, false);
  // A blank client id with no default gives no page, and the reason goes into the notice.
  EXPECT_EQ(semIdPainel.entrar(" "), std::nullopt);
  EXPECT_EQ(semIdPainel.aviso(), "Falta o Client ID do app do Spotify.");
}

// Crosses a playlist with the local collection: a title match despite a suffix, missing tracks
// with store links, the CSV export and the hand-off.
TEST_F(SpotifyPainel, PlaylistCruzadaComAColecao) {
  auto sp = novo(&cofre);
  conectar(*sp);
  PainelSpotify painel(*sp, false);
  auto tenho = std::make_shared<Faixa>();
  tenho->titulo = "Noite Azul";
  tenho->artista = "Banda Lua";
  const json noite = {{"name", "Noite Azul (Extended Mix)"}, {"artists", {{{"name", "Banda Lua"}}}}};
  const json falta = {{"name", "Sol \"Quente\""},
                      {"artists", {{{"name", "A"}}, {{"name", "B"}}}},
                      {"external_urls", {{"spotify", "https://open.spotify.com/track/x"}}}};
  servidor.definir("/v1/playlists/p1/tracks?limit=100",
                   jsonDeTeste({{"items", {{{"track", noite}}, {{"track", falta}}}}}));

  std::vector<std::string> avisos;
  // Each "mudou" event records the notice at that moment: first the reading message, then an empty
  // notice once the read ends.
  painel.on("mudou", [&] { avisos.push_back(painel.aviso()); }).soltar();
  painel.escolher({"p1", "Set: Verão", 2, "Ana"}, {tenho});
  EXPECT_EQ(avisos, (std::vector<std::string>{"Lendo \"Set: Verão\"...", ""}));
  EXPECT_EQ(painel.resumo(), "Set: Verão: você tem 1 de 2.");
  EXPECT_TRUE(painel.podeLevar());
  EXPECT_TRUE(painel.podeBaixar());
  const auto linhas = painel.linhas();
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_TRUE(linhas[0].tenho);
  // Artists are joined with ", " and separated from the title by " · ". The match succeeded
  // despite "(Extended Mix)", and igualA names the local title it matched.
  EXPECT_EQ(linhas[0].descricao, "Banda Lua · Noite Azul (Extended Mix)");
  EXPECT_EQ(linhas[0].igualA, "Noite Azul");
  EXPECT_FALSE(linhas[1].tenho);
  EXPECT_EQ(linhas[1].descricao, "A, B · Sol \"Quente\"");
  // The store search uses the first artist and the title, percent-encoded, with spaces as %20 and
  // quotes as %22.
  EXPECT_EQ(linhas[1].lojas.bandcamp, "https://bandcamp.com/search?q=A%20Sol%20%22Quente%22");

  const auto csv = painel.listaDoQueFalta();
  // In the expected file name, ": " became one underscore and the accented letter another.
  EXPECT_EQ(csv.nome, "faltam-Set_Ver_o.csv");
  EXPECT_EQ(csv.tipo, "text/csv");
  // CSV fields are quoted and separated by ';', with inner quotes doubled.
  EXPECT_NE(csv.conteudo.find("\n\"A, B\";\"Sol \"\"Quente\"\"\";\"https://open.spotify.com/track/x\";"),
            std::string::npos);
  const auto sel = painel.levarParaPendrive();
  EXPECT_EQ(sel.nome, "Set: Verão");
  EXPECT_EQ(sel.faixas, (std::vector<std::shared_ptr<Faixa>>{tenho}));

  // A playlist that cannot be read leaves the last result on screen.
  painel.escolher({"zz", "Outra", 1, ""}, {tenho});
  // A failed read sets the notice but keeps the previous playlist name and crossed list.
  EXPECT_EQ(painel.aviso(), "Spotify 404 em /playlists/zz/tracks?limit=100");
  EXPECT_EQ(painel.nomePlaylist(), "Set: Verão");
  EXPECT_EQ(painel.cruzado().size(), 2u);
}

// With no settings file, the defaults apply. Values from the file are read, and http to a
// non-loopback host, a non-string value or broken JSON all throw.
TEST(SpotifyAjustes, ArquivoDeConfiguracao) {
  PastaTemporaria p;
  const auto arquivo = p / "config.json";
  EXPECT_EQ(lerAjustesSpotify(arquivo).api, "https://api.spotify.com/v1");
  const auto escrever = [&](const std::string& texto) { std::ofstream(arquivo, std::ios::binary) << texto; };
  escrever(R"({"atualizacao": {}, "spotify": {"contas": "https://contas.exemplo/", "api": "http://127.0.0.1:8080/v1",
               "clientId": "abc"}})");
  const auto a = lerAjustesSpotify(arquivo);
  // The trailing '/' of the accounts address is removed.
  EXPECT_EQ(a.contas, "https://contas.exemplo");
  EXPECT_EQ(a.api, "http://127.0.0.1:8080/v1");
  EXPECT_EQ(a.clientIdPadrao, "abc");
  // A field absent from the file keeps its default.
  EXPECT_EQ(a.enderecoDeVolta, AjustesSpotify{}.enderecoDeVolta);
  escrever(R"({"spotify": {"api": "http://api.exemplo/v1"}})");
  EXPECT_THROW(lerAjustesSpotify(arquivo), std::runtime_error);  // tokens never over plain http elsewhere
  escrever(R"({"spotify": {"api": 3}})");
  EXPECT_THROW(lerAjustesSpotify(arquivo), std::runtime_error);
  escrever("{");
  EXPECT_THROW(lerAjustesSpotify(arquivo), std::runtime_error);
}

// Removes code, state, error and the fragment, plus the scheme and host, leaving the path and the
// other parameters as written.
TEST(SpotifyEndereco, VoltaSemCodigoStateNemErro) {
  EXPECT_EQ(enderecoSemRetorno("http://127.0.0.1:9/volta?code=x&state=y"), "/volta");
  EXPECT_EQ(enderecoSemRetorno("http://127.0.0.1:9/volta?painel=spotify&error=access_denied&state=y#fim"),
            "/volta?painel=spotify");
  // The other parameters keep their encoding untouched, including '+' and percent escapes.
  EXPECT_EQ(enderecoSemRetorno("/a/b?x=um+dois&code=1&y=%C3%A7"), "/a/b?x=um+dois&y=%C3%A7");
}

TEST(SpotifyPkce, Base64UrlSemPreenchimento) {
  const unsigned char bytes[] = {0xfb, 0xff, 0xbe, 0x00, 0x01};
  // Without padding, 3 bytes give 4 characters and 5 bytes give 7 (40 bits over 6 rounds up to 7),
  // with no '='.
  EXPECT_EQ(base64Url(bytes, 3), "-_--");
  EXPECT_EQ(base64Url(bytes, 5), "-_--AAE");
  // The example verifier and challenge of the PKCE standard (RFC 7636, appendix B).
  EXPECT_EQ(desafioPkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

#ifndef _WIN32
// Sets an environment variable for one test and puts the old value back.
class Ambiente {
 public:
  // Saves the current value, if any, then sets the variable, or removes it when valor is null.
  // Only the name pointer is kept, so the name must outlive the object.
  Ambiente(const char* nome, const char* valor) : nome_(nome) {
    if (const char* v = std::getenv(nome)) antigo_ = v;
    if (valor) {
      ::setenv(nome, valor, 1);
    } else {
      ::unsetenv(nome);
    }
  }
  // Restores the saved value, or unsets the variable when it had none before.
  ~Ambiente() {
    if (antigo_) {
      ::setenv(nome_, antigo_->c_str(), 1);
    } else {
      ::unsetenv(nome_);
    }
  }

 private:
  const char* nome_;
  std::optional<std::string> antigo_;
};

// Environment values win over the file and lose their trailing slash. localhost over http is
// accepted from the environment.
TEST(SpotifyAjustes, AmbienteVenceOArquivo) {
  PastaTemporaria p;
  std::ofstream(p / "config.json") << R"({"spotify": {"api": "https://arquivo.exemplo/v1"}})";
  Ambiente a("K7DJ_SPOTIFY_API", "https://ambiente.exemplo/v1/");
  Ambiente b("K7DJ_SPOTIFY_CONTAS", "http://localhost:9");
  const auto ajustes = lerAjustesSpotify(p / "config.json");
  EXPECT_EQ(ajustes.api, "https://ambiente.exemplo/v1");
  EXPECT_EQ(ajustes.contas, "http://localhost:9");
}

TEST(SpotifyCofreDoSistema, SemBarramentoDeSessaoNaoHaCofre) {
  Ambiente a("DBUS_SESSION_BUS_ADDRESS", nullptr);
  Ambiente b("XDG_RUNTIME_DIR", nullptr);
  // With neither a bus address nor a runtime folder, no store is found.
  EXPECT_EQ(cofreDoSistema(), nullptr);
  // An address pointing at a socket path that does not exist also gives null.
  Ambiente c("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nao/existe/bus");
  EXPECT_EQ(cofreDoSistema(), nullptr);
}

// A session bus of the test's own (dbus-daemon), stopped at the end. It starts no services on
// demand, so a Secret Service is there only when the test runs one.
class BarramentoPrivado {
 public:
  BarramentoPrivado() {
    const auto config = pasta_ / "sessao.conf";
    // The config makes the bus listen on a socket in its own temporary folder, with a policy that
    // allows any send and any name.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << pasta_.caminho().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                             "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    // --fork returns once the daemon runs in the background. The two --print options write the
    // address and then the pid to stdout, one per line.
    const std::string comando =
        "dbus-daemon --config-file='" + config.string() + "' --fork --print-address=1 --print-pid=1";
    FILE* p = ::popen(comando.c_str(), "r");
    if (!p) return;
    char linha[512];
    // The first line is the address and the second the pid; if either is missing, pronto stays
    // false.
    if (std::fgets(linha, sizeof linha, p)) endereco = linha;
    if (std::fgets(linha, sizeof linha, p)) pid_ = static_cast<pid_t>(std::atol(linha));
    ::pclose(p);
    // Drops the trailing newline. On an empty string, npos + 1 wraps to 0 and the string stays
    // empty.
    endereco.erase(endereco.find_last_not_of("\r\n") + 1);
  }
  ~BarramentoPrivado() {
    // Stops the daemon only when a pid was read.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  bool pronto() const { return !endereco.empty() && pid_ > 0; }
  std::string endereco;

 private:
  PastaTemporaria pasta_;
  pid_t pid_ = 0;
};

// Asks the shell quietly whether the command exists; true on exit status 0.
bool temPrograma(const char* nome) {
  return std::system(("command -v " + std::string(nome) + " > /dev/null 2>&1").c_str()) == 0;
}

// A real session bus with no Secret Service on it: found out at once, nothing hangs.
TEST(SpotifyCofreDoSistema, BarramentoSemServicoDeSegredosNaoHaCofre) {
  if (!temPrograma("dbus-daemon")) GTEST_SKIP() << "sem dbus-daemon";
  BarramentoPrivado barramento;
  ASSERT_TRUE(barramento.pronto());
  Ambiente a("DBUS_SESSION_BUS_ADDRESS", barramento.endereco.c_str());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cofreDoSistema(), nullptr);
  // The ten-second bound catches a hang without requiring any exact time.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// A bus that takes the connection and never says a word: the search gives up in seconds.
TEST(SpotifyCofreDoSistema, BarramentoMudoNaoTrava) {
  PastaTemporaria pasta;
  const std::string caminho = (pasta / "mudo").string();
  // A Unix socket that listens but never accepts or writes: a connect goes into its backlog and
  // then nothing answers.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(caminho.size(), sizeof a.sun_path);
  // Copies the path with its terminating null; the size check above keeps it inside sun_path.
  std::memcpy(a.sun_path, caminho.c_str(), caminho.size() + 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 4), 0);
  Ambiente e("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + caminho).c_str());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cofreDoSistema(), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  ::close(s);
}

// The real thing: the GNOME keyring on a private bus, with a new keyring unlocked by a password.
TEST(SpotifyCofreDoSistema, GuardaLeEApagaNoChaveiroDoGnome) {
  // Skipped when either program is missing.
  if (!temPrograma("dbus-daemon") || !temPrograma("gnome-keyring-daemon")) GTEST_SKIP() << "sem gnome-keyring";
  PastaTemporaria casa;
  std::filesystem::create_directories(casa / "run");
  // The runtime folder is owner-only, as the XDG runtime directory rules require.
  std::filesystem::permissions(casa / "run", std::filesystem::perms::owner_all);
  BarramentoPrivado barramento;
  ASSERT_TRUE(barramento.pronto());
  Ambiente a("DBUS_SESSION_BUS_ADDRESS", barramento.endereco.c_str());
  const std::string c = casa.caminho().string();
  // The keyring daemon leaves when its bus does.
  const std::string iniciar = "HOME='" + c + "' XDG_DATA_HOME='" + c + "/dados' XDG_RUNTIME_DIR='" + c +
                              "/run' sh -c 'printf senha | gnome-keyring-daemon --unlock --components=secrets'"
                              " > /dev/null 2>&1";
  // The password reaches --unlock through stdin. HOME and the XDG folders point into the temporary
  // home, so the daemon's files stay there.
  ASSERT_EQ(std::system(iniciar.c_str()), 0);

  // The daemon takes its name on the bus a moment after it answers.
  std::unique_ptr<Cofre> cofre;
  // Up to 50 tries 100 ms apart, about five seconds, while the daemon claims its name.
  for (int i = 0; i < 50 && !cofre; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cofre = cofreDoSistema();
  }
  ASSERT_NE(cofre, nullptr);
  // Reading a missing name gives nullopt, a second write replaces the first, and deleting twice
  // still reports success.
  EXPECT_EQ(cofre->ler("k7-teste"), std::nullopt);
  EXPECT_TRUE(cofre->gravar("k7-teste", "segredo-ç-1"));
  EXPECT_EQ(cofre->ler("k7-teste"), "segredo-ç-1");
  EXPECT_TRUE(cofre->gravar("k7-teste", "segredo-2"));
  EXPECT_EQ(cofre->ler("k7-teste"), "segredo-2");
  EXPECT_TRUE(cofre->apagar("k7-teste"));
  EXPECT_EQ(cofre->ler("k7-teste"), std::nullopt);
  EXPECT_TRUE(cofre->apagar("k7-teste"));

  // The client keeps its tokens there across runs, and nothing of them in the plain store.
  ServidorHttp servidor;
  PastaTemporaria dados;
  Armazem armazem(dados.caminho());
  AjustesSpotify ajustes;
  ajustes.contas = servidor.url("");
  ajustes.api = servidor.url("/v1");
  servidor.definir("/api/token",
                   jsonDeTeste({{"access_token", ACESSO_1}, {"refresh_token", RENOVA_1}, {"expires_in", 3600}}));
  {
    // No RelogioSpotify is passed to this client, unlike the fixture's.
    Spotify sp(armazem, cofre.get(), ajustes);
    const std::string pagina = sp.entrar();
    EXPECT_TRUE(
        sp.voltaDoLogin(ajustes.enderecoDeVolta + "?code=c&state=" + pagina.substr(pagina.find("&state=") + 7)));
    EXPECT_TRUE(sp.guardadoNoCofre());
  }
  // A second client on the same stores, made after the first is gone, finds the tokens in the
  // keyring.
  Spotify depois(armazem, cofre.get(), ajustes);
  EXPECT_TRUE(depois.conectado());
  EXPECT_EQ(depois.token(), ACESSO_1);
  EXPECT_EQ(lerArquivos(dados.caminho()).find(ACESSO_1), std::string::npos);
  depois.sair();
  // sair removes the entry under CHAVE_SPOTIFY from the keyring.
  EXPECT_EQ(cofre->ler(CHAVE_SPOTIFY), std::nullopt);
}
#endif

}  // namespace
}  // namespace k7
