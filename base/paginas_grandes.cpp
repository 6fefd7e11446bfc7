/*
 * Asks Linux for transparent huge pages over the whole 2 MiB pages that lie inside a buffer.
 */
#include "base/paginas_grandes.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace k7 {

void pedirPaginasGrandes([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t bytes) {
#ifdef __linux__
  constexpr std::uintptr_t GRANDE = std::uintptr_t{2} << 20;
  // inicio rounds up and fim rounds down to 2 MiB. A 4 MiB buffer at 1 MiB covers only 2–4 MiB.
  const auto inicio = (reinterpret_cast<std::uintptr_t>(p) + GRANDE - 1) & ~(GRANDE - 1);
  const auto fim = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(GRANDE - 1);
  if (fim > inicio) ::madvise(reinterpret_cast<void*>(inicio), fim - inicio, MADV_HUGEPAGE);
#endif
}

}  // namespace k7
