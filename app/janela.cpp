/*
 * Builds the main window's fixed layout and hands out the empty places that other widgets fill. A
 * top bar sits above a scroll area holding the two 84 px waveform frames, the three-column booth
 * and the browser box. Each empty frame is kept in a member pointer and reached through the
 * header's accessors. The pills are plain labels found again by object name. Their look comes from
 * style-sheet selectors on the "pill" and "ok" properties, so definirPill has to re-polish a label
 * when "ok" changes.
 */
#include "app/janela.h"

#include <QBoxLayout>
#include <QFrame>
#include <QScrollArea>
#include <QStyle>

#include "native/configuracao.h"

namespace k7 {
namespace {

// Takes the length explicitly, so the text needs no terminating zero.
QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Both properties are set from the start so the style sheet's property selectors always have a
// value to match. "ok" starts false, the not-green look.
QLabel* novaPill(const QString& nome, const QString& texto) {
  auto* l = new QLabel(texto);
  l->setObjectName(nome);
  l->setProperty("pill", true);
  l->setProperty("ok", false);
  return l;
}

// "forte" marks the emphasised button. In this window only "Exportar pendrive" is built with it
// set.
QPushButton* novoBotao(const QString& nome, const QString& texto, bool forte = false) {
  auto* b = new QPushButton(texto);
  b->setObjectName(nome);
  b->setProperty("forte", forte);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A booth column: the widely spaced label with its small coloured note, over the panel.
QWidget* coluna(const QString& titulo, const QString& nota, const QString& corNota, QWidget*& lugar,
                const QString& nomeLugar) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  // Title and note are HTML-escaped, but the colour goes in raw, so it must already be a valid CSS
  // colour.
  auto* rotulo = new QLabel(QStringLiteral("%1 <span style=\"color:%2;font-size:10px\">%3</span>")
                                .arg(titulo.toHtmlEscaped(), corNota, nota.toHtmlEscaped()));
  rotulo->setObjectName("rotuloCabine");
  v->addWidget(rotulo);
  // `lugar` is an out-parameter. The empty frame is written into the member passed by reference,
  // which is how lugarCdj and lugarDjm find it later. Stretch 1 gives it all the column's height
  // under the label, at least 420 px.
  lugar = new QFrame;
  lugar->setObjectName(nomeLugar);
  lugar->setProperty("papel", "lugarPainel");
  lugar->setMinimumHeight(420);
  v->addWidget(lugar, 1);
  return w;
}

}  // namespace

JanelaPrincipal::JanelaPrincipal(QWidget* pai) : QMainWindow(pai) {
  setObjectName(qs(config::JANELA_ROTULO));
  setWindowTitle(qs(config::JANELA_TITULO));
  resize(config::JANELA_LARGURA, config::JANELA_ALTURA);
  setMinimumSize(config::JANELA_LARGURA_MIN, config::JANELA_ALTURA_MIN);

  auto* raiz = new QWidget;
  raiz->setObjectName("raiz");
  auto* v = new QVBoxLayout(raiz);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // The top bar stays put while everything under it scrolls.
  v->addWidget(montarBarraTopo());

  auto* rolagem = new QScrollArea;
  // Resizable, so the content follows the viewport's width and only scrolls vertically once it is
  // taller than the window.
  rolagem->setWidgetResizable(true);
  rolagem->setFrameShape(QFrame::NoFrame);
  auto* conteudo = new QWidget;
  conteudo->setObjectName("conteudo");
  auto* c = new QVBoxLayout(conteudo);
  c->setContentsMargins(12, 10, 12, 16);
  c->setSpacing(4);
  // The conditional assignment stores deck 1's frame in onda1_ and deck 2's in onda2_. Their
  // object names are "onda1" and "onda2".
  for (int deck = 1; deck <= 2; ++deck) {
    auto* onda = new QFrame;
    onda->setObjectName(QStringLiteral("onda%1").arg(deck));
    onda->setFixedHeight(84);
    (deck == 1 ? onda1_ : onda2_) = onda;
    c->addWidget(onda);
  }
  c->addSpacing(10);
  c->addWidget(montarCabine());
  c->addSpacing(14);
  // Stretch 1: when the window is taller than the content needs, the spare height goes to the
  // browser and not to the spacings.
  c->addWidget(montarNavegador(), 1);
  rolagem->setWidget(conteudo);
  v->addWidget(rolagem, 1);
  setCentralWidget(raiz);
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
  // Starting texts only. definirPill later replaces the text and the colour state by these object
  // names.
  h->addWidget(novaPill("pControladora", QStringLiteral("controladora desligada")));
  h->addWidget(novaPill("pSaida", QStringLiteral("Saída")));
  h->addWidget(novaPill("pBib", QStringLiteral("0 músicas")));
  // The stretch pushes the four buttons to the right edge. Each button is stored in its member as
  // it is added.
  h->addStretch(1);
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
  auto* h = new QHBoxLayout(cabine);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(14);
  // With the full 1180 px, the two 14 px gaps leave 1152 px. A CDJ column gets about 1152 × 32/95
  // ≈ 388 px and the DJM about 376 px.
  h->addWidget(coluna(QStringLiteral("CDJ 1"), QStringLiteral("canal 1"), QStringLiteral("#3c82ff"), cdj1_, "cdj1"),
               32);
  h->addWidget(coluna(QStringLiteral("DJM"), QStringLiteral("mixer"), QStringLiteral("#7b8390"), djm_, "djm"), 31);
  h->addWidget(coluna(QStringLiteral("CDJ 2"), QStringLiteral("canal 2"), QStringLiteral("#ff3b3b"), cdj2_, "cdj2"),
               32);
  // Zero-stretch spacers take only the width the capped booth leaves over, splitting it on both
  // sides.
  centro->addStretch(0);
  centro->addWidget(cabine, 1);
  centro->addStretch(0);
  return externo;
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
  v->addStretch(1);
  // Stored so later code can reach the box through navegador(). The stretch above keeps the
  // "Coleção" header at the top however tall the box gets.
  navegador_ = caixa;
  return caixa;
}

// findChild searches every descendant, not only direct children. It returns the first label with
// that object name, or null for an unknown one.
QLabel* JanelaPrincipal::pill(const QString& nome) const {
  return findChild<QLabel*>(nome);
}

// An unknown name does nothing. The text is always replaced, but the costly re-polish runs only
// when "ok" actually flips.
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
