#include "app/janela/paineis.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextEdit>
#include <algorithm>
#include <iostream>

#include "base/armazem.h"
#include "base/plural.h"
#include "dj/controladora/textos_do_painel.h"

namespace k7 {
namespace {

// Kept in the store: whether new imports keep a copy of the audio, the list's sort and column
// widths, and the last stick folder the export panel was pointed at.
constexpr const char* CHAVE_COPIAR = "colecao.copiarMusicas";
constexpr const char* CHAVE_LISTA = "lista.estado";
constexpr const char* CHAVE_PENDRIVE = "pendrive.pasta";
// The tree's width beside the list (0: shut).
constexpr const char* CHAVE_ARVORE = "k7.janela.arvore";

QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A text field has the keys: the keyboard map acts only when none has the focus.
bool campoDeTexto(QWidget* w) {
  if (!w) return false;
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
      qobject_cast<QAbstractSpinBox*>(w))
    return true;
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->isEditable();
  return false;
}

// The key as the keyboard map names it: the key alone, without Shift ("D", ";", "F1", "Up").
std::string nomeDaTecla(const QKeyEvent* e) {
  int k = e->key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return std::string(1, static_cast<char>('A' + (k - Qt::Key_A)));
  switch (k) {
    case Qt::Key_Up: return "Up";
    case Qt::Key_Down: return "Down";
    case Qt::Key_Left: return "Left";
    case Qt::Key_Right: return "Right";
    case Qt::Key_Colon: return ";";   // Shift+; on most layouts
    case Qt::Key_Less: return ",";    // Shift+,
    case Qt::Key_Greater: return "."; // Shift+.
    case Qt::Key_Question: return "/";  // Shift+/
    default: break;
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return "F" + std::to_string(k - Qt::Key_F1 + 1);
  return QKeySequence(k).toString().toStdString();
}

}  // namespace

Paineis::Paineis(Sessao& sessao, JanelaPrincipal& janela, Armazem& armazem)
    : QObject(&janela), s_(sessao), j_(janela), armazem_(armazem), teclado_([this](const std::string& a, double v) {
        agir(a, v);
      }) {
  // The browser.
  LigacaoDaLista l;
  l.faixaNoDeck = [this](int n) { return s_.faixaNoDeck(n); };
  l.tocando = [this](int n) { return (n == 2 ? s_.deckB() : s_.deckA()).playing; };
  l.ultimoCarregado = [this] { return &s_.ultimoCarregado() == &s_.deckB() ? 2 : 1; };
  l.posicaoMs = [this](int n) {
    const Deck& d = n == 2 ? s_.deckB() : s_.deckA();
    // The nearest whole sample of the playhead.
    return d.track ? std::round(d.livePos()) / d.track->sr * 1000.0 : 0.0;
  };
  l.carregar = [this](int n, Biblioteca::Ref f) {
    if (!s_.somLigado()) s_.ligarSom();  // a load counts as the first press
    s_.carregar(n, std::move(f));
  };
  navegador_ = new Navegador(s_.bib(), l);
  // The playlists' tree beside the list; dragged shut it gives the list its room.
  arvore_ = new ArvoreDePlaylists(s_.bib());
  // The tab over the list names what it shows, also after the playlist is renamed or removed.
  const auto nomearAba = [this] {
    const NoDePlaylist* no = s_.bib().playlists().no(navegador_->modelo().playlist());
    j_.abaDaLista()->setText(no && !no->pasta ? QString::fromStdString(no->nome) : QStringLiteral("Coleção"));
  };
  arvore_->aoEscolher = [this, nomearAba](std::int64_t id) {
    navegador_->modelo().mostrarPlaylist(id);
    nomearAba();
  };
  inscricoes_.push_back(s_.bib().aoMudarArvore(nomearAba));
  arvore_->avisar = [this](const QString& m) { j_.mostrarAviso(m, 8000); };
  auto* lado = new QSplitter(Qt::Horizontal);
  lado->setObjectName("divisorDaArvore");
  lado->setHandleWidth(6);
  lado->addWidget(arvore_);
  lado->addWidget(navegador_);
  lado->setCollapsible(0, true);
  lado->setCollapsible(1, false);
  lado->setStretchFactor(0, 0);
  lado->setStretchFactor(1, 1);
  arvore_->setMinimumWidth(120);
  // A laptop's list keeps its columns: the tree starts narrow there.
  const int padrao = j_.width() < 1500 ? 150 : 190;
  int largura = padrao;
  if (const auto w = armazem_.ler(CHAVE_ARVORE)) largura = std::clamp(QString::fromStdString(*w).toInt(), 0, 600);
  lado->setSizes({largura, std::max(600, j_.width() - largura)});
  connect(lado, &QSplitter::splitterMoved, this,
          [this, lado] { armazem_.gravar(CHAVE_ARVORE, std::to_string(lado->sizes().value(0))); });
  j_.colocarNavegador(lado);
  // What the DJ chose for the list and the collection, as they left it.
  s_.bib().copiarMusicas(armazem_.ler(CHAVE_COPIAR).value_or("0") == "1");
  navegador_->aoMudarCopia = [this](bool sim) { armazem_.gravar(CHAVE_COPIAR, sim ? "1" : "0"); };
  if (const auto e = armazem_.ler(CHAVE_LISTA)) navegador_->restaurarEstado(QString::fromStdString(*e));
  navegador_->aoMudarEstado = [this](const QString& e) { armazem_.gravar(CHAVE_LISTA, e.toStdString()); };
  navegador_->aoMudar = [this] { pintarPilulas(); };
  new ReceptorDeArquivos(j_, s_.bib());
  j_.colocarSobBarraDoTopo(new BarraDeAnalise(s_.bib()));
  connect(j_.bImportar(), &QPushButton::clicked, this, [this] { escolherEImportar(&j_, s_.bib(), &armazem_); });
  inscricoes_.push_back(s_.bib().aoLocalizar([this](const int& n) {
    j_.mostrarAviso(n == 0 ? QString::fromUtf8("Nenhuma das músicas sumidas está nessa pasta.")
                           : QString::fromStdString(contagem(static_cast<std::size_t>(n), "música sumida reencontrada.",
                                                                     "músicas sumidas reencontradas.")));
  }));
  inscricoes_.push_back(s_.carregou.on([this] { navegador_->pintarLista(); }));
  inscricoes_.push_back(s_.cuesGravadas.on([this] { navegador_->pintarLista(); }));

  // The controller: its actions, then its panel.
  AlvosDasAcoes a;
  a.decks = {&s_.deckA(), &s_.deckB()};
  a.cdjs = {&s_.cdj(1), &s_.cdj(2)};
  a.djm = &s_.djm();
  a.bib = &s_.bib();
  a.laco = &s_.laco();
  a.selecionada = [this]() -> int& { return navegador_->modelo().estado().selecionada; };
  a.navegar = [this](int passo) { navegador_->passo(passo); };
  a.pintarLista = [this] { navegador_->pintarLista(); };
  a.carregar = l.carregar;
  montarAcoes(s_.acoes(), a);
  SaidaDeSom saida;
  saida.modo = [this] { return s_.modoSaida(); };
  saida.quatroCanaisPossivel = [this] { return s_.quatroCanaisPossivel(); };
  saida.rotear = [this](int m) {
    s_.escolherSaida(m);
    pintarPilulas();
  };
  saida.dispositivos = [] {
    std::vector<std::string> r;
    for (const auto& d : listarDispositivos()) r.push_back(d.nome);
    return r;
  };
  saida.dispositivoAtual = [this] { return s_.dispositivo().nome(); };
  saida.usarDispositivo = [this](const std::string& nome) {
    const std::string aviso = s_.usarDispositivo(nome);
    if (!aviso.empty()) j_.mostrarAviso(q(aviso), 10000);
    armazem_.gravar("k7.dispositivo", nome);  // remembered for the next start
  };
  controladora_ = new PainelControladora(s_.controladora(), saida);
  controladora_->aoMudar = [this] { pintarPilulas(); };
  j_.painel("painelControladora")->definirConteudo(controladora_);

  // The export panel, and the Spotify panel that hands playlists to it.
  exportar_ = new PainelExportar(s_.bib());
  if (const auto p = armazem_.ler(CHAVE_PENDRIVE)) exportar_->ultimaPasta = *p;
  exportar_->aoEscolherPasta = [this](const std::string& p) { armazem_.gravar(CHAVE_PENDRIVE, p); };
  j_.painel("painelPendrive")->definirConteudo(exportar_);
  try {
    cofre_ = cofreDoSistema();
    spotify_ = std::make_unique<Spotify>(armazem_, cofre_.get(), lerAjustesSpotify());
    painelSpotify_ = std::make_unique<PainelSpotify>(*spotify_, true);
    spotifyUi_ = new PainelSpotifyUi(*painelSpotify_, s_.bib());
    spotifyUi_->aoLevar = [this](const SelecaoParaPendrive& sel) {
      exportar_->levar(sel);
      if (j_.painelAberto() != "painelPendrive") j_.alternarPainel("painelPendrive");
    };
    spotifyUi_->aoSalvarPlaylist = [this](std::int64_t id) { arvore_->escolher(id); };
    j_.painel("painelSpotify")->definirConteudo(spotifyUi_);
  } catch (const std::exception& e) {
    // A broken settings file: the panel says why instead of the playlists.
    auto* erro = new QLabel(q(e.what()));
    erro->setWordWrap(true);
    j_.painel("painelSpotify")->definirConteudo(erro);
  }
  connect(&j_, &JanelaPrincipal::painelAlternado, this, [this](const QString& nome, bool aberto) {
    if (!aberto) return;
    if (nome == "painelSpotify" && spotifyUi_) spotifyUi_->abrir();
    if (nome == "painelControladora") controladora_->pintarControladora();
  });

  qApp->installEventFilter(this);
  pintarPilulas();
}

Paineis::~Paineis() {
  qApp->removeEventFilter(this);
  // The Spotify panel's widget listens to the panel logic this object owns.
  delete spotifyUi_.data();
}

void Paineis::agir(const std::string& acao, double valor) {
  const auto it = s_.acoes().find(acao);
  if (it == s_.acoes().end() || !it->second) return;
  it->second(valor, MensagemMidi{});
}

void Paineis::pintarPilulas() {
  j_.definirPill("pBib", q(textoDaColecao(s_.bib())));
  const PilulaDaControladora p = pilulaDaControladora(s_.controladora());
  j_.definirPill("pControladora", q(p.texto), p.conectada);
}

bool Paineis::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::ApplicationDeactivate || (e->type() == QEvent::WindowDeactivate && o == &j_)) {
    teclado_.esquecer();
    return false;
  }
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
  // Only keys meant for the booth's window, and never while a text field types.
  auto* w = qobject_cast<QWidget*>(o);
  if (!w || w->window() != &j_ || campoDeTexto(QApplication::focusWidget())) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  const std::string nome = nomeDaTecla(k);
  if (e->type() == QEvent::KeyPress)
    return teclado_.apertar(nome, k->modifiers() & Qt::ShiftModifier, k->isAutoRepeat());
  return teclado_.soltar(nome, k->isAutoRepeat());
}

}  // namespace k7
