// The window on the screens DJs have, from a 1024 × 600 netbook to a 4K screen at twice the
// pixels: nothing scrolls the page, the booth scales to the room it gets, the list keeps its
// rows in both views, the handle and the window come back after a restart, and the sound runs
// from the start. Pictures of each size go to the artefacts folder.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <numbers>

#include "app/janela/lista.h"
#include "app/janela/paineis.h"
#include "cabine_teste.h"
#include "escola/djm900/ui/painel_djm.h"
#include "escola/nxs2/ui/painel_nxs2.h"

using namespace k7;

namespace {

constexpr double SR = 44100;

class TelaTest : public teste::CabineNaJanela {
 protected:
  void SetUp() override {
    teste::CabineNaJanela::SetUp();
    p = new Paineis(*s, *j, armazem);
    j->lembrarEm(armazem);
    // The offscreen screen is 800 × 600: a first start there maximises the window, and the
    // tests choose its size themselves.
    j->setWindowState(Qt::WindowNoState);
  }

  // A collection long enough to fill any list.
  void encher(int n) {
    std::vector<ArquivoDeAudio> v;
    for (int i = 0; i < n; ++i) {
      ArquivoDeAudio a;
      a.nome = "Artista " + std::to_string(i) + " - Faixa " + std::to_string(i) + ".wav";
      a.ler = [] { return std::vector<std::uint8_t>{}; };
      v.push_back(a);
    }
    s->bib().adicionar(std::move(v));
  }

  void abrir(int w, int h) {
    j->resize(w, h);
    j->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.get()));
    QTest::qWait(30);
  }

  QRect emJanela(QWidget* w) const { return QRect(w->mapTo(j.get(), QPoint(0, 0)), w->size()); }
  bool dentro(QWidget* w) const { return j->rect().contains(emJanela(w)); }

  // Whole rows the list shows.
  int linhas() const {
    QTableView& t = p->navegador().tabela();
    return t.viewport()->height() / t.verticalHeader()->defaultSectionSize();
  }

  // Scroll bars shown anywhere but in the list and the side panels: the page itself scrolling.
  QStringList barrasDaPagina() const {
    QStringList r;
    for (QScrollBar* b : j->findChildren<QScrollBar*>()) {
      if (!b->isVisible()) continue;
      bool permitida = false;
      for (QWidget* w = b; w; w = w->parentWidget())
        permitida |= w == &p->navegador().tabela() || w->property("papel").toString() == "painelLateral";
      if (!permitida) r << b->parentWidget()->objectName();
    }
    return r;
  }

  void salvar(const QString& nome) {
    QDir().mkpath(K7_ARTEFATOS);
    EXPECT_TRUE(j->grab().toImage().save(QStringLiteral(K7_ARTEFATOS "/") + nome + ".png"));
  }

  // What every size must hold, in both views; returns the booth's scale.
  double conferir(const QString& nome, int linhasTocando, int linhasPreparando) {
    SCOPED_TRACE(nome.toStdString());
    EXPECT_EQ(barrasDaPagina(), QStringList());
    for (QPushButton* b : j->findChild<QWidget*>("barraTopo")->findChildren<QPushButton*>())
      if (b->isVisible()) EXPECT_TRUE(dentro(b)) << b->text().toStdString() << " at " << emJanela(b).x();
    // The panels whole, above the list and inside the window.
    const int topoDaLista = emJanela(j->navegador()).top();
    for (QWidget* w : {static_cast<QWidget*>(&c->painelCdj(1)), static_cast<QWidget*>(&c->painelDjm()),
                       static_cast<QWidget*>(&c->painelCdj(2))}) {
      EXPECT_TRUE(dentro(w)) << w->metaObject()->className();
      EXPECT_LE(emJanela(w).bottom(), topoDaLista);
      EXPECT_EQ(w->height(), w->heightForWidth(w->width())) << "the panel keeps its proportions";
    }
    EXPECT_TRUE(dentro(j->navegador()));
    EXPECT_GE(linhas(), linhasTocando);
    const double escala = j->areaDaCabine()->escala();
    salvar(nome);

    j->bPreparar()->click();
    QTest::qWait(30);
    EXPECT_EQ(j->bPreparar()->text(), "Tocar");
    EXPECT_FALSE(c->painelDjm().isVisible());
    EXPECT_FALSE(c->painelCdj(1).isVisible());
    EXPECT_TRUE(j->onda(1)->isVisible() && j->onda(2)->isVisible()) << "the strips stay";
    EXPECT_TRUE(j->cabecalho(1)->isVisible() && j->cabecalho(2)->isVisible());
    EXPECT_GE(linhas(), linhasPreparando);
    EXPECT_EQ(barrasDaPagina(), QStringList());
    salvar(nome + "_preparar");
    j->bPreparar()->click();
    QTest::qWait(30);
    EXPECT_EQ(j->bPreparar()->text(), "Preparar");
    EXPECT_TRUE(c->painelDjm().isVisible());

    // A side panel stays inside the window.
    j->alternarPainel("painelControladora");
    EXPECT_TRUE(dentro(j->painel("painelControladora")));
    j->alternarPainel("painelControladora");
    return escala;
  }

  // What a drag of the handle leaves: the booth `altura` px high, and the splitter's signal.
  void arrastar(int altura) {
    QSplitter* d = j->divisor();
    const QList<int> t = d->sizes();
    d->setSizes({altura, t[0] + t[1] - altura});
    Q_EMIT d->splitterMoved(altura, 1);
    QTest::qWait(30);
  }

  Paineis* p = nullptr;
};

}  // namespace

TEST_F(TelaTest, FromANetbookToAFullHdScreenNothingScrollsAndTheBoothScales) {
  encher(40);
  struct Caso {
    int w, h;
    double escalaMin, escalaMax;
    int linhasTocando, linhasPreparando;
  };
  // 1366 × 768, the most common DJ laptop, must show a dozen tracks preparing and five playing.
  // Full HD keeps the booth at about its printed size even with the selected row's state line
  // (these tracks fail) under the list.
  for (const Caso& k : {Caso{1024, 600, 0.4, 0.5, 2, 9}, Caso{1366, 768, 0.45, 0.7, 5, 12},
                        Caso{1920, 1080, 0.95, 1.5, 5, 20}}) {
    abrir(k.w, k.h);
    const QString nome = QStringLiteral("janela_%1x%2").arg(k.w).arg(k.h);
    const double escala = conferir(nome, k.linhasTocando, k.linhasPreparando);
    EXPECT_EQ(j->size(), QSize(k.w, k.h));
    EXPECT_GE(escala, k.escalaMin) << nome.toStdString();
    EXPECT_LE(escala, k.escalaMax) << nome.toStdString();
  }
}

// A 4K screen at twice the pixels (the test run again with QT_SCALE_FACTOR=2): the pictures are
// kept at the device's resolution, so nothing is blurred by an upscale.
TEST_F(TelaTest, HiDpi4kScreenKeepsThePicturesAtDeviceResolution) {
  abrir(1920, 1080);
  if (j->devicePixelRatio() != 2) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  encher(40);
  const double escala = conferir(QStringLiteral("janela_3840x2160_dpr2"), 5, 20);
  EXPECT_GE(escala, 1.0);
  const QImage djm = c->painelDjm().imagem();
  EXPECT_EQ(djm.devicePixelRatio(), 2);
  EXPECT_EQ(djm.width(), 2 * c->painelDjm().width());
}

// Large screens get larger panels, up to two and a half times their size; a narrow window puts
// the mixer over the two players.
TEST_F(TelaTest, TheBoothGrowsWithTheRoomAndStacksTheMixerFirstWhenNarrow) {
  j->setMinimumSize(0, 0);
  abrir(3840, 2100);
  arrastar(1700);
  EXPECT_NEAR(j->areaDaCabine()->escala(), AreaDaCabine::ESCALA_MAX, 0.01);
  EXPECT_NEAR(c->painelCdj(1).width(), AreaDaCabine::LARGURA_CDJ * AreaDaCabine::ESCALA_MAX, 2);

  j->resize(860, 900);
  QTest::qWait(30);
  ASSERT_TRUE(j->cabineEmpilhada());
  const QRect djm = emJanela(&c->painelDjm()), cdj1 = emJanela(&c->painelCdj(1)), cdj2 = emJanela(&c->painelCdj(2));
  EXPECT_LT(djm.bottom(), cdj1.top()) << "the mixer first";
  EXPECT_EQ(cdj1.top(), cdj2.top());
  EXPECT_LT(cdj1.right(), cdj2.left());
  for (const QRect& r : {djm, cdj1, cdj2}) EXPECT_TRUE(j->rect().contains(r));
  salvar("janela_860x900_empilhada");
}

// The handle, the view and the window's size and place come back after a restart.
TEST_F(TelaTest, TheHandleTheViewAndTheWindowAreRememberedAcrossARestart) {
  abrir(1366, 768);
  j->move(40, 30);
  QSplitter* d = j->divisor();
  const int antes = d->sizes()[0];
  arrastar(antes + 60);
  const int arrastada = d->sizes()[0];
  ASSERT_NEAR(arrastada, antes + 60, 2);
  const double escala = j->areaDaCabine()->escala();
  const QRect geometria = j->geometry();
  j->close();

  auto outra = std::make_unique<JanelaPrincipal>();
  outra->lembrarEm(armazem);
  outra->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(outra.get()));
  QTest::qWait(30);
  EXPECT_EQ(outra->geometry().size(), geometria.size());
  EXPECT_EQ(outra->geometry().topLeft(), geometria.topLeft());
  EXPECT_NEAR(outra->divisor()->sizes()[0], arrastada, 2);
  EXPECT_NEAR(outra->areaDaCabine()->escala(), escala, 0.02);

  // The preparing view, and a maximised window.
  outra->preparar(true);
  outra->showMaximized();
  QTest::qWait(30);
  const bool maximizou = outra->isMaximized();
  outra->close();
  JanelaPrincipal terceira;
  terceira.lembrarEm(armazem);
  terceira.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&terceira));
  EXPECT_TRUE(terceira.preparando());
  EXPECT_EQ(terceira.bPreparar()->text(), "Tocar");
  if (maximizou) EXPECT_TRUE(terceira.isMaximized());
}

// The sound runs as the window opens; the button to start it shows only while no device runs,
// in the top bar beside the output pill, never over the list.
TEST_F(TelaTest, TheSoundRunsFromTheStart) {
  abrir(1366, 768);
  EXPECT_TRUE(s->somLigado());
  EXPECT_FALSE(j->bLigar()->isVisible()) << "muted on purpose: nothing to try";
  EXPECT_EQ(j->pill("pSaida")->text(), "Saída 2 canais · mudo");

  // Without --mudo and without a sound card: the program plays into the silent device.
  j.reset();
  s.reset();
  OpcoesSessao o;
  o.pastaDados = pasta / "dados2";
  s = std::make_unique<Sessao>(laco, armazem, std::move(o));
  ASSERT_TRUE(s->dispositivo().nulo()) << "this machine has no sound card";
  j = std::make_unique<JanelaPrincipal>();
  c = new Cabine(*s, *j, pasta / "gravacoes");
  abrir(1366, 768);
  EXPECT_TRUE(s->somLigado());
  QPushButton* ligar = j->bLigar();
  EXPECT_TRUE(ligar->isVisible());
  EXPECT_EQ(ligar->text(), "Tentar ligar o som");
  EXPECT_EQ(j->pill("pSaida")->text(), "Sem saída de som");
  EXPECT_EQ(ligar->parentWidget(), j->pill("pSaida")->parentWidget()) << "in the top bar";
  EXPECT_LT(emJanela(ligar).bottom(), emJanela(j->navegador()).top());
  ligar->click();  // still no card: the button stays
  EXPECT_TRUE(ligar->isVisible());
}

// A text cut off by its box shows whole in a tooltip: the top bar's notice here.
TEST_F(TelaTest, ACutOffNoticeCanBeReadWhole) {
  abrir(1024, 600);
  const QString longo = QString("Não consegui abrir o arquivo ") + QString(300, 'x');
  j->mostrarAviso(longo, 0);
  QTest::qWait(10);
  EXPECT_LT(j->aviso()->width(), j->aviso()->fontMetrics().horizontalAdvance(longo));
  EXPECT_EQ(j->aviso()->toolTip(), longo);
  EXPECT_LE(j->width(), 1024) << "a long notice does not widen the window";
}
