/*
 * Keeps the two facts the checks read: a thread-local flag set while a thread renders, and a
 * shared thread id claimed once as the UI thread. violacao reports the broken rule and aborts.
 */
#include "base/threads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace k7 {
namespace {

thread_local bool audio = false;
std::atomic<std::thread::id> ui{};

}  // namespace

void marcarThreadDaUi() {
  ui.store(std::this_thread::get_id());
}

bool naThreadDeAudio() {
  return audio;
}

#ifdef K7_CHECAR_THREADS
EmRenderizacao::EmRenderizacao() : antes_(audio) {
  audio = true;
}
EmRenderizacao::~EmRenderizacao() {
  audio = antes_;
}
#endif

namespace threads_interno {

bool naThreadDaUi() {
  // A thread marked as rendering is never taken as the UI thread, not even the one that claimed
  // it.
  if (audio) return false;
  const std::thread::id eu = std::this_thread::get_id();
  std::thread::id esperado{};
  // The first thread to run UI-only code becomes the UI thread.
  if (ui.compare_exchange_strong(esperado, eu)) return true;
  return esperado == eu;
}

void violacao(const char* regra, const char* arquivo, int linha) {
  std::fprintf(stderr, "k7dj: %s chamado na thread errada (%s:%d)\n", regra, arquivo, linha);
  std::abort();
}

}  // namespace threads_interno
}  // namespace k7
