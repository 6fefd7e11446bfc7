#include "escola/nxs2/ui/painel_nxs2.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "base/laco_manual.h"
#include "support/audio_sintetico.h"

using k7::Deck;
using k7::NXS2;
using k7::PainelNXS2;

namespace {

constexpr double SR = 44100;

// A panel of 486 × 626 pixels (half the grid) over deck A of the real engine, offline.
struct Widget : ::testing::Test {
  k7::Contexto ctx;
  k7::LacoManual laco;
  Deck a{ctx, laco, 'A'};
  Deck b{ctx, laco, 'B'};
  NXS2 n{a, laco, {.nome = "CDJ 1 · sem faixa", .cor = "#2f6bff", .outro = &b}};
  PainelNXS2 w{n};

  Widget() { w.resize(486, 626); }

  void carregar(double segundos) {
    const auto total = static_cast<std::size_t>(segundos * SR);
    k7::Track t;
    t.name = "Kicks";
    t.bpm = 120;
    t.analyzed = true;
    t.frames = static_cast<std::int64_t>(total);
    t.duration = static_cast<double>(total) / SR;
    auto kicks = k7::teste::bumbos(120, segundos, 0);
    for (std::size_t i = 0; i < 16 * 2 * static_cast<std::size_t>(segundos); ++i)
      t.peaks.push_back(static_cast<float>(i % 4 == 0 ? 1.0 : 0.35 + 0.3 * std::sin(i * 0.7)));
    a.load(std::move(t), {kicks, kicks});
  }
  void tocar(std::size_t quadros = 1024) {
    ctx.renderizar(quadros);
    a.poll();
  }
  static QPointF tela(double gx, double gy) { return {gx / 2, gy / 2}; }
  void mouse(QEvent::Type tipo, QPointF pt, Qt::KeyboardModifiers mod = Qt::NoModifier) {
    const bool move = tipo == QEvent::MouseMove;
    QMouseEvent e(tipo, pt, w.mapToGlobal(pt), move ? Qt::NoButton : Qt::LeftButton,
                  tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mod);
    QApplication::sendEvent(&w, &e);
  }
  void clique(QPointF pt, Qt::KeyboardModifiers mod = Qt::NoModifier) {
    mouse(QEvent::MouseButtonPress, pt, mod);
    mouse(QEvent::MouseButtonRelease, pt, mod);
  }
  // A pixel of the widget's own painting at a grid point.
  QColor pixel(const QImage& im, double gx, double gy) {
    return im.pixelColor(static_cast<int>(gx / 2), static_cast<int>(gy / 2));
  }
};

}  // namespace

TEST_F(Widget, KeepsTheGridAspectInALayout) {
  EXPECT_EQ(w.heightForWidth(486), 626);
  QWidget coluna;
  auto* l = new QVBoxLayout(&coluna);
  l->setContentsMargins(0, 0, 0, 0);
  auto* painel = new PainelNXS2(n);
  l->addWidget(painel);
  l->addStretch(1);
  coluna.resize(486, 1000);
  coluna.show();
  l->activate();
  EXPECT_EQ(painel->size(), QSize(486, 626));
}

TEST_F(Widget, ButtonsSliderAndJogReachTheDeck) {
  carregar(8);
  // CUE held previews, released returns; PLAY toggles.
  mouse(QEvent::MouseButtonPress, tela(68, 1037));
  EXPECT_TRUE(a.cueHeld);
  EXPECT_TRUE(a.playing);
  mouse(QEvent::MouseButtonRelease, tela(68, 1037));
  EXPECT_FALSE(a.playing);
  mouse(QEvent::MouseButtonPress, tela(68, 1175));
  EXPECT_TRUE(a.playing);
  mouse(QEvent::MouseButtonRelease, tela(68, 1175));
  EXPECT_TRUE(a.playing);

  // Hot cue A, then Shift clears it.
  clique(tela(70, 334));
  EXPECT_TRUE(a.hotCues[0]);
  clique(tela(70, 334), Qt::ShiftModifier);
  EXPECT_FALSE(a.hotCues[0]);

  // The tempo slider follows the drag.
  mouse(QEvent::MouseButtonPress, tela(900, 1000));
  mouse(QEvent::MouseMove, tela(900, 850));
  EXPECT_DOUBLE_EQ(a.tempo, -10);
  mouse(QEvent::MouseMove, tela(900, 1144));
  mouse(QEvent::MouseButtonRelease, tela(900, 1144));
  EXPECT_DOUBLE_EQ(a.tempo, 10);
  clique(tela(803, 1000));  // TEMPO RESET, in a corner of the jog's square
  EXPECT_DOUBLE_EQ(a.tempo, 0);
  clique(tela(803, 1000));

  // A hand on the platter stops the record; turning it scratches; letting go plays on.
  tocar();
  ASSERT_NEAR(a.curRate, 1.1, 1e-9);
  mouse(QEvent::MouseButtonPress, tela(483 + 150, 815));
  EXPECT_EQ(n.toqueJog(), k7::ToqueJog::topo);
  tocar();
  EXPECT_DOUBLE_EQ(a.curRate, 0);
  laco.avancar(20);
  const double ang = 2 * std::numbers::pi / 180;
  mouse(QEvent::MouseMove, tela(483 + 150 * std::cos(ang), 815 + 150 * std::sin(ang)));
  tocar();
  EXPECT_NEAR(a.curRate, 0.5, 0.02);  // screen pixels round the angle a little
  mouse(QEvent::MouseButtonRelease, tela(483 + 150 * std::cos(ang), 815 + 150 * std::sin(ang)));
  tocar();
  EXPECT_NEAR(a.curRate, 1.1, 1e-9);
}

TEST_F(Widget, APressedButtonIsDrawnBrighterUntilReleased) {
  const QColor solto = pixel(w.grab().toImage(), 324, 64);  // BROWSE, which does nothing else
  mouse(QEvent::MouseButtonPress, tela(324, 64));
  const QColor pressionado = pixel(w.grab().toImage(), 324, 64);
  EXPECT_GT(pressionado.lightness(), solto.lightness() + 20);
  mouse(QEvent::MouseButtonRelease, tela(324, 64));
  EXPECT_EQ(pixel(w.grab().toImage(), 324, 64), solto);
}

TEST_F(Widget, ShadowsOfTwoPanelSizesStayEachTheirOwn) {
  auto sombra = [](QSize tamanho) {
    QImage im(tamanho + QSize(100, 110), QImage::Format_ARGB32_Premultiplied);
    im.fill(Qt::white);
    QPainter p(&im);
    PainelNXS2::pintarSombra(p, QRect(QPoint(50, 20), tamanho));
    return im;
  };
  const QImage estreita = sombra({486, 626}), larga = sombra({487, 627});
  // Below the panel's bottom edge, in the middle: shaded, and just as much on each.
  EXPECT_LT(estreita.pixelColor(293, 20 + 626 + 10).lightness(), 200);
  EXPECT_EQ(larga.pixelColor(293, 20 + 627 + 10), estreita.pixelColor(293, 20 + 626 + 10));
  EXPECT_EQ(sombra({486, 626}), estreita);
  EXPECT_EQ(sombra({487, 627}), larga);
}

TEST_F(Widget, JogRingLitAtSixOClockAfterNineTenthsOfASecond) {
  carregar(8);
  QDir().mkpath(K7_ARTEFATOS);
  a.play();
  ctx.renderizar(static_cast<std::size_t>(0.9 * SR));
  a.poll();
  n.desenhar();
  const auto& q = n.quadro();
  EXPECT_NEAR(q.giro, std::numbers::pi, 0.01);
  EXPECT_EQ(q.segmentoAceso(), 30);

  const QImage im = w.grab().toImage();
  ASSERT_EQ(im.size(), QSize(486, 626));
  const QColor seis = pixel(im, 483, 815 + 93), doze = pixel(im, 483, 815 - 93), tres = pixel(im, 483 + 93, 815);
  EXPECT_GT(seis.red(), 200);
  EXPECT_GT(seis.blue(), 200);
  EXPECT_GT(doze.red(), 200);  // the cue mark: the cue is at the start
  EXPECT_LT(doze.green(), 80);
  EXPECT_LT(tres.lightness(), 60);
  // The PLAY ring is lit green once the light has faded in; the dark body stays dark.
  laco.avancar(120);
  n.desenhar();
  const QImage lit = w.grab().toImage();
  const QColor play = pixel(lit, 68 + 52, 1175);
  EXPECT_GT(play.green(), 180);
  EXPECT_LT(play.red(), 120);
  EXPECT_LT(pixel(lit, 500, 1100).lightness(), 60);

  // For people to look at: the panel with its shadow, playing, with the name the program writes
  // on load.
  n.definirNome("Kerri Chandler — Rain (Extended Mix)");
  n.desenhar();
  QImage quadro(486 + 100, 626 + 110, QImage::Format_ARGB32_Premultiplied);
  quadro.fill(QColor(0x0e, 0x0f, 0x12));
  {
    QPainter p(&quadro);
    PainelNXS2::pintarSombra(p, QRect(50, 20, 486, 626));
  }
  w.render(&quadro, QPoint(50, 20));
  EXPECT_TRUE(quadro.save(QStringLiteral(K7_ARTEFATOS "/cdj.png")));
  w.resize(972, 1252);  // and at the grid's own size, to read the silkscreen
  EXPECT_TRUE(w.grab().toImage().save(QStringLiteral(K7_ARTEFATOS "/cdj_972.png")));
}

// Texts, the turned grooves and the body are kept as pictures between frames: a panel that
// painted every frame of a playing track must show exactly what a panel made now shows.
TEST_F(Widget, KeptPicturesShowWhatAFreshPanelShows) {
  carregar(8);
  a.play();
  for (int i = 0; i < 12; ++i) {
    ctx.renderizar(static_cast<std::size_t>(0.137 * SR));  // the time text and the wheel both move
    a.poll();
    if (i == 5) n.definirNome("Outra faixa · 8A");
    if (i == 8) n.clicar("jogmode");  // VINYL off: the wheel's label changes
    n.desenhar();
    (void)w.grab();
  }
  PainelNXS2 novo{n};
  novo.resize(486, 626);
  const QImage antigo = w.grab().toImage(), agora = novo.grab().toImage();
  ASSERT_EQ(antigo.size(), agora.size());
  EXPECT_TRUE(antigo == agora);
  // Opaque: the rounded corners take the window's colour.
  EXPECT_EQ(antigo.pixelColor(0, 0), w.palette().color(QPalette::Window));
}

// The grooves repeat every 3°: half a period apart they stand elsewhere, a period apart they
// look the same (33⅓ turns a minute: 3° in 15 ms).
TEST_F(Widget, GroovesTurnWithThePlatter) {
  carregar(8);
  a.play();
  const auto sulcos = [&](double ms) {
    ctx.renderizar(static_cast<std::size_t>(ms / 1000 * SR));
    a.poll();
    n.desenhar();
    return w.grab().toImage().copy(QRect(QPoint(483 / 2 + 133, 815 / 2 - 20), QSize(22, 40)));
  };
  const QImage zero = sulcos(100);
  const QImage meio = sulcos(7.5);
  const QImage volta = sulcos(7.5);
  EXPECT_FALSE(zero == meio);
  int diferentes = 0;
  for (int y = 0; y < zero.height(); ++y)
    for (int x = 0; x < zero.width(); ++x)
      diferentes += std::abs(qGray(zero.pixel(x, y)) - qGray(volta.pixel(x, y))) > 6;
  EXPECT_LT(diferentes, zero.width() * zero.height() / 20);
}
