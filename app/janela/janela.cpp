/*
 * Builds the main window: a top bar of pills and buttons, two waveform places, the preparing
 * view's header lines, and a vertical splitter with the booth area above and the browser below,
 * plus three floating side panels. AreaDaCabine positions its three columns by hand, scaling them
 * to the room available, and stacks the mixer over the players in a narrow window. Other sections
 * fill the empty places afterwards through the window's accessors and colocarNavegador. lembrarEm
 * restores and guardar saves the geometry, the booth's share of the splitter and the view;
 * preparar switches between playing and preparing views and emits vistaMudou.
 */
#include "app/janela/janela.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QHeaderView>
#include <QSplitter>
#include <QTableView>
#include <QStyle>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "base/armazem.h"
#include "native/configuracao.h"

namespace k7 {
namespace {

// string_view need not end in a null character, so the length is passed explicitly.
QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The "pill" and "ok" properties are read by the style sheet; definirPill changes "ok" later.
QLabel* novaPill(const QString& nome, const QString& texto) {
  auto* l = new QLabel(texto);
  l->setObjectName(nome);
  l->setProperty("pill", true);
  l->setProperty("ok", false);
  // In a narrow window a pill gives way (its text is cut) before the buttons do.
  l->setMinimumWidth(40);
  return l;
}

// "forte" is a style sheet property for emphasised buttons.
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
  // The label renders rich text, so title and note are escaped; the colour is inserted as given.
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

// A text cut off by its box (a label without wrapping, a list cell) shows whole in a tooltip
// when the pointer rests on it, wherever it is in the window.
class DicaDoCortado : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Installed on the application; only ToolTip events are handled and every other event passes on.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return false;
    auto* he = static_cast<QHelpEvent*>(e);
    // Labels with a tooltip of their own, or that wrap, are left to the default handling.
    if (auto* l = qobject_cast<QLabel*>(o); l && l->toolTip().isEmpty() && !l->wordWrap()) {
      // Rich text is turned into plain text first so the measured width is that of the visible
      // characters.
      const QString texto = l->textFormat() == Qt::PlainText || !Qt::mightBeRichText(l->text())
                                ? l->text()
                                : QTextDocumentFragment::fromHtml(l->text()).toPlainText();
      if (!texto.isEmpty() && l->fontMetrics().horizontalAdvance(texto) > l->contentsRect().width()) {
        QToolTip::showText(he->globalPos(), texto, l);
        // Returning true stops the event so the default tooltip handling does not replace this
        // one.
        return true;
      }
      return false;
    }
    // In an item view the event reaches the viewport, whose parent is the view; anything else ends
    // here.
    auto* w = qobject_cast<QWidget*>(o);
    auto* vista = w ? qobject_cast<QAbstractItemView*>(w->parentWidget()) : nullptr;
    if (!vista || vista->viewport() != w) return false;
    const QModelIndex i = vista->indexAt(he->pos());
    // Cells that supply a tooltip of their own keep it.
    if (!i.isValid() || !i.data(Qt::ToolTipRole).isNull()) return false;
    const QString texto = i.data(Qt::DisplayRole).toString();
    const QRect caixa = vista->visualRect(i);
    // The cell's own padding: a text within a few pixels of the edge is already elided.
    if (!texto.isEmpty() && vista->fontMetrics().horizontalAdvance(texto) + 10 > caixa.width()) {
      QToolTip::showText(he->globalPos(), texto, w, caixa);
      return true;
    }
    return false;
  }
};

// Store keys for the window's geometry, the booth's share of the splitter and the last view.
constexpr const char* CHAVE_GEOMETRIA = "k7.janela.geometria";
constexpr const char* CHAVE_DIVISAO = "k7.janela.divisao";
constexpr const char* CHAVE_VISTA = "k7.janela.vista";

// Each panel's height for its width when the panel is not there yet (the bare window).
constexpr double ASPECTO_CDJ = 1252.0 / 972.0, ASPECTO_DJM = 385.1 / 330.6;

}  // namespace

// The columns become children of the area with no layout; dispor sets their geometry.
AreaDaCabine::AreaDaCabine(std::array<QWidget*, 3> colunas, QWidget* pai) : QWidget(pai), colunas_(colunas) {
  setObjectName("cabine");
  for (QWidget* c : colunas_) c->setParent(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Nothing happens when the arrangement is unchanged; otherwise the size hints change, so the
// parent is told before the columns move.
void AreaDaCabine::empilhar(bool sim) {
  if (sim == empilhada_) return;
  empilhada_ = sim;
  updateGeometry();
  dispor();
}

// Falls back to the fixed aspect ratios below when the place holds no panel yet or the panel gives
// no height for width.
double AreaDaCabine::alturaDoPainel(int coluna, double largura) const {
  // The panel under the column's label, through its place's layout, asked for its own
  // proportions (the mixer's back view makes it taller).
  const auto* v = qobject_cast<QBoxLayout*>(colunas_[static_cast<std::size_t>(coluna)]->layout());
  if (v && v->count() > 1) {
    if (QWidget* lugar = v->itemAt(1)->widget(); lugar && lugar->layout() && lugar->layout()->count() > 0) {
      QWidget* painel = lugar->layout()->itemAt(0)->widget();
      if (painel && painel->hasHeightForWidth()) return painel->heightForWidth(static_cast<int>(std::lround(largura)));
    }
  }
  // Column 1 is the mixer, 0 and 2 the players.
  return largura * (coluna == 1 ? ASPECTO_DJM : ASPECTO_CDJ);
}

// The label's height plus the column's spacing; 0 when the column has no label widget.
int AreaDaCabine::alturaDoRotulo(int coluna) const {
  const auto* v = qobject_cast<QBoxLayout*>(colunas_[static_cast<std::size_t>(coluna)]->layout());
  if (!v || v->count() == 0 || !v->itemAt(0)->widget()) return 0;
  return v->itemAt(0)->widget()->sizeHint().height() + v->spacing();
}

// Side by side: one label plus the taller of a player and the mixer. Stacked: two labels, the gap,
// the mixer and a player. The sum is rounded up to whole pixels.
int AreaDaCabine::alturaPara(double s) const {
  const double cdj = alturaDoPainel(0, s * LARGURA_CDJ), djm = alturaDoPainel(1, s * LARGURA_DJM);
  const int rotulo = alturaDoRotulo(0);
  if (empilhada_) return static_cast<int>(std::ceil(2 * rotulo + ESPACO + djm + cdj));
  return static_cast<int>(std::ceil(rotulo + std::max(cdj, djm)));
}

// Side by side: the width less two gaps shared by two players and the mixer. Stacked: the smaller
// of the scale at which the mixer fills the width and that at which two players and a gap do.
double AreaDaCabine::escalaPelaLargura(int largura) const {
  if (empilhada_) return std::min(largura / LARGURA_DJM, (largura - ESPACO) / (2 * LARGURA_CDJ));
  return (largura - 2.0 * ESPACO) / (2 * LARGURA_CDJ + LARGURA_DJM);
}

QSize AreaDaCabine::minimumSizeHint() const {
  // The handle cannot squeeze the booth below its smallest scale.
  return {0, alturaPara(ESCALA_MIN)};
}

// At scale 1, 1152 px wide with the height alturaPara(1) gives.
QSize AreaDaCabine::sizeHint() const {
  return {1152, alturaPara(1)};
}

void AreaDaCabine::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  dispor();
}

// LayoutRequest reaches the area when a column's layout asks for new room.
bool AreaDaCabine::event(QEvent* e) {
  // A panel that changed its proportions (the mixer's back view) asks its column for room.
  if (e->type() == QEvent::LayoutRequest) dispor();
  return QWidget::event(e);
}

// Example: labels only (scale 0) take 20 px and scale 1 needs 520 px, so each unit of scale costs
// 500 px; an area 270 px high allows (270 - 20) / 500 = 0.5, then capped by the width and
// ESCALA_MAX.
void AreaDaCabine::dispor() {
  // The heights grow in proportion to the scale (the labels apart), so one division finds the
  // scale the height allows.
  const int fixo = alturaPara(0);
  const double porUnidade = alturaPara(1) - fixo;
  const double pelaAltura = porUnidade > 0 ? (height() - fixo) / porUnidade : ESCALA_MAX;
  double s = std::min({escalaPelaLargura(width()), pelaAltura, ESCALA_MAX});
  // The scale never goes below 0.05.
  s = std::max(s, 0.05);
  // One step down from a rounding up of the heights keeps every panel inside.
  while (s > 0.05 && alturaPara(s) > height()) s -= 0.005;
  escala_ = s;
  const int rotulo = alturaDoRotulo(0);
  const auto coluna = [&](int i, double x, double y, double largura) {
    QWidget* c = colunas_[static_cast<std::size_t>(i)];
    // The width is floored and the panel's height asked for that whole width, rounded up, so the
    // column is at least as tall as the panel will be.
    const int w = static_cast<int>(std::floor(largura));
    c->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), w,
                   rotulo + static_cast<int>(std::ceil(alturaDoPainel(i, w))));
  };
  const double cdj = s * LARGURA_CDJ, djm = s * LARGURA_DJM;
  if (empilhada_) {
    // The mixer first, the two players under it.
    coluna(1, (width() - djm) / 2, 0, djm);
    // The players start below the mixer's label, its panel at the floored width it was given, and
    // the gap.
    const double y = rotulo + alturaDoPainel(1, std::floor(djm)) + ESPACO;
    // The two players and the gap between them are centred horizontally.
    const double x0 = (width() - (2 * cdj + ESPACO)) / 2;
    coluna(0, x0, y, cdj);
    coluna(2, x0 + cdj + ESPACO, y, cdj);
  } else {
    // The whole row, two players, the mixer and two gaps, is centred horizontally.
    const double x0 = (width() - (2 * cdj + djm + 2 * ESPACO)) / 2;
    coluna(0, x0, 0, cdj);
    coluna(1, x0 + cdj + ESPACO, 0, djm);
    coluna(2, x0 + cdj + djm + 2 * ESPACO, 0, cdj);
  }
}

// A floating frame over the central widget, outside any layout: posicionar sizes and places it and
// it starts hidden.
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
  // A placeholder, so the scroll area always holds a content widget.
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
  // A content widget keeps its own object name; an unnamed one is called "conteudoPainel".
  w->setObjectName(w->objectName().isEmpty() ? QStringLiteral("conteudoPainel") : w->objectName());
  // The previous content is taken out of the scroll area and deleted; the scroll area takes over
  // `w`.
  delete rolagem_->takeWidget();
  rolagem_->setWidget(w);
  conteudo_ = w;
  if (isVisible()) posicionar();
}

// Example: a 1000 × 700 parent gives width 420 and a cap of 636; a wanted height of 300 stays 300,
// one under 120 becomes 120. The panel sits 12 px from the right (x 568) and 52 px from the top.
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
  v->addWidget(montarBarraTopo());

  auto* conteudo = new QWidget;
  conteudo->setObjectName("conteudo");
  auto* c = new QVBoxLayout(conteudo);
  c->setContentsMargins(12, 8, 12, 10);
  c->setSpacing(4);
  for (int deck = 1; deck <= 2; ++deck) {
    auto* onda = new QWidget;
    onda->setObjectName(QStringLiteral("onda%1").arg(deck));
    // 84 px at first; ajustarAlturas changes it with the window's height.
    onda->setFixedHeight(84);
    auto* l = new QVBoxLayout(onda);
    l->setContentsMargins(0, 0, 0, 0);
    (deck == 1 ? onda1_ : onda2_) = onda;
    c->addWidget(onda);
  }
  // The preparing view's deck headers, one line each, side by side.
  cabecalhos_ = new QWidget;
  cabecalhos_->setObjectName("cabecalhos");
  auto* hc = new QHBoxLayout(cabecalhos_);
  hc->setContentsMargins(0, 2, 0, 2);
  hc->setSpacing(14);
  for (int deck = 1; deck <= 2; ++deck) {
    auto* l = new QLabel;
    l->setObjectName(QStringLiteral("cabecalho%1").arg(deck));
    l->setTextFormat(Qt::PlainText);
    // A long title gives way; the whole line stays in the tooltip.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setMinimumWidth(0);
    (deck == 1 ? cabecalho1_ : cabecalho2_) = l;
    hc->addWidget(l, 1);
  }
  // Hidden in the playing view; preparar shows it.
  cabecalhos_->hide();
  c->addWidget(cabecalhos_);
  c->addSpacing(6);

  divisor_ = new QSplitter(Qt::Vertical);
  divisor_->setObjectName("divisor");
  // Neither side can be dragged down to nothing.
  divisor_->setChildrenCollapsible(false);
  divisor_->setHandleWidth(10);
  divisor_->addWidget(montarCabine());
  divisor_->addWidget(montarNavegador());
  divisor_->setStretchFactor(0, 0);
  divisor_->setStretchFactor(1, 1);
  // The booth's share is remembered only in the playing view: 300 px over 300 + 600 gives 0.333.
  // The state is saved after every move.
  connect(divisor_, &QSplitter::splitterMoved, this, [this] {
    const QList<int> t = divisor_->sizes();
    if (t.size() == 2 && t[0] + t[1] > 0 && !preparando_) fracaoCabine_ = double(t[0]) / (t[0] + t[1]);
    guardar();
  });
  divisor_->installEventFilter(this);
  c->addWidget(divisor_, 1);
  v->addWidget(conteudo, 1);
  setCentralWidget(raiz);

  montarPaineis();
  // Parented to the window, so it is deleted with it.
  qApp->installEventFilter(new DicaDoCortado(this));
  auto* atalho = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
  connect(atalho, &QShortcut::activated, this, [this] { preparar(!preparando_); });
  connect(bPreparar_, &QPushButton::clicked, this, [this] { preparar(!preparando_); });
  avisoTimer_.setSingleShot(true);
  // When a timed notice expires, its text and tooltip are cleared.
  connect(&avisoTimer_, &QTimer::timeout, this, [this] {
    aviso_->clear();
    aviso_->setToolTip({});
  });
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
  // Beside the output it concerns; hidden while the sound runs.
  h->addWidget(bLigar_ = novoBotao("ligar", QStringLiteral("Tentar ligar o som"), true));
  bLigar_->hide();
  h->addWidget(novaPill("pBib", QStringLiteral("0 músicas")));
  aviso_ = new QLabel;
  aviso_->setObjectName("aviso");
  aviso_->setTextFormat(Qt::PlainText);
  // A long notice is cut rather than widening the window; the tooltip holds it whole.
  aviso_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  aviso_->setMinimumWidth(0);
  h->addWidget(aviso_, 1);
  h->addWidget(bPreparar_ = novoBotao("bPreparar", QStringLiteral("Preparar")));
  bPreparar_->setToolTip(QStringLiteral("A coleção na altura toda (Ctrl+P)"));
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
  // Each call fills one of cdj1_, djm_ and cdj2_ with the place of its column.
  std::array<QWidget*, 3> colunas{
      coluna(QStringLiteral("CDJ 1"), QStringLiteral("canal 1"), QStringLiteral("#3c82ff"), cdj1_, "cdj1"),
      coluna(QStringLiteral("DJM"), QStringLiteral("mixer"), QStringLiteral("#7b8390"), djm_, "djm"),
      coluna(QStringLiteral("CDJ 2"), QStringLiteral("canal 2"), QStringLiteral("#ff3b3b"), cdj2_, "cdj2")};
  area_ = new AreaDaCabine(colunas);
  return area_;
}

// Switching the view hides the booth and shows the headers, or the reverse; the same state twice
// does nothing. The split is recomputed when the booth returns, then vistaMudou is emitted and the
// state saved.
void JanelaPrincipal::preparar(bool sim) {
  if (sim == preparando_) return;
  preparando_ = sim;
  area_->setVisible(!sim);
  cabecalhos_->setVisible(sim);
  bPreparar_->setText(sim ? QStringLiteral("Tocar") : QStringLiteral("Preparar"));
  bPreparar_->setToolTip(sim ? QStringLiteral("Os CDJs e o mixer de volta (Ctrl+P)")
                             : QStringLiteral("A coleção na altura toda (Ctrl+P)"));
  if (!sim) dividirPadrao();
  Q_EMIT vistaMudou(sim);
  guardar();
}

// A negative total takes the splitter's present height; zero or less leaves it as it is.
void JanelaPrincipal::dividirPadrao(int total) {
  if (total < 0) {
    const QList<int> t = divisor_->sizes();
    total = t.size() == 2 ? t[0] + t[1] : 0;
  }
  if (total <= 0) return;
  int cabine;
  // A remembered share wins: 0.4 of 800 px gives the booth 320 px.
  if (fracaoCabine_ >= 0) {
    cabine = static_cast<int>(std::lround(fracaoCabine_ * total));
  } else {
    // The booth at the scale its width allows, as long as the list keeps five rows in sight.
    int lista = 320;
    if (auto* t = navegador_->findChild<QTableView*>(); t && t->viewport()->height() > 0) {
      const int cromo = navegador_->height() - t->viewport()->height();
      // The list keeps its frame plus five rows and 8 px: with 60 px of frame and 30 px rows, 218
      // px.
      lista = cromo + 5 * t->verticalHeader()->defaultSectionSize() + 8;
    }
    const double s = std::min(area_->escalaPelaLargura(area_->width() > 0 ? area_->width() : width() - 24),
                              AreaDaCabine::ESCALA_MAX);
    cabine = std::min(area_->alturaPara(s), total - lista);
  }
  // The booth gets at least its minimum height and leaves at least 120 px for the browser, unless
  // the minimum itself needs more.
  cabine = std::clamp(cabine, area_->minimumSizeHint().height(), std::max(area_->minimumSizeHint().height(), total - 120));
  divisor_->setSizes({cabine, total - cabine});
}

void JanelaPrincipal::ajustarAlturas() {
  // The strips give up height in a low window (84 px from 960 px up, 40 px at 640 px and below).
  const int h = height();
  // Example: 800 px tall gives 40 + 160 × 44 / 320 = 62 px.
  const int onda = std::clamp(40 + (h - 640) * 44 / 320, 40, 84);
  // The strip drawn in each place follows it.
  for (QWidget* lugar : {onda1_, onda2_}) {
    if (lugar->height() != onda) lugar->setFixedHeight(onda);
    // The strips Cabine placed are the places' direct children, and they follow the same height.
    for (QWidget* faixa : lugar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (faixa->height() != onda) faixa->setFixedHeight(onda);
  }
  // The list's line of hints is worth a row of tracks only in a tall window; it stays in the
  // list's tooltip.
  if (auto* dica = navegador_->findChild<QLabel*>("dica")) {
    dica->setVisible(h >= 900);
    // The hint's text becomes the table's tooltip only when the table has none, so it is set once.
    if (auto* t = navegador_->findChild<QTableView*>(); t && t->toolTip().isEmpty()) t->setToolTip(dica->text());
  }
}

QWidget* JanelaPrincipal::montarNavegador() {
  auto* caixa = new QFrame;
  caixa->setObjectName("navegador");
  caixa->setMinimumHeight(120);
  auto* v = new QVBoxLayout(caixa);
  v->setContentsMargins(12, 6, 12, 6);
  aba_ = new QLabel(QStringLiteral("Coleção"));
  aba_->setObjectName("aba");
  auto* h = new QHBoxLayout;
  h->addWidget(aba_);
  h->addStretch(1);
  v->addLayout(h);
  lugarNavegador_ = new QVBoxLayout;
  lugarNavegador_->setContentsMargins(0, 2, 0, 0);
  vazioNavegador_ = new QWidget;
  vazioNavegador_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // A stretching placeholder holds the browser's room until colocarNavegador replaces it.
  lugarNavegador_->addWidget(vazioNavegador_, 1);
  v->addLayout(lugarNavegador_, 1);
  navegador_ = caixa;
  return caixa;
}

void JanelaPrincipal::colocarSobBarraDoTopo(QWidget* w) {
  // Index 0 is the top bar, so `w` goes right below it.
  raiz_->insertWidget(1, w);
}

void JanelaPrincipal::colocarNavegador(QWidget* w) {
  // The placeholder goes away and `w` takes its stretch.
  delete vazioNavegador_;
  vazioNavegador_ = nullptr;
  lugarNavegador_->addWidget(w, 1);
}

void JanelaPrincipal::montarPaineis() {
  // The names, titles and buttons are matched by index: controller, stick export, Spotify.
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
    // The close button only hides the panel; it is not deleted.
    connect(paineis_[i]->bFechar(), &QPushButton::clicked, this, [this, i] { paineis_[i]->hide(); });
  }
}

PainelLateral* JanelaPrincipal::painel(const QString& nome) const {
  for (PainelLateral* p : paineis_)
    if (p->objectName() == nome) return p;
  return nullptr;
}

// Only one panel shows at a time; the button of the open panel closes it. painelAlternado tells
// the panel's name and whether it is now open.
void JanelaPrincipal::alternarPainel(const QString& nome) {
  PainelLateral* alvo = painel(nome);
  if (!alvo) return;
  const bool estavaAberto = alvo->isVisible();
  for (PainelLateral* p : paineis_) p->hide();
  if (!estavaAberto) {
    alvo->posicionar();
    alvo->show();
    alvo->raise();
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
  aviso_->setToolTip(texto);
  // A positive duration clears the notice when it ends; zero or less keeps it until the next
  // notice.
  if (ms > 0)
    avisoTimer_.start(ms);
  else
    avisoTimer_.stop();
}

void JanelaPrincipal::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // Below LARGURA_EMPILHADA the booth stacks the mixer over the players.
  area_->empilhar(width() < LARGURA_EMPILHADA);
  ajustarAlturas();
  // Open panels are placed again for the new size.
  for (PainelLateral* p : paineis_)
    if (p->isVisible()) p->posicionar();
}

bool JanelaPrincipal::eventFilter(QObject* o, QEvent* e) {
  // Before the splitter shares out its new height: the shares are set for that height, so the
  // booth never shows a frame at the old one.
  if (o == divisor_ && e->type() == QEvent::Resize && !preparando_)
    dividirPadrao(static_cast<QResizeEvent*>(e)->size().height() - divisor_->handleWidth());
  return QMainWindow::eventFilter(o, e);
}

// The window's first real sizes are known here, so the split is set when it is shown.
void JanelaPrincipal::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!preparando_) dividirPadrao();
}

void JanelaPrincipal::closeEvent(QCloseEvent* e) {
  // Saved once more at close so the last geometry is kept.
  guardar();
  QMainWindow::closeEvent(e);
}

void JanelaPrincipal::lembrarEm(Armazem& armazem) {
  armazem_ = &armazem;
  const auto g = armazem.ler(CHAVE_GEOMETRIA);
  // No saved geometry, or one restoreGeometry refuses, is treated as a first start.
  if (!g || !restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*g)))) {
    // A first start: the program's size, centred, where the screen has room for it; a smaller
    // screen (a 1366 × 768 laptop) gets the whole screen.
    if (QScreen* tela = QGuiApplication::primaryScreen()) {
      const QRect livre = tela->availableGeometry();
      const bool cabe = livre.width() >= width() && livre.height() >= height();
      // The size is cut down to the free area, the window centred on it, and maximised when it did
      // not fit.
      resize(size().boundedTo(livre.size()));
      move(livre.center() - rect().center());
      if (!cabe) setWindowState(windowState() | Qt::WindowMaximized);
    }
  }
  if (const auto d = armazem.ler(CHAVE_DIVISAO)) {
    bool ok = false;
    const double f = QString::fromStdString(*d).toDouble(&ok);
    // Only a share strictly between 0 and 1 is accepted; anything else leaves the default split.
    if (ok && f > 0 && f < 1) fracaoCabine_ = f;
  }
  // Only the value "preparar" opens the preparing view; anything else keeps the playing view.
  if (const auto v = armazem.ler(CHAVE_VISTA); v && *v == "preparar") preparar(true);
  if (!preparando_) dividirPadrao();
}

// Nothing is saved before lembrarEm gives a store. The share is written with four decimals and
// only once one is known.
void JanelaPrincipal::guardar() {
  if (!armazem_) return;
  armazem_->gravar(CHAVE_GEOMETRIA, saveGeometry().toBase64().toStdString());
  if (fracaoCabine_ >= 0) armazem_->gravar(CHAVE_DIVISAO, QString::number(fracaoCabine_, 'f', 4).toStdString());
  armazem_->gravar(CHAVE_VISTA, preparando_ ? "preparar" : "tocar");
}

QLabel* JanelaPrincipal::pill(const QString& nome) const {
  return findChild<QLabel*>(nome);
}

void JanelaPrincipal::definirPill(const QString& nome, const QString& texto, bool ok) {
  QLabel* l = pill(nome);
  // An unknown name does nothing.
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
