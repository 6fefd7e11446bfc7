#include "app/janela/janela.h"

#include <QBoxLayout>
#include <QFrame>
#include <QScrollArea>
#include <QGraphicsDropShadowEffect>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>

#include "native/configuracao.h"

namespace k7 {
namespace {

QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QLabel* novaPill(const QString& nome, const QString& texto) {
  auto* l = new QLabel(texto);
  l->setObjectName(nome);
  l->setProperty("pill", true);
  l->setProperty("ok", false);
  // In a narrow window a pill gives way (its text is cut) before the buttons do.
  l->setMinimumWidth(40);
  return l;
}

QPushButton* novoBotao(const QString& nome, const QString& texto, bool forte = false) {
  auto* b = new QPushButton(texto);
  b->setObjectName(nome);
  b->setProperty("forte", forte);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A booth column: the widely spaced label with its small coloured note, over the panel's place.
QWidget* coluna(const QString& titulo, const QString& nota, const QString& corNota, QWidget*& lugar,
                const QString& nomeLugar) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("coluna_") + nomeLugar);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  auto* rotulo = new QLabel(QStringLiteral("%1 <span style=\"color:%2;font-size:10px\">%3</span>")
                                .arg(titulo.toHtmlEscaped(), corNota, nota.toHtmlEscaped()));
  rotulo->setObjectName("rotuloCabine");
  v->addWidget(rotulo);
  lugar = new QWidget;
  lugar->setObjectName(nomeLugar);
  auto* l = new QVBoxLayout(lugar);
  l->setContentsMargins(0, 0, 0, 0);
  v->addWidget(lugar);
  v->addStretch(1);
  return w;
}

}  // namespace

PainelLateral::PainelLateral(const QString& nome, const QString& titulo, QWidget* pai) : QFrame(pai) {
  setObjectName(nome);
  setProperty("papel", "painelLateral");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(1, 1, 1, 1);
  v->setSpacing(0);
  auto* cabecalho = new QWidget;
  cabecalho->setObjectName("cabecalhoPainel");
  auto* h = new QHBoxLayout(cabecalho);
  h->setContentsMargins(14, 10, 10, 8);
  titulo_ = new QLabel(titulo);
  titulo_->setObjectName("tituloPainel");
  h->addWidget(titulo_, 1);
  fechar_ = new QPushButton(QStringLiteral("×"));
  fechar_->setObjectName("fecharPainel");
  fechar_->setCursor(Qt::PointingHandCursor);
  h->addWidget(fechar_);
  v->addWidget(cabecalho);
  // Only the contents scroll; the header stays.
  rolagem_ = new QScrollArea;
  rolagem_->setWidgetResizable(true);
  rolagem_->setFrameShape(QFrame::NoFrame);
  rolagem_->setObjectName("rolagemPainel");
  v->addWidget(rolagem_, 1);
  definirConteudo(new QWidget);
  // The deep shadow of a floating panel.
  auto* sombra = new QGraphicsDropShadowEffect(this);
  sombra->setBlurRadius(40);
  sombra->setOffset(0, 12);
  sombra->setColor(QColor(0, 0, 0, 180));
  setGraphicsEffect(sombra);
  hide();
}

void PainelLateral::definirConteudo(QWidget* w) {
  w->setObjectName(w->objectName().isEmpty() ? QStringLiteral("conteudoPainel") : w->objectName());
  delete rolagem_->takeWidget();
  rolagem_->setWidget(w);
  conteudo_ = w;
  if (isVisible()) posicionar();
}

void PainelLateral::posicionar() {
  QWidget* p = parentWidget();
  if (!p) return;
  const int largura = std::min(420, p->width() - 24);
  const int alturaMax = std::max(80, p->height() - 64);
  const int desejada = layout()->sizeHint().height();
  resize(largura, std::min(alturaMax, std::max(desejada, 120)));
  move(p->width() - 12 - largura, 52);
}

JanelaPrincipal::JanelaPrincipal(QWidget* pai) : QMainWindow(pai) {
  setObjectName(qs(config::JANELA_ROTULO));
  setWindowTitle(qs(config::JANELA_TITULO));
  resize(config::JANELA_LARGURA, config::JANELA_ALTURA);
  setMinimumSize(config::JANELA_LARGURA_MIN, config::JANELA_ALTURA_MIN);

  auto* raiz = new QWidget;
  raiz->setObjectName("raiz");
  auto* v = new QVBoxLayout(raiz);
  raiz_ = v;
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // The top bar stays put while everything under it scrolls.
  v->addWidget(montarBarraTopo());

  auto* rolagem = new QScrollArea;
  rolagem->setWidgetResizable(true);
  rolagem->setFrameShape(QFrame::NoFrame);
  auto* conteudo = new QWidget;
  conteudo->setObjectName("conteudo");
  auto* c = new QVBoxLayout(conteudo);
  c->setContentsMargins(12, 10, 12, 16);
  c->setSpacing(4);
  for (int deck = 1; deck <= 2; ++deck) {
    auto* onda = new QWidget;
    onda->setObjectName(QStringLiteral("onda%1").arg(deck));
    onda->setFixedHeight(84);
    auto* l = new QVBoxLayout(onda);
    l->setContentsMargins(0, 0, 0, 0);
    (deck == 1 ? onda1_ : onda2_) = onda;
    c->addWidget(onda);
  }
  c->addSpacing(10);
  c->addWidget(montarCabine());
  c->addSpacing(14);
  c->addWidget(montarNavegador(), 1);
  rolagem->setWidget(conteudo);
  v->addWidget(rolagem, 1);
  setCentralWidget(raiz);

  montarPaineis();
  bLigar_ = novoBotao("ligar", QStringLiteral("Clique para ligar o som"), true);
  bLigar_->setParent(raiz);
  bLigar_->adjustSize();
  bLigar_->raise();
  avisoTimer_.setSingleShot(true);
  connect(&avisoTimer_, &QTimer::timeout, this, [this] { aviso_->clear(); });
}

QWidget* JanelaPrincipal::montarBarraTopo() {
  auto* barra = new QFrame;
  barra->setObjectName("barraTopo");
  auto* h = new QHBoxLayout(barra);
  h->setContentsMargins(14, 8, 14, 8);
  h->setSpacing(8);

  auto* marca = new QLabel(
      QStringLiteral("<span style=\"font-weight:300\">K7</span> <span style=\"font-weight:700;color:#ff781e\">DJ</span>"
                     " <span style=\"color:#7b8390;font-size:10px\">beta</span>"));
  marca->setObjectName("marca");
  marca->setTextFormat(Qt::RichText);
  h->addWidget(marca);
  h->addSpacing(10);
  h->addWidget(novaPill("pControladora", QStringLiteral("controladora desligada")));
  h->addWidget(novaPill("pSaida", QStringLiteral("Saída")));
  h->addWidget(novaPill("pBib", QStringLiteral("0 músicas")));
  aviso_ = new QLabel;
  aviso_->setObjectName("aviso");
  aviso_->setTextFormat(Qt::PlainText);
  h->addWidget(aviso_, 1);
  h->addWidget(bGravar_ = novoBotao("bGravar", QStringLiteral("Gravar")));
  bGravar_->setCheckable(true);
  bGravar_->setToolTip(QStringLiteral("Grava o master num arquivo WAV"));
  h->addWidget(bImportar_ = novoBotao("bImportar", QStringLiteral("+ Músicas")));
  h->addWidget(bControladora_ = novoBotao("bControladora", QStringLiteral("Controladora")));
  h->addWidget(bSpotify_ = novoBotao("bSpotify", QStringLiteral("Spotify")));
  h->addWidget(bPendrive_ = novoBotao("bPendrive", QStringLiteral("Exportar pendrive"), true));
  return barra;
}

QWidget* JanelaPrincipal::montarCabine() {
  // Three columns 32 : 31 : 32, 14 px apart, at most 1180 px wide and centred.
  auto* externo = new QWidget;
  auto* centro = new QHBoxLayout(externo);
  centro->setContentsMargins(0, 0, 0, 0);
  auto* cabine = new QWidget;
  cabine->setObjectName("cabine");
  cabine->setMaximumWidth(1180);
  cabine_ = new QBoxLayout(QBoxLayout::LeftToRight, cabine);
  cabine_->setContentsMargins(0, 0, 0, 0);
  cabine_->setSpacing(14);
  colunas_[0] = coluna(QStringLiteral("CDJ 1"), QStringLiteral("canal 1"), QStringLiteral("#3c82ff"), cdj1_, "cdj1");
  colunas_[1] = coluna(QStringLiteral("DJM"), QStringLiteral("mixer"), QStringLiteral("#7b8390"), djm_, "djm");
  colunas_[2] = coluna(QStringLiteral("CDJ 2"), QStringLiteral("canal 2"), QStringLiteral("#ff3b3b"), cdj2_, "cdj2");
  empilhada_ = true;  // so the first call lays the columns out
  empilhar(false);
  centro->addStretch(0);
  centro->addWidget(cabine, 1);
  centro->addStretch(0);
  return externo;
}

void JanelaPrincipal::empilhar(bool sim) {
  if (sim == empilhada_) return;
  empilhada_ = sim;
  for (QWidget* w : colunas_) cabine_->removeWidget(w);
  if (sim) {
    // A narrow window shows the mixer first, then the two players.
    cabine_->setDirection(QBoxLayout::TopToBottom);
    for (int i : {1, 0, 2}) cabine_->addWidget(colunas_[static_cast<std::size_t>(i)]);
  } else {
    cabine_->setDirection(QBoxLayout::LeftToRight);
    cabine_->addWidget(colunas_[0], 32);
    cabine_->addWidget(colunas_[1], 31);
    cabine_->addWidget(colunas_[2], 32);
  }
}

QWidget* JanelaPrincipal::montarNavegador() {
  auto* caixa = new QFrame;
  caixa->setObjectName("navegador");
  caixa->setMinimumHeight(220);
  auto* v = new QVBoxLayout(caixa);
  v->setContentsMargins(12, 10, 12, 10);
  auto* aba = new QLabel(QStringLiteral("Coleção"));
  aba->setObjectName("aba");
  auto* h = new QHBoxLayout;
  h->addWidget(aba);
  h->addStretch(1);
  v->addLayout(h);
  lugarNavegador_ = new QVBoxLayout;
  lugarNavegador_->setContentsMargins(0, 6, 0, 0);
  vazioNavegador_ = new QWidget;
  vazioNavegador_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  lugarNavegador_->addWidget(vazioNavegador_, 1);
  v->addLayout(lugarNavegador_, 1);
  navegador_ = caixa;
  return caixa;
}

void JanelaPrincipal::colocarSobBarraDoTopo(QWidget* w) {
  raiz_->insertWidget(1, w);
}

void JanelaPrincipal::colocarNavegador(QWidget* w) {
  delete vazioNavegador_;
  vazioNavegador_ = nullptr;
  lugarNavegador_->addWidget(w, 1);
}

void JanelaPrincipal::montarPaineis() {
  const std::array<std::pair<const char*, QString>, 3> def{{
      {"painelControladora", QStringLiteral("Controladora")},
      {"painelPendrive", QStringLiteral("Exportar pendrive para CDJ")},
      {"painelSpotify", QStringLiteral("Playlists do Spotify")},
  }};
  const std::array<QPushButton*, 3> botoes{bControladora_, bPendrive_, bSpotify_};
  for (std::size_t i = 0; i < def.size(); ++i) {
    const QString nome = QString::fromLatin1(def[i].first);
    paineis_[i] = new PainelLateral(nome, def[i].second, centralWidget());
    connect(botoes[i], &QPushButton::clicked, this, [this, nome] { alternarPainel(nome); });
    connect(paineis_[i]->bFechar(), &QPushButton::clicked, this, [this, i] { paineis_[i]->hide(); });
  }
}

PainelLateral* JanelaPrincipal::painel(const QString& nome) const {
  for (PainelLateral* p : paineis_)
    if (p->objectName() == nome) return p;
  return nullptr;
}

void JanelaPrincipal::alternarPainel(const QString& nome) {
  PainelLateral* alvo = painel(nome);
  if (!alvo) return;
  const bool estavaAberto = alvo->isVisible();
  for (PainelLateral* p : paineis_) p->hide();
  if (!estavaAberto) {
    alvo->posicionar();
    alvo->show();
    alvo->raise();
    bLigar_->raise();
  }
  Q_EMIT painelAlternado(nome, !estavaAberto);
}

QString JanelaPrincipal::painelAberto() const {
  for (PainelLateral* p : paineis_)
    if (p->isVisible()) return p->objectName();
  return {};
}

void JanelaPrincipal::mostrarAviso(const QString& texto, int ms) {
  aviso_->setText(texto);
  if (ms > 0)
    avisoTimer_.start(ms);
  else
    avisoTimer_.stop();
}

void JanelaPrincipal::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  empilhar(width() < LARGURA_EMPILHADA);
  for (PainelLateral* p : paineis_)
    if (p->isVisible()) p->posicionar();
  if (bLigar_) {
    bLigar_->adjustSize();
    QWidget* r = centralWidget();
    bLigar_->move(r->width() - bLigar_->width() - 16, r->height() - bLigar_->height() - 16);
  }
}

QLabel* JanelaPrincipal::pill(const QString& nome) const {
  return findChild<QLabel*>(nome);
}

void JanelaPrincipal::definirPill(const QString& nome, const QString& texto, bool ok) {
  QLabel* l = pill(nome);
  if (!l) return;
  l->setText(texto);
  if (l->property("ok").toBool() != ok) {
    l->setProperty("ok", ok);
    // Property selectors in the style sheet only re-evaluate on a re-polish.
    l->style()->unpolish(l);
    l->style()->polish(l);
  }
}

}  // namespace k7
