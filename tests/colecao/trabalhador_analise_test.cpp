/*
 * Checks TrabalhadorDeAnalise, which takes PedidoDeAnalise requests and hands each
 * RespostaDeAnalise to a callback on the caller's LacoManual loop. Replies arrive only when that
 * loop runs, and a failure comes back as an erro text in place of a result. Once the worker is
 * destroyed it calls nothing. With a pool size, each request's decodificar function runs on worker
 * threads and replies may finish out of order.
 */
#include "dj/colecao/trabalhador_analise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/laco_manual.h"
#include "support/audio_sintetico.h"

using namespace k7;

namespace {

// Carries raw samples with a sample rate and sets no decodificar function.
PedidoDeAnalise pedido(int id, std::vector<float> mono, double sr) {
  PedidoDeAnalise p;
  p.id = id;
  p.mono = std::move(mono);
  p.sr = sr;
  return p;
}

// Runs the UI loop until n replies arrived or 60 s passed.
void esperar(LacoManual& laco, const std::vector<RespostaDeAnalise>& respostas, std::size_t n) {
  // Runs the loop every 5 ms, since only executarPendentes delivers replies. The 60 s limit keeps
  // a stuck worker from hanging the test.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (respostas.size() < n && std::chrono::steady_clock::now() < limite) {
    laco.executarPendentes();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(TrabalhadorDeAnalise, RepliesOncePerRequestInOrderOnTheUiLoopWithErrorsInPlace) {
  LacoManual laco;
  std::vector<RespostaDeAnalise> respostas;
  const auto ui = std::this_thread::get_id();
  // Every reply must run on the test's own thread, the one that runs the loop.
  TrabalhadorDeAnalise t(laco, [&](RespostaDeAnalise r) {
    EXPECT_EQ(std::this_thread::get_id(), ui);
    respostas.push_back(std::move(r));
  });
  // A long track first, so the short ones behind it would overtake it if order were lost.
  PedidoDeAnalise longo = pedido(7, teste::bumbos(128, 60, 0.1), 44100);
  t.enviar(std::move(longo));
  // Rate 0 must give an error reply without stopping the requests behind it.
  t.enviar(pedido(3, teste::ruido(1000), 0));  // an impossible sample rate
  auto nan = teste::ruido(50000);
  // A single NaN among 50000 samples is enough to reject the whole track.
  nan[100] = std::numeric_limits<float>::quiet_NaN();
  t.enviar(pedido(5, std::move(nan), 44100));
  t.enviar(pedido(4, teste::bumbos(128, 12, 0), 44100));

  // Nothing reaches the caller until its own loop runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(respostas.empty());
  esperar(laco, respostas, 4);
  ASSERT_EQ(respostas.size(), 4u);
  EXPECT_EQ(respostas[0].id, 7);
  EXPECT_EQ(respostas[1].id, 3);
  EXPECT_EQ(respostas[2].id, 5);
  EXPECT_EQ(respostas[3].id, 4);
  EXPECT_FALSE(respostas[0].erro);
  EXPECT_NEAR(respostas[0].analise.bpm, 128, 0.05);
  EXPECT_EQ(respostas[0].analise.ondas.detalhe.h.size(), 9000u);
  ASSERT_TRUE(respostas[1].erro);
  EXPECT_EQ(respostas[1].erro->rfind("taxa de amostragem inválida", 0), 0u) << *respostas[1].erro;
  EXPECT_TRUE(respostas[1].analise.ondas.detalhe.h.empty()) << "a failure carries no result";
  ASSERT_TRUE(respostas[2].erro);
  EXPECT_EQ(*respostas[2].erro, "áudio com amostras inválidas (NaN ou infinito)");
  EXPECT_FALSE(respostas[3].erro) << "the worker goes on after a failure";
  EXPECT_NEAR(respostas[3].analise.bpm, 128, 0.05);

  // Waits again and runs the loop to catch any late duplicate reply.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  laco.executarPendentes();
  EXPECT_EQ(respostas.size(), 4u) << "exactly one reply per request";
}

TEST(TrabalhadorDeAnalise, StopsWithoutCallingBackAfterItIsGone) {
  LacoManual laco;
  int respostas = 0;
  {
    // The worker is destroyed soon after sending and before the loop ever runs, so any reply
    // already posted must not reach the callback.
    TrabalhadorDeAnalise t(laco, [&](RespostaDeAnalise) { ++respostas; });
    for (int i = 0; i < 3; ++i) t.enviar(pedido(i, teste::bumbos(128, 20, 0), 44100));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  laco.executarPendentes();
  EXPECT_EQ(respostas, 0);
}

TEST(TrabalhadorDeAnalise, APoolDecodesOnItsThreadsAndAnswersEachRequestOnce) {
  LacoManual laco;
  std::vector<RespostaDeAnalise> respostas;
  // The third argument sets a pool of three threads.
  TrabalhadorDeAnalise t(laco, [&](RespostaDeAnalise r) { respostas.push_back(std::move(r)); }, 3);
  EXPECT_EQ(t.threads(), 3);
  std::set<std::thread::id> threads;
  std::mutex m;
  for (int i = 0; i < 6; ++i) {
    PedidoDeAnalise p;
    p.id = i;
    // Records which thread decodes. The mutex guards the set because up to three threads insert at
    // once.
    p.decodificar = [&, i] {
      {
        std::lock_guard l(m);
        threads.insert(std::this_thread::get_id());
      }
      // An exception from decodificar becomes that request's erro, with its message as the text.
      if (i == 4) throw std::runtime_error("arquivo estragado");
      AudioParaAnalise a;
      a.mono = teste::bumbos(100 + 10 * i, 12, 0);
      a.duracao = 12;
      return a;
    };
    t.enviar(std::move(p));
  }
  esperar(laco, respostas, 6);
  ASSERT_EQ(respostas.size(), 6u);
  // Pool replies can arrive in any order, so they are sorted by id before checking.
  std::sort(respostas.begin(), respostas.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(respostas[i].id, i);
    if (i == 4) {
      ASSERT_TRUE(respostas[i].erro);
      EXPECT_EQ(*respostas[i].erro, "arquivo estragado");
    } else {
      ASSERT_FALSE(respostas[i].erro);
      // Every request has its own tempo, from 100 to 150 BPM, so a mixed-up reply would show.
      EXPECT_NEAR(respostas[i].analise.bpm, 100 + 10 * i, 0.2);
      EXPECT_EQ(respostas[i].duracao, 12);
    }
  }
  EXPECT_GE(threads.size(), 2u) << "the work spread over the pool";
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "never on the caller's thread";
}

}  // namespace
