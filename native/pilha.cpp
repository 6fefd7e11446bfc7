/*
 * Runs a function on a new thread with a stack size the caller picks, blocks until it ends, and
 * hands back any exception it threw. The thread's entry calls Tarefa::rodar, which records the
 * exception, and rodarComPilha rethrows it after the join.
 */
#include "native/pilha.h"

#include <exception>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace k7 {
namespace {
// Lives on the caller's stack. The caller waits for the thread it created, so fn and t stay valid
// for the whole run.
struct Tarefa {
  const std::function<void()>* fn;
  std::exception_ptr erro;
  void rodar() {
    try {
      (*fn)();
    } catch (...) {
      erro = std::current_exception();
    }
  }
};
}  // namespace

bool rodarComPilha(std::size_t bytes, const std::function<void()>& fn) {
  Tarefa t{&fn, nullptr};
#ifdef _WIN32
  auto entrada = [](void* p) -> unsigned {
    static_cast<Tarefa*>(p)->rodar();
    return 0;
  };
  HANDLE h = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, static_cast<unsigned>(bytes), entrada, &t, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!h) return false;
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
#else
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (pthread_attr_setstacksize(&attr, bytes) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  auto entrada = [](void* p) -> void* {
    static_cast<Tarefa*>(p)->rodar();
    return nullptr;
  };
  pthread_t th;
  const int rc = pthread_create(&th, &attr, entrada, &t);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(th, nullptr);
#endif
  if (t.erro) std::rethrow_exception(t.erro);
  return true;
}

}  // namespace k7
