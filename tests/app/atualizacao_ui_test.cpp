/*
 * Tests procurarAtualizacao with injected check, install and relaunch functions. A newer version
 * adds a BarraAtualizacao to the window. Depois removes the bar without installing, while the
 * update-now button installs and then relaunches on the window's thread. A check that throws or
 * finds nothing adds no bar, and an install that throws never relaunches. The last test holds
 * verificar until its window is destroyed, so the result has no window to reach.
 */
#include "app/janela/atualizacao_ui.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/janela/janela.h"

using namespace k7;

namespace {

// The counters are atomic so instalar and relancar can be counted from whichever thread calls
// them. threadDaUi records whether relancar ran on the window's thread.
struct Cena {
  JanelaPrincipal janela;
  std::atomic<int> instalacoes{0};
  std::atomic<bool> threadDaUi{false};
  int relancamentos = 0;
  FuncoesAtualizacao funcoes(std::function<std::optional<Atualizacao>()> verificar, bool instalarFalha = false) {
    FuncoesAtualizacao f;
    f.verificar = std::move(verificar);
    // Checks that the offered URL arrives at install. When instalarFalha is set, it throws
    // ErroAtualizacao the way a failed install would.
    f.instalar = [this, instalarFalha](const Atualizacao& a) {
      EXPECT_EQ(a.url, "https://exemplo.invalid/k7dj");
      ++instalacoes;
      if (instalarFalha) throw ErroAtualizacao("a atualização não tem uma assinatura válida");
    };
    f.relancar = [this] {
      threadDaUi = QThread::currentThread() == janela.thread();
      ++relancamentos;
    };
    return f;
  }
  BarraAtualizacao* barra() { return janela.findChild<BarraAtualizacao*>(); }
};

Atualizacao nova(std::string versao) {
  return {std::move(versao), "https://exemplo.invalid/k7dj", "sig", ""};
}

}  // namespace

TEST(AtualizacaoUi, OffersANewerVersionAndDepoisRemovesTheBar) {
  Cena c;
  c.janela.show();
  procurarAtualizacao(&c.janela, c.funcoes([] { return nova("0.2.0 <b>x</b>"); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.barra() != nullptr; }, 3000));
  auto* b = c.barra();
  EXPECT_EQ(b->texto()->text(), "K7 DJ 0.2.0 <b>x</b> disponível.");
  // The version carries markup-like text, and the label must show it literally rather than render
  // it.
  EXPECT_EQ(b->texto()->textFormat(), Qt::PlainText) << "server text must not be read as markup";
  EXPECT_TRUE(b->bAgora()->property("forte").toBool());
  EXPECT_EQ(b->bDepois()->text(), "Depois");
  // Bottom centre, 16 px above the window's edge.
  EXPECT_EQ(b->geometry().bottom() + 1, c.janela.height() - 16);
  EXPECT_NEAR(b->geometry().center().x(), c.janela.width() / 2, 1);
  QTest::mouseClick(b->bDepois(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return c.barra() == nullptr; }, 1000));
  EXPECT_EQ(c.instalacoes, 0);
}

TEST(AtualizacaoUi, AtualizarAgoraInstallsThenRelaunchesOnTheUiThread) {
  Cena c;
  c.janela.show();
  procurarAtualizacao(&c.janela, c.funcoes([] { return nova("0.2.0"); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.barra() != nullptr; }, 3000));
  QTest::mouseClick(c.barra()->bAgora(), Qt::LeftButton);
  // The click changes the text to the download message at once, before install or relaunch have
  // run.
  EXPECT_EQ(c.barra()->texto()->text(), "Baixando a atualização...");
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.relancamentos == 1; }, 3000));
  EXPECT_EQ(c.instalacoes, 1);
  EXPECT_TRUE(c.threadDaUi);
}

TEST(AtualizacaoUi, FailuresAreSilentAndAFailedInstallNeverRelaunches) {
  Cena c;
  c.janela.show();
  // Neither a check that throws ErroHttp nor one that finds nothing shows a bar; the 150 ms wait
  // lets both finish.
  procurarAtualizacao(&c.janela, c.funcoes([]() -> std::optional<Atualizacao> { throw ErroHttp("sem internet"); }));
  procurarAtualizacao(&c.janela, c.funcoes([] { return std::optional<Atualizacao>{}; }));
  QTest::qWait(150);
  EXPECT_EQ(c.barra(), nullptr);

  procurarAtualizacao(&c.janela, c.funcoes([] { return nova("0.3.0"); }, true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.barra() != nullptr; }, 3000));
  QTest::mouseClick(c.barra()->bAgora(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.instalacoes == 1; }, 3000));
  // The extra wait gives a relaunch after the failed install time to appear. The bar keeps the
  // download text, with no error shown.
  QTest::qWait(100);
  EXPECT_EQ(c.relancamentos, 0);
  EXPECT_EQ(c.barra()->texto()->text(), "Baixando a atualização...");
}

TEST(AtualizacaoUi, NothingIsDeliveredToAWindowThatIsGone) {
  std::atomic<bool> liberar{false};
  {
    JanelaPrincipal j;
    FuncoesAtualizacao f;
    f.verificar = [&] {
      while (!liberar) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return std::optional<Atualizacao>(nova("9.0.0"));
    };
    // The window leaves scope while verificar is still spinning on liberar, so the found version
    // is produced only after the window is gone.
    procurarAtualizacao(&j, f);
  }
  liberar = true;
  QTest::qWait(100);  // a delivery to the destroyed window would crash here
  SUCCEED();
}
