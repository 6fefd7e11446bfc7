#pragma once
// Waiting for the collection in tests that drive it on a manual loop.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"

namespace k7::teste {

// Runs the UI loop until the queue is empty and every write has reached the disk.
inline void esperar(LacoManual& laco, Biblioteca& b) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    laco.executarPendentes();
    if (b.ocioso()) break;
    ASSERT_LT(std::chrono::steady_clock::now(), fim) << "a análise não terminou";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  b.esperarGravacoes();
  laco.executarPendentes();
}

}  // namespace k7::teste
