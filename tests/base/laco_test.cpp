/*
 * Tests for LacoManual, an event loop whose clock moves only when avancar is called. Timers fire
 * at their due time in due order, with ties firing in creation order. Cancelled or destroyed timer
 * handles never fire, and a detached one does. Posted tasks, from any thread, run in order before
 * timers due at the same moment.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/laco_manual.h"

using k7::LacoManual;

TEST(LacoManual, TimersFireInDueOrderWithTheClockAtTheirDueTime) {
  LacoManual l;
  std::vector<std::pair<std::string, double>> visto;
  l.timer(120, [&] { visto.push_back({"b", l.agoraMs()}); }).soltar();
  l.timer(40, [&] { visto.push_back({"a", l.agoraMs()}); }).soltar();
  l.timer(120, [&] { visto.push_back({"c", l.agoraMs()}); }).soltar();  // same time: creation order
  // At 119.9 ms only the 40 ms timer has fired, and the last 0.1 ms brings both 120 ms timers.
  l.avancar(119.9);
  ASSERT_EQ(visto.size(), 1u);
  l.avancar(0.1);
  ASSERT_EQ(visto.size(), 3u);
  EXPECT_EQ(visto[0], (std::pair<std::string, double>{"a", 40}));
  EXPECT_EQ(visto[1].first, "b");
  EXPECT_EQ(visto[2].first, "c");
  EXPECT_DOUBLE_EQ(visto[2].second, 120);
  EXPECT_DOUBLE_EQ(l.agoraMs(), 120);
}

TEST(LacoManual, CancelledTimersNeverFireAndRearmingInsideTheWindowFiresAgain) {
  LacoManual l;
  int cancelado = 0, vezes = 0;
  auto t = l.timer(10, [&] { ++cancelado; });
  EXPECT_TRUE(t.pendente());
  t.cancelar();
  EXPECT_FALSE(t.pendente());
  // A watch that re-arms itself every 300 ms, as the sync watch does.
  std::function<void()> vigia = [&] {
    ++vezes;
    l.timer(300, vigia).soltar();
  };
  l.timer(300, vigia).soltar();
  l.avancar(1000);
  EXPECT_EQ(cancelado, 0);
  // Re-armed at 300, 600 and 900 ms, the watch fires three times within 1000 ms and leaves one
  // timer pending for 1200 ms.
  EXPECT_EQ(vezes, 3);
  EXPECT_EQ(l.temporizadoresPendentes(), 1);
}

TEST(LacoManual, PostedTasksRunInOrderAlsoFromOtherThreadsAndBeforeTimers) {
  LacoManual l;
  std::vector<int> ordem;
  std::thread outra([&] {
    for (int i = 0; i < 100; ++i) l.post([&, i] { ordem.push_back(i); });
  });
  outra.join();
  l.timer(0, [&] { ordem.push_back(1000); }).soltar();
  // The task posted from inside a task still runs during this avancar(0), before the zero-delay
  // timer.
  l.post([&] { l.post([&] { ordem.push_back(100); }); });
  l.avancar(0);
  ASSERT_EQ(ordem.size(), 102u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(ordem[i], i);
  EXPECT_EQ(ordem.back(), 1000);
}

TEST(LacoManual, UmTemporizadorDestruidoOuTrocadoNaoDisparaESoltoDispara) {
  LacoManual l;
  int destruido = 0, trocado = 0, novo = 0, solto = 0;
  { auto t = l.timer(10, [&] { ++destruido; }); }
  auto t = l.timer(10, [&] { ++trocado; });
  t = l.timer(10, [&] { ++novo; });
  l.timer(10, [&] { ++solto; }).soltar();
  l.avancar(20);
  EXPECT_EQ(destruido, 0);
  EXPECT_EQ(trocado, 0);
  EXPECT_EQ(novo, 1);
  EXPECT_EQ(solto, 1);
}
