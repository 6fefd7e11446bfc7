/*
 * Tests the Spotify panel UI against a local HTTP server that serves both the accounts and the API
 * addresses, with secrets kept in memory. Sign-in is played out by voltarDoNavegador, which takes
 * the listener's port and the state from the sign-in address and sends the callback request from a
 * detached thread, while esperarAte pumps the Qt event loop until the panel is no longer busy. The
 * first test signs in, picks a playlist, matches its tracks against a one-file library, hands the
 * matches to the pen drive, saves them as a local playlist, exports the missing ones and renders
 * the panel. The second covers a browser that cannot be opened.
 */
#include "app/janela/painel_spotify_ui.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/armazem.h"
#include "base/laco_manual.h"
#include "dj/spotify/cofre.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"
#include "support/servidor_http.h"

namespace k7 {
namespace {

using json = nlohmann::json;

class CofreNaMemoria : public Cofre {
 public:
  // The transparent comparator std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> itens;
  std::optional<std::string> ler(std::string_view n) override {
    auto i = itens.find(n);
    return i == itens.end() ? std::nullopt : std::optional<std::string>(i->second);
  }
  // Writes and deletes always report success; deleting a missing name changes nothing.
  bool gravar(std::string_view n, std::string_view s) override {
    itens[std::string(n)] = std::string(s);
    return true;
  }
  bool apagar(std::string_view n) override {
    itens.erase(std::string(n));
    return true;
  }
};

// The browser: follows the sign-in page's redirect back to the listener with a code and the state.
void voltarDoNavegador(const std::string& pagina) {
  // The port follows the percent-encoded host in redirect_uri and ends at the next '%'; for
  // "...127.0.0.1%3A5000%2F..." the port read is 5000.
  const std::string antes = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
  const auto pos = pagina.find(antes) + antes.size();
  const int porta = std::stoi(pagina.substr(pos, pagina.find('%', pos) - pos));
  // Everything after "&state=" is taken as the state, so it must be the address's last parameter.
  const std::string estado = pagina.substr(pagina.find("&state=") + 7);
  // Detached so the test can keep pumping Qt events while the app's listener answers this request.
  std::thread([porta, estado] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      // The code is fixed; the server's token endpoint answers the same whatever code is sent.
      const std::string p = "GET /callback?code=c1&state=" + estado + " HTTP/1.1\r\nHost: x\r\n\r\n";
      [[maybe_unused]] auto n = ::send(fd, p.data(), p.size(), 0);
      char buf[1024];
      // Reads until the listener closes or fails, so the socket stays open for the whole reply.
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
    }
    ::close(fd);
  }).detach();
}

// Polls for up to 20 seconds, handling events in slices of at most 20 ms so results queued to the
// event loop reach the panel; false means the time ran out.
bool esperarAte(const std::function<bool()>& pronto) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pronto()) {
    if (std::chrono::steady_clock::now() > fim) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A Spotify client on the local server with its store and secrets, and the panel's logic on it.
struct Conta {
  // pasta is declared before armazem, so the store's folder exists when armazem is built; the
  // static ajustes is usable during initialisation.
  explicit Conta(teste::ServidorHttp& servidor)
      : armazem(pasta.caminho()), sp(armazem, &cofre, ajustes(servidor)), painel(sp, true) {}
  static AjustesSpotify ajustes(teste::ServidorHttp& servidor) {
    AjustesSpotify aj;
    // The accounts base is the server root, so the token request lands on /api/token, and API
    // calls go under /v1.
    aj.contas = servidor.url("");
    aj.api = servidor.url("/v1");
    return aj;
  }
  teste::PastaTemporaria pasta;
  Armazem armazem;
  CofreNaMemoria cofre;
  Spotify sp;
  PainelSpotify painel;
};

TEST(PainelSpotifyUi, EntraPeloNavegadorListaCruzaELevaParaOPendrive) {
  teste::ServidorHttp servidor;
  servidor.definir("/api/token", {200, json{{"access_token", "a1"}, {"expires_in", 3600}}.dump(), "application/json"});
  servidor.definir("/v1/me/playlists?limit=50",
                   {200, json{{"items", {{{"id", "p1"}, {"name", "Set <b>"}, {"tracks", {{"total", 1}}}}}}}.dump(),
                    "application/json"});
  // Two tracks, of which only "Noite Azul" by "Banda Lua" has a file in the library, hence "1 de
  // 2".
  servidor.definir("/v1/playlists/p1/tracks?limit=100",
                   {200,
                    json{{"items",
                          {{{"track", {{"name", "Noite Azul"}, {"artists", {{{"name", "Banda Lua"}}}}}}},
                           {{"track", {{"name", "Outra"}, {"artists", {{{"name", "X"}}}}}}}}}}
                        .dump(),
                    "application/json"});
  Conta conta(servidor);
  Spotify& sp = conta.sp;
  PainelSpotify& painel = conta.painel;
  teste::PastaTemporaria& pasta = conta.pasta;
  LacoManual laco;
  Biblioteca bib(laco, std::nullopt, 1);
  ArquivoDeAudio a;
  a.nome = "Banda Lua - Noite Azul.mp3";
  // Empty content is enough here; nothing in this test reads the audio.
  a.ler = [] { return std::vector<std::uint8_t>{}; };
  bib.adicionar({a});

  PainelSpotifyUi ui(painel, bib);
  ui.resize(420, 700);
  std::vector<std::string> abertas;
  // Stands in for the system browser: records the address, answers the listener and reports the
  // browser as opened.
  ui.abrirNavegador = [&](const std::string& p) {
    abertas.push_back(p);
    voltarDoNavegador(p);
    return true;
  };
  std::optional<SelecaoParaPendrive> levada;
  ui.aoLevar = [&](const SelecaoParaPendrive& s) { levada = s; };

  ui.entrar();
  ASSERT_EQ(abertas.size(), 1u);
  ASSERT_TRUE(esperarAte([&] { return !ui.ocupado(); }));
  EXPECT_EQ(ui.aviso(), "2 playlists. Escolha uma.");
  EXPECT_TRUE(sp.conectado());
  ui.escolher(1);
  ASSERT_TRUE(esperarAte([&] { return !ui.ocupado(); }));
  // One more pass so updates queued when work finished land before the summary is read.
  QApplication::processEvents();
  EXPECT_EQ(painel.resumo(), "Set <b>: você tem 1 de 2.");
  auto botoes = ui.findChildren<QPushButton*>();
  QPushButton* levar = nullptr;
  // The button is found by its visible text.
  for (auto* b : botoes)
    if (b->text() == QString::fromUtf8("Levar estas para o pendrive")) levar = b;
  ASSERT_TRUE(levar);
  levar->click();
  ASSERT_TRUE(levada);
  EXPECT_EQ(levada->faixas.size(), 1u);
  EXPECT_EQ(levada->faixas[0], bib.faixas()[0]);

  // Saved as a local playlist of what matched, in the Spotify playlist's order.
  std::optional<std::int64_t> salva;
  ui.aoSalvarPlaylist = [&](std::int64_t id) { salva = id; };
  QPushButton* salvar = ui.findChild<QPushButton*>("salvarComoPlaylist");
  ASSERT_TRUE(salvar);
  salvar->click();
  ASSERT_TRUE(salva);
  EXPECT_EQ(bib.playlists().no(*salva)->nome, "Spotify — Set <b>");
  EXPECT_EQ(bib.faixasDaPlaylist(*salva), std::vector<Biblioteca::Ref>{bib.faixas()[0]});
  EXPECT_EQ(ui.aviso(), QString::fromUtf8("Playlist \"Spotify — Set <b>\" salva com 1 música."));

  // Replaces the save dialog with a path in the temporary folder for the suggested name.
  ui.escolherOndeSalvar = [&](const std::string& nome) { return (pasta / nome).string(); };
  ui.baixarFaltantes();
  EXPECT_TRUE(std::filesystem::exists(pasta / "faltam-Set_b_.csv"));

  QImage img(ui.size(), QImage::Format_ARGB32);
  ui.render(&img);
  std::filesystem::create_directories(K7_ARTEFATOS);
  img.save(QString::fromStdString(std::string(K7_ARTEFATOS) + "/painel_spotify.png"));
}

// No browser could be opened: the panel says so, shows the sign-in address to copy, and keeps
// listening, so the sign-in made in another browser still lands.
TEST(PainelSpotifyUi, WithoutABrowserTheAddressIsShownToCopyAndTheListenerWaits) {
  teste::ServidorHttp servidor;
  servidor.definir("/api/token", {200, json{{"access_token", "a1"}, {"expires_in", 3600}}.dump(), "application/json"});
  servidor.definir("/v1/me/playlists?limit=50", {200, json{{"items", json::array()}}.dump(), "application/json"});
  Conta conta(servidor);
  Spotify& sp = conta.sp;
  PainelSpotify& painel = conta.painel;
  LacoManual laco;
  Biblioteca bib(laco, std::nullopt, 1);
  PainelSpotifyUi ui(painel, bib);
  ui.resize(420, 700);
  // Shown so the address field's visibility can be checked.
  ui.show();
  std::string pagina;
  ui.abrirNavegador = [&](const std::string& p) {
    pagina = p;
    // Returning false reports that no browser opened, which is what makes the panel show the
    // address to copy.
    return false;
  };
  ui.entrar();
  ASSERT_FALSE(pagina.empty());
  auto* campo = ui.findChild<QLineEdit*>("enderecoEntrar");
  auto* copiar = ui.findChild<QPushButton*>("copiarEndereco");
  ASSERT_TRUE(campo && copiar);
  EXPECT_TRUE(campo->isVisible());
  EXPECT_EQ(campo->text().toStdString(), pagina);
  EXPECT_EQ(ui.aviso(), "Não consegui abrir o navegador. Copie este endereço e abra em qualquer navegador:");
  copiar->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), pagina);
  EXPECT_TRUE(ui.ocupado()) << "still listening";

  // Completing sign-in from the shown address ends the wait and hides the field.
  voltarDoNavegador(pagina);  // the DJ pasted it in some browser
  ASSERT_TRUE(esperarAte([&] { return !ui.ocupado(); }));
  EXPECT_TRUE(sp.conectado());
  EXPECT_FALSE(campo->isVisible());
}

}  // namespace
}  // namespace k7
