#pragma once
// The side panel "Playlists do Spotify": the client ID, the sign-in through the system browser
// and the loopback listener, the playlists, the result of a match with its shop links, the list
// of what is missing and the hand-off to the export. The requests to Spotify run on a thread of
// their own, one at a time; the panel shows their notices as they come and paints the rest when
// each is done. UI thread.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <thread>

#include "base/emissor.h"
#include "base/vida.h"
#include "dj/colecao/biblioteca.h"
#include "dj/spotify/painel_spotify.h"
#include "dj/spotify/retorno_local.h"

namespace k7 {

class PainelSpotifyUi : public QWidget {
  Q_OBJECT
 public:
  PainelSpotifyUi(PainelSpotify& painel, Biblioteca& bib, QWidget* pai = nullptr);
  ~PainelSpotifyUi() override;

  // The panel opened: repainted, and the playlists listed when none are shown yet.
  void abrir();
  // "Levar estas para o pendrive": the export panel takes the selection.
  std::function<void(const SelecaoParaPendrive&)> aoLevar;
  // How the sign-in page opens (the system browser; replaced in tests): false when no browser
  // could be opened, and the panel then shows the address to paste into one.
  std::function<bool(const std::string& endereco)> abrirNavegador;
  // How "Baixar lista do que falta" picks where to save (a save dialog; replaced in tests).
  std::function<std::string(const std::string& nomeSugerido)> escolherOndeSalvar;

  bool ocupado() const { return ocupado_; }
  QString aviso() const;

  // The buttons' work, public for the tests.
  void entrar();
  void escolher(int indice);
  void baixarFaltantes();
  // "Salvar como playlist": a playlist "Spotify — NOME" at the tree's root with the matched
  // tracks in the Spotify playlist's order. Its id; none when nothing matched.
  std::optional<std::int64_t> salvarComoPlaylist();
  // Told the new playlist's id (the window shows it).
  std::function<void(std::int64_t)> aoSalvarPlaylist;

 private:
  // Runs `f` (a request to Spotify) on the panel's thread; `depois` on the UI thread after it.
  void emSegundoPlano(std::function<void()> f, std::function<void()> depois = {});
  void pintar();

  PainelSpotify& painel_;
  Biblioteca& bib_;
  QLineEdit* clientId_;
  QLabel* volta_;
  QPushButton* entrar_;
  QPushButton* sair_;
  QLabel* aviso_;
  QWidget* endereco_;  // the sign-in address with "Copiar", while no browser took it
  QLineEdit* enderecoTexto_;
  QWidget* playlists_;
  QVBoxLayout* playlistsLayout_;
  QWidget* resultado_;
  QVBoxLayout* resultadoLayout_;
  std::atomic<bool> ocupado_{false};
  std::thread trabalho_;
  std::unique_ptr<RetornoLocal> retorno_;
  Inscricao mudou_;
  Vida vida_;
};

}  // namespace k7
