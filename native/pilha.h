#pragma once
#include <cstddef>
#include <functional>

namespace k7 {

// Building the program's context needs more stack than a default thread may have on
// Windows (1 MiB), so it runs on a thread of its own with this stack size.
inline constexpr std::size_t PILHA_DO_CONTEXTO = 8u << 20;

// Runs fn on a new thread with `bytes` of stack and waits for it. False when the thread
// could not be created (fn did not run). An exception from fn is rethrown here.
bool rodarComPilha(std::size_t bytes, const std::function<void()>& fn);

}  // namespace k7
