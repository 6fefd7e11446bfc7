/*
 * Tests the thread checks and two helpers. When K7_CHECAR_THREADS is defined, K7_SO_UI stops the
 * program off the thread marked as UI or inside an EmRenderizacao scope, and K7_SO_AUDIO stops it
 * outside such a scope, which may nest. Vida::Sinal turns false when its Vida is destroyed or
 * ended. When FilaDeTrabalho is destroyed, it either finishes the items still queued or drops
 * them.
 */
#include "base/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fila.h"
#include "base/vida.h"

using namespace k7;

#ifdef K7_CHECAR_THREADS
TEST(ThreadsDeath, CodigoDaInterfaceNaThreadDeAudioParaOPrograma) {
  marcarThreadDaUi();
  K7_SO_UI();  // the UI thread itself: fine
  EXPECT_DEATH(
      {
        EmRenderizacao renderizando;
        K7_SO_UI();
      },
      "thread da interface");
  EXPECT_DEATH({ std::thread([] { K7_SO_UI(); }).join(); }, "thread da interface");
}

TEST(ThreadsDeath, CodigoDeAudioForaDaRenderizacaoParaOPrograma) {
  {
    EmRenderizacao renderizando;
    K7_SO_AUDIO();
    {
      EmRenderizacao dentro;  // nests
    }
    // Closing the nested scope does not end the outer one, so the check still passes here.
    K7_SO_AUDIO();
  }
  EXPECT_FALSE(naThreadDeAudio());
  EXPECT_DEATH(K7_SO_AUDIO(), "thread de áudio");
}
#endif

TEST(Vida, SinalMorreComODonoOuQuandoEleEncerra) {
  Vida::Sinal sinal;
  EXPECT_FALSE(sinal.vivo());
  {
    Vida v;
    sinal = v.sinal();
    EXPECT_TRUE(sinal);
  }
  EXPECT_FALSE(sinal);
  Vida v;
  Vida::Sinal s = v.sinal();
  v.encerrar();
  EXPECT_FALSE(s);
}

TEST(FilaDeTrabalho, TerminaOuDescartaOQueSobraAoParar) {
  for (auto modo : {FilaDeTrabalho<int>::AoParar::terminar, FilaDeTrabalho<int>::AoParar::descartar}) {
    std::vector<int> feitos;
    std::mutex m;
    std::condition_variable cv;
    bool comecou = false, liberar = false;
    std::thread soltar;
    {
      FilaDeTrabalho<int> fila(
          [&](std::vector<int>& lote) {
            // The worker blocks here until destruction has begun, so what happens to 2 and 3
            // depends only on the stop mode.
            std::unique_lock l(m);
            comecou = true;
            cv.notify_all();
            cv.wait(l, [&] { return liberar; });
            feitos.insert(feitos.end(), lote.begin(), lote.end());
          },
          modo);
      fila.enviar(1);
      {
        std::unique_lock l(m);
        cv.wait(l, [&] { return comecou; });  // the first batch is in hand
      }
      fila.enviar(2);
      fila.enviar(3);
      // Released only once the queue is being destroyed, so 2 and 3 are still waiting then.
      soltar = std::thread([&] {
        while (!fila.parando()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard l(m);
        liberar = true;
        cv.notify_all();
      });
    }
    soltar.join();
    // With terminar the queue processes 2 and 3 before it goes; with descartar only the batch
    // already taken, holding 1, is processed.
    if (modo == FilaDeTrabalho<int>::AoParar::terminar)
      EXPECT_EQ(feitos, (std::vector<int>{1, 2, 3}));
    else
      EXPECT_EQ(feitos, (std::vector<int>{1}));
  }
}
