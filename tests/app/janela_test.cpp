/*
 * Tests the main window built in this process: its title, object name, default and minimum size,
 * the texts of the top-bar labels and buttons looked up by object name, and the order of the wave
 * strips and booth places. It also checks that a pill turns green and back. The last test covers
 * the LacoQt loop wrapper: posted calls run in order, and a cancelled timer never fires while a
 * released one still does.
 */
#include "app/janela/janela.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/laco_qt.h"

using k7::JanelaPrincipal;

TEST(Janela, OpensWithTheTitleAndSizesOfTheProgram) {
  JanelaPrincipal j;
  j.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&j));
  EXPECT_EQ(j.windowTitle(), "K7 DJ");
  EXPECT_EQ(j.objectName(), "main");
  EXPECT_EQ(j.size(), QSize(1500, 960));
  EXPECT_EQ(j.minimumSize(), QSize(800, 560));
  // Qt clamps a resize below minimumSize, so 700x500 ends at 800x560.
  j.resize(700, 500);
  EXPECT_EQ(j.size(), QSize(800, 560)) << "the window must not shrink below its minimum";
}

TEST(Janela, TopBarHasTheBrandPillsAndButtons) {
  JanelaPrincipal j;
  j.show();
  // Finds a child by object name and reads its text from a QLabel or a QPushButton. Anything else,
  // including no widget at all, gives "<ausente>", so the failure message shows what was missing.
  const auto texto = [&](const char* nome) {
    auto* w = j.findChild<QWidget*>(nome);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    return QString("<ausente>");
  };
  EXPECT_EQ(texto("pControladora"), "controladora desligada");
  EXPECT_EQ(texto("pSaida"), "Saída");
  EXPECT_EQ(texto("pBib"), "0 músicas");
  EXPECT_EQ(texto("bImportar"), "+ Músicas");
  EXPECT_EQ(texto("bControladora"), "Controladora");
  EXPECT_EQ(texto("bSpotify"), "Spotify");
  EXPECT_EQ(texto("bPendrive"), "Exportar pendrive");
  EXPECT_TRUE(j.bPendrive()->property("forte").toBool());
  EXPECT_FALSE(j.bSpotify()->property("forte").toBool());
  const QString marca = j.findChild<QLabel*>("marca")->text();
  EXPECT_TRUE(marca.contains("K7") && marca.contains("DJ") && marca.contains("beta") && marca.contains("#ff781e"));

  // The strips and booth places exist where the panels will go, in the right order.
  ASSERT_TRUE(j.onda(1) && j.onda(2) && j.lugarCdj(1) && j.lugarDjm() && j.lugarCdj(2) && j.navegador());
  EXPECT_EQ(j.onda(1)->height(), 84);
  // Processing pending events lets the layouts place the children before their positions are
  // compared.
  QTest::qWait(0);
  // Maps each widget's origin into window coordinates, so widgets in different nested layouts can
  // be compared.
  const auto x = [&](QWidget* w) { return w->mapTo(&j, QPoint(0, 0)).x(); };
  EXPECT_LT(x(j.lugarCdj(1)), x(j.lugarDjm()));
  EXPECT_LT(x(j.lugarDjm()), x(j.lugarCdj(2)));
  EXPECT_LT(j.onda(2)->mapTo(&j, QPoint(0, 0)).y(), j.lugarDjm()->mapTo(&j, QPoint(0, 0)).y());
}

TEST(Janela, APillTurnsGreenInTheOkState) {
  JanelaPrincipal j;
  j.show();
  QLabel* p = j.pill("pControladora");
  ASSERT_TRUE(p);
  const QColor antes = p->palette().color(QPalette::WindowText);
  // true turns the text green; false puts back the colour read into antes before the change.
  j.definirPill("pControladora", "DDJ-FLX4", true);
  EXPECT_EQ(p->text(), "DDJ-FLX4");
  EXPECT_EQ(p->palette().color(QPalette::WindowText), QColor("#28eb5a"));
  j.definirPill("pControladora", "controladora desligada", false);
  EXPECT_EQ(p->palette().color(QPalette::WindowText), antes);
}

TEST(LacoQt, PostsKeepOrderAndCancelledTimersStaySilent) {
  QObject contexto;
  k7::LacoQt laco(&contexto);
  std::vector<int> visto;
  // Each lambda captures i by value, so the five posts push 0 to 4.
  for (int i = 0; i < 5; ++i) laco.post([&, i] { visto.push_back(i); });
  auto cancelado = laco.timer(5, [&] { visto.push_back(99); });
  // soltar lets the 10 ms timer fire after its handle is dropped. The 5 ms timer's handle is kept
  // in cancelado and cancelled before the loop runs, so 99 must never appear.
  laco.timer(10, [&] { visto.push_back(10); }).soltar();
  cancelado.cancelar();
  const double t0 = laco.agoraMs();
  // Six entries means five posts plus the 10 ms timer. The extra 20 ms wait gives a wrongly fired
  // cancelled timer time to show up as a seventh entry.
  EXPECT_TRUE(QTest::qWaitFor([&] { return visto.size() == 6; }, 2000));
  QTest::qWait(20);
  EXPECT_EQ(visto, (std::vector<int>{0, 1, 2, 3, 4, 10}));
  EXPECT_GE(laco.agoraMs() - t0, 10.0);
}
