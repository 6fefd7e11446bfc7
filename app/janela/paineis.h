#pragma once
// The collection browser and the three side panels joined to the booth: the list in the
// browser box, drops on the window and "+ Músicas", the analysis bar, the controller's action
// table and panel, the computer keyboard, the Spotify panel and the export panel, and the pills
// they keep. Built after the booth, destroyed before it. UI thread.

#include <QObject>
#include <QPointer>
#include <memory>

#include "app/acoes.h"
#include "app/janela/arvore_de_playlists.h"
#include "app/janela/janela.h"
#include "app/janela/lista.h"
#include "app/janela/painel_controladora.h"
#include "app/janela/painel_exportar.h"
#include "app/janela/painel_spotify_ui.h"
#include "app/sessao.h"
#include "dj/controladora/teclado.h"
#include "dj/spotify/cofre.h"
#include "dj/spotify/painel_spotify.h"
#include "dj/spotify/spotify.h"

namespace k7 {

class Armazem;

class Paineis : public QObject {
  Q_OBJECT
 public:
  Paineis(Sessao& sessao, JanelaPrincipal& janela, Armazem& armazem);
  ~Paineis() override;

  Navegador& navegador() { return *navegador_; }
  ArvoreDePlaylists& arvore() { return *arvore_; }
  PainelControladora& controladora() { return *controladora_; }
  PainelExportar& exportar() { return *exportar_; }
  PainelSpotifyUi* spotify() { return spotifyUi_.data(); }
  Teclado& teclado() { return teclado_; }
  // Runs an action of the table by id, as a controller message would.
  void agir(const std::string& acao, double valor);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void pintarPilulas();

  Sessao& s_;
  JanelaPrincipal& j_;
  Armazem& armazem_;
  Navegador* navegador_ = nullptr;
  ArvoreDePlaylists* arvore_ = nullptr;
  PainelControladora* controladora_ = nullptr;
  PainelExportar* exportar_ = nullptr;
  std::unique_ptr<Cofre> cofre_;
  std::unique_ptr<Spotify> spotify_;
  std::unique_ptr<PainelSpotify> painelSpotify_;
  QPointer<PainelSpotifyUi> spotifyUi_;
  Teclado teclado_;
  std::vector<Inscricao> inscricoes_;
};

}  // namespace k7
