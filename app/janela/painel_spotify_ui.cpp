/*
 * Paints the state held by PainelSpotify (login, playlists, the crossing with the collection) and
 * forwards the DJ's clicks to it. Slow calls go through emSegundoPlano: listing, crossing, and
 * waiting for the login's return. emSegundoPlano runs one worker thread at a time and keeps
 * ocupado_ set until the result is painted back on the UI thread. Notices raised during a request
 * reach aviso_ through queued calls checked against vida_. Results leave through aoLevar,
 * aoSalvarPlaylist and the CSV file that baixarFaltantes writes.
 */
#include "app/janela/painel_spotify_ui.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaObject>

#include "app/janela/abrir_url.h"
#include "base/arquivos.h"
#include "base/duravel.h"
#include "base/plural.h"

namespace k7 {
namespace {

// Copies by explicit size, so embedded zero bytes are kept.
QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Empties a layout from the front until takeAt returns null, recursing into nested layouts.
// Widgets go by deleteLater, since pintar can run from a click on a button this very call removes,
// as baixarFaltantes does after a failed save.
void limpar(QLayout* l) {
  while (QLayoutItem* i = l->takeAt(0)) {
    if (QWidget* w = i->widget()) w->deleteLater();
    if (QLayout* f = i->layout()) limpar(f);
    delete i;
  }
}

}  // namespace

PainelSpotifyUi::PainelSpotifyUi(PainelSpotify& painel, Biblioteca& bib, QWidget* pai)
    : QWidget(pai), painel_(painel), bib_(bib) {
  setObjectName("painelSpotify");
  // Default browser opener; entrar reads a false return as failure and shows the address instead.
  abrirNavegador = [](const std::string& e) { return abrirUrl(e); };
  // Default save dialog suggesting the list's own name; an empty path means cancelled.
  escolherOndeSalvar = [this](const std::string& nome) {
    return QFileDialog::getSaveFileName(this, QString::fromUtf8("Baixar lista do que falta"), q(nome),
                                        QString::fromUtf8("CSV (*.csv)"))
        .toStdString();
  };
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  auto* intro = new QLabel(QString::fromUtf8("Lê só as suas playlists e mostra o que você já tem aqui e o que falta comprar. "
                                             "Tocar música do Spotify dentro do K7 DJ não é permitido pelo Spotify (proíbe "
                                             "mixar o conteúdo deles)."),
                           this);
  intro->setWordWrap(true);
  intro->setStyleSheet("color: #7b8390;");
  v->addWidget(intro);
  auto* app = new QLabel(QString::fromUtf8("App do Spotify"), this);
  QFont fb = app->font();
  fb.setBold(true);
  app->setFont(fb);
  v->addWidget(app);
  clientId_ = new QLineEdit(this);
  clientId_->setObjectName("clientId");
  clientId_->setPlaceholderText(q(painel_.dicaDoCampo()));
  // The Client ID is handed over when editing ends, not on each keystroke.
  connect(clientId_, &QLineEdit::editingFinished, this,
          [this] { painel_.clientIdMudou(clientId_->text().toStdString()); });
  v->addWidget(clientId_);
  volta_ = new QLabel(this);
  volta_->setWordWrap(true);
  volta_->setTextFormat(Qt::RichText);
  volta_->setStyleSheet("color: #7b8390;");
  v->addWidget(volta_);
  auto* linha = new QHBoxLayout;
  entrar_ = new QPushButton(this);
  entrar_->setObjectName("entrarSpotify");
  entrar_->setProperty("forte", true);
  connect(entrar_, &QPushButton::clicked, this, [this] { entrar(); });
  sair_ = new QPushButton(QString::fromUtf8("Sair"), this);
  connect(sair_, &QPushButton::clicked, this, [this] {
    // Leaving is ignored while a request is under way.
    if (ocupado_) return;
    painel_.sair();
    pintar();
  });
  linha->addWidget(entrar_);
  linha->addWidget(sair_);
  linha->addStretch(1);
  v->addLayout(linha);
  aviso_ = new QLabel(this);
  aviso_->setObjectName("aviso");
  aviso_->setWordWrap(true);
  // Plain text, so notices are shown as written and never read as markup.
  aviso_->setTextFormat(Qt::PlainText);
  v->addWidget(aviso_);
  endereco_ = new QWidget(this);
  auto* le = new QHBoxLayout(endereco_);
  le->setContentsMargins(0, 0, 0, 0);
  enderecoTexto_ = new QLineEdit(endereco_);
  enderecoTexto_->setObjectName("enderecoEntrar");
  enderecoTexto_->setReadOnly(true);
  auto* copiar = new QPushButton(QString::fromUtf8("Copiar"), endereco_);
  copiar->setObjectName("copiarEndereco");
  connect(copiar, &QPushButton::clicked, this, [this] {
    // Copying also selects the address, so the DJ sees what was taken.
    QGuiApplication::clipboard()->setText(enderecoTexto_->text());
    enderecoTexto_->selectAll();
  });
  le->addWidget(enderecoTexto_, 1);
  le->addWidget(copiar);
  endereco_->hide();
  v->addWidget(endereco_);
  auto* suas = new QLabel(QString::fromUtf8("Suas playlists"), this);
  suas->setFont(fb);
  v->addWidget(suas);
  playlists_ = new QWidget(this);
  playlistsLayout_ = new QVBoxLayout(playlists_);
  playlistsLayout_->setContentsMargins(0, 0, 0, 0);
  v->addWidget(playlists_);
  resultado_ = new QWidget(this);
  resultadoLayout_ = new QVBoxLayout(resultado_);
  resultadoLayout_->setContentsMargins(0, 0, 0, 0);
  v->addWidget(resultado_);
  v->addStretch(1);

  // The notices of a request come from its thread: the text travels to the UI thread by value.
  mudou_ = painel_.mudou.on([this, vivo = vida_.sinal()] {
    const QString texto = q(painel_.aviso());
    QMetaObject::invokeMethod(
        this, [this, vivo, texto] {
          // A notice arriving after the panel's Vida has ended is dropped here.
          if (vivo) aviso_->setText(texto);
        },
        Qt::QueuedConnection);
  });
  pintar();
}

PainelSpotifyUi::~PainelSpotifyUi() {
  // The listener is closed before the worker is joined, as the worker may be inside its esperar;
  // the subscription is cancelled last.
  if (retorno_) retorno_->fechar();
  if (trabalho_.joinable()) trabalho_.join();
  mudou_.cancelar();
}

QString PainelSpotifyUi::aviso() const {
  return aviso_->text();
}

void PainelSpotifyUi::emSegundoPlano(std::function<void()> f, std::function<void()> depois) {
  // A request made while another runs is dropped, not queued.
  if (ocupado_) return;
  // The finished thread is joined before trabalho_ is reassigned, since assigning to a joinable
  // std::thread terminates the program.
  if (trabalho_.joinable()) trabalho_.join();
  ocupado_ = true;
  entrar_->setEnabled(false);
  trabalho_ = std::thread([this, f = std::move(f), depois = std::move(depois), vivo = vida_.sinal()] {
    f();
    QMetaObject::invokeMethod(
        this,
        [this, depois, vivo] {
          // On the UI thread, ocupado_ clears first, then depois runs, then pintar. The painting
          // therefore sees what depois changed, and entrar_ comes back on.
          if (!vivo) return;
          ocupado_ = false;
          if (depois) depois();
          pintar();
        },
        Qt::QueuedConnection);
  });
}

void PainelSpotifyUi::abrir() {
  pintar();
  // Lists only when none are held, so reopening the panel does not reload them; an empty list is
  // asked for again on every open.
  if (painel_.playlists().empty()) emSegundoPlano([this] { painel_.listarPlaylists(); });
}

void PainelSpotifyUi::entrar() {
  if (ocupado_) return;
  try {
    // The listener is made first because its address goes into the login page; a failure to make
    // it is shown as a notice.
    retorno_ = std::make_unique<RetornoLocal>();
  } catch (const std::exception& e) {
    painel_.repintar(e.what());
    pintar();
    return;
  }
  const auto pagina = painel_.entrar(clientId_->text().toStdString(), retorno_->endereco());
  pintar();
  if (!pagina) {
    // Without a page there is nothing to wait for, so the listener is dropped at once.
    retorno_.reset();
    return;
  }
  // The listener waits either way: the DJ can take the address to any browser.
  const bool abriu = abrirNavegador && abrirNavegador(*pagina);
  // The address is filled either way but shown only when the browser did not open.
  enderecoTexto_->setText(q(*pagina));
  enderecoTexto_->setCursorPosition(0);
  endereco_->setVisible(!abriu);
  painel_.repintar(abriu ? "Entre no Spotify pelo navegador que abriu."
                         : "Não consegui abrir o navegador. Copie este endereço e abra em qualquer navegador:");
  pintar();
  // The wait and the token exchange that follows it run on the panel's thread.
  emSegundoPlano(
      [this, r = retorno_.get()] {
        // Each return received goes to voltaLocal, and the notice it leaves is handed back to
        // esperar.
        const auto resultado = r->esperar([this](const std::string& e) {
          painel_.voltaLocal(e);
          return painel_.aviso();
        });
        // An empty result from esperar is read as a timeout.
        if (!resultado) painel_.repintar("O login do Spotify não voltou a tempo. Tente de novo.");
      },
      [this] {
        retorno_.reset();
        endereco_->hide();
      });
}

void PainelSpotifyUi::escolher(int indice) {
  // The index comes from a button made at the last pintar, so it is checked against the current
  // list.
  if (ocupado_ || indice < 0 || indice >= static_cast<int>(painel_.playlists().size())) return;
  const PlaylistSpotify p = painel_.playlists()[static_cast<std::size_t>(indice)];
  // The playlist and the collection are copied here on the UI thread, so the worker crosses copies
  // and not the live library.
  emSegundoPlano([this, p, colecao = bib_.faixas()] { painel_.escolher(p, colecao); });
}

void PainelSpotifyUi::baixarFaltantes() {
  const ArquivoParaBaixar a = painel_.listaDoQueFalta();
  const std::string destino = escolherOndeSalvar ? escolherOndeSalvar(a.nome) : std::string();
  if (destino.empty()) return;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(a.conteudo.data()), a.conteudo.size());
  // A successful save leaves the panel as it was; only a failure repaints, with the system's
  // message.
  if (auto ec = gravarAtomico(caminhoDeUtf8(destino), bytes)) {
    painel_.repintar("Não consegui salvar a lista: " + mensagemDoSistema(ec));
    pintar();
  }
}

std::optional<std::int64_t> PainelSpotifyUi::salvarComoPlaylist() {
  const SelecaoParaPendrive sel = painel_.levarParaPendrive();
  // With nothing to take, no playlist is created and no id returned.
  if (sel.faixas.empty()) return std::nullopt;
  std::vector<std::string> chaves;
  chaves.reserve(sel.faixas.size());
  for (const auto& f : sel.faixas) chaves.push_back(f->chave);
  const auto id = bib_.criarPlaylist(0, "Spotify — " + sel.nome);
  // If criarPlaylist gives no id, nothing is added and that empty result is returned.
  if (!id) return id;
  // n is what adicionarAPlaylist reports, and the notice counts that, not the number of keys sent.
  const int n = bib_.adicionarAPlaylist(*id, chaves);
  aviso_->setText(QString::fromUtf8("Playlist \"Spotify — %1\" salva com %2.")
                      .arg(q(sel.nome), q(contagem(static_cast<std::size_t>(n), "música", "músicas"))));
  if (aoSalvarPlaylist) aoSalvarPlaylist(*id);
  return id;
}

void PainelSpotifyUi::pintar() {
  // Refreshed only without focus, so a Client ID being typed is not overwritten.
  if (!clientId_->hasFocus()) clientId_->setText(q(painel_.campoClientId()));
  volta_->setText(QString::fromUtf8("Endereço de volta para cadastrar no app: <span style=\"font-family:monospace\">") +
                  q(painel_.enderecoDeVolta()).toHtmlEscaped() + "</span>");
  entrar_->setText(q(painel_.rotuloEntrar()));
  entrar_->setEnabled(!ocupado_ && painel_.entrarHabilitado());
  sair_->setVisible(painel_.mostrarSair());
  aviso_->setText(q(painel_.aviso()));
  if (ocupado_) return;  // the lists change under a request: painted when it is done

  // Both lists are rebuilt from scratch on each paint; each button keeps its index, which escolher
  // revalidates.
  limpar(playlistsLayout_);
  for (std::size_t i = 0; i < painel_.playlists().size(); ++i) {
    const auto& p = painel_.playlists()[i];
    auto* l = new QHBoxLayout;
    auto* b = new QPushButton(q(p.name), playlists_);
    const int indice = static_cast<int>(i);
    connect(b, &QPushButton::clicked, this, [this, indice] { escolher(indice); });
    l->addWidget(b);
    // A playlist's count shows only when the service gave one.
    if (p.total) {
      auto* n = new QLabel(QString::number(*p.total), playlists_);
      n->setStyleSheet("color: #7b8390;");
      l->addWidget(n);
    }
    l->addStretch(1);
    playlistsLayout_->addLayout(l);
  }

  limpar(resultadoLayout_);
  // With no crossing done, the result area stays empty.
  if (painel_.cruzado().empty()) return;
  auto* resumo = new QLabel(resultado_);
  resumo->setTextFormat(Qt::RichText);
  resumo->setWordWrap(true);
  resumo->setText("<b>" + q(painel_.nomePlaylist()).toHtmlEscaped() + QString::fromUtf8("</b>: você tem <b style=\"color:#28eb5a\">") +
                  QString::number(painel_.quantasTenho()) + "</b> de " + QString::number(painel_.cruzado().size()) + ".");
  resultadoLayout_->addWidget(resumo);
  auto* botoes = new QHBoxLayout;
  // Taking to the stick and saving as a playlist appear together, both gated by podeLevar.
  if (painel_.podeLevar()) {
    auto* levar = new QPushButton(QString::fromUtf8("Levar estas para o pendrive"), resultado_);
    levar->setProperty("forte", true);
    connect(levar, &QPushButton::clicked, this, [this] {
      if (aoLevar) aoLevar(painel_.levarParaPendrive());
    });
    botoes->addWidget(levar);
    auto* salvar = new QPushButton(QString::fromUtf8("Salvar como playlist"), resultado_);
    salvar->setObjectName("salvarComoPlaylist");
    connect(salvar, &QPushButton::clicked, this, [this] { salvarComoPlaylist(); });
    botoes->addWidget(salvar);
  }
  if (painel_.podeBaixar()) {
    auto* baixar = new QPushButton(QString::fromUtf8("Baixar lista do que falta"), resultado_);
    connect(baixar, &QPushButton::clicked, this, [this] { baixarFaltantes(); });
    botoes->addWidget(baixar);
  }
  botoes->addStretch(1);
  resultadoLayout_->addLayout(botoes);
  for (const LinhaSpotify& l : painel_.linhas()) {
    auto* r = new QLabel(resultado_);
    r->setTextFormat(Qt::RichText);
    r->setWordWrap(true);
    r->setOpenExternalLinks(true);
    // Every text from the service is escaped before it enters the rich-text line;
    // setOpenExternalLinks lets the store links open in the system browser.
    QString t = l.tenho ? "<span style=\"color:#28eb5a\">tenho</span> " : "<span style=\"color:#ffb020\">falta</span> ";
    t += q(l.descricao).toHtmlEscaped();
    if (l.tenho)
      t += " <span style=\"color:#7b8390\">= " + q(l.igualA).toHtmlEscaped() + "</span>";
    else
      t += " <a href=\"" + q(l.lojas.beatport).toHtmlEscaped() + "\">Beatport</a> <a href=\"" +
           q(l.lojas.bandcamp).toHtmlEscaped() + "\">Bandcamp</a>";
    r->setText(t);
    resultadoLayout_->addWidget(r);
  }
}

}  // namespace k7
