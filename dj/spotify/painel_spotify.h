#pragma once
// The Spotify panel without its widgets: what it shows (the client ID field, the sign-in and
// "Sair" buttons, the notice, the playlists, the match results) and what its buttons do. The
// widgets paint from here and call the handlers, so the logic is tested without a window.
//
// The sign-in opens the system's web browser, which comes back to a listener on this machine
// (RetornoLocal) whose address is the sign-in's redirect.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/emissor.h"
#include "dj/spotify/spotify.h"
#include "dj/spotify/cruzar.h"

namespace k7 {

// One line of the result list.
struct LinhaSpotify {
  bool tenho = false;
  std::string descricao;  // the artists joined with ", ", " · ", the title
  std::string igualA;     // for a match: the collection track's title
  OndeComprar lojas;      // for a missing track: the shop searches
};

// The list of what is missing, as offered for download.
struct ArquivoParaBaixar {
  std::string nome;
  std::string tipo;
  std::string conteudo;
};

// Events: "mudou" (no payload) whenever anything shown changed, each notice included, so a
// front end sees "Lendo suas playlists..." before the list arrives.
class PainelSpotify : public Emissor {
 public:
  static constexpr std::string_view TITULO = "Playlists do Spotify";
  // The redirect to register with the app for the desktop program: Spotify accepts any port
  // on a loopback redirect in a sign-in with PKCE, as long as the path matches.
  static constexpr std::string_view ENDERECO_PARA_REGISTRAR = "http://127.0.0.1:43117/callback";

  PainelSpotify(Spotify& spotify, bool noDesktop, Lojas lojas = {});

  // What is shown.
  const std::string& campoClientId() const { return campo_; }
  std::string dicaDoCampo() const;  // "Client ID (<developer site>)"
  std::string enderecoDeVolta() const {
    return noDesktop_ ? std::string(ENDERECO_PARA_REGISTRAR) : spotify_.enderecoDeVolta();
  }
  bool entrarHabilitado() const { return true; }
  std::string rotuloEntrar() const;
  bool mostrarSair() const { return spotify_.conectado(); }
  const std::string& aviso() const { return aviso_; }
  const std::vector<PlaylistSpotify>& playlists() const { return playlists_; }
  const std::string& nomePlaylist() const { return nomePlaylist_; }
  const std::vector<Cruzamento>& cruzado() const { return cruzado_; }
  std::vector<LinhaSpotify> linhas() const;
  std::size_t quantasTenho() const;
  bool podeLevar() const { return quantasTenho() > 0; }
  bool podeBaixar() const { return quantasTenho() < cruzado_.size(); }

  // Brings the shown state up to date; a message replaces the notice.
  void repintar(std::optional<std::string> mensagem = std::nullopt);
  // The panel opened: repainted, and the playlists listed when none are shown yet.
  void abrir();

  void clientIdMudou(std::string_view valor);
  // The sign-in button: the field's value becomes the client ID and the sign-in starts, coming
  // back to `volta` (the desktop program's listener; the setting's address when empty). Gives
  // the sign-in page's address to open; none when it failed (the notice says why).
  std::optional<std::string> entrar(std::string_view campo, std::string_view volta = {});
  void sair();
  void listarPlaylists();
  // A playlist's button: its tracks are read and matched against the collection.
  void escolher(const PlaylistSpotify& playlist, const std::vector<std::shared_ptr<Faixa>>& colecao);

  // At start-up, with the address the program was opened with.
  enum class Retorno { nenhum, conectou, falhou };
  Retorno aoIniciar(std::string_view endereco);
  // The desktop program's listener got the browser back: the state is checked first, and a
  // return that does not carry this sign-in's state is refused before anything is sent.
  Retorno voltaLocal(std::string_view endereco);

  // "Levar estas para o pendrive".
  SelecaoParaPendrive levarParaPendrive() const { return selecaoParaPendrive(nomePlaylist_, cruzado_); }
  // "Baixar lista do que falta".
  ArquivoParaBaixar listaDoQueFalta() const;
  // The summary line: name, ": você tem ", matched, " de ", total, ".".
  std::string resumo() const;

 private:
  void avisar(std::string texto);

  Spotify& spotify_;
  bool noDesktop_;
  Lojas lojas_;
  std::string campo_;
  std::string aviso_;
  std::vector<PlaylistSpotify> playlists_;
  std::string nomePlaylist_;
  std::vector<Cruzamento> cruzado_;
};

}  // namespace k7
