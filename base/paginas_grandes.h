#pragma once
// Memory written once, front to back, right after it is reserved (a decoded track, a stick's
// database): on Linux, where transparent huge pages are usually "madvise", asking for them turns
// one page fault per 4 KiB into one per 2 MiB. A buffer past glibc's largest mmap threshold
// (32 MiB) comes fresh from the kernel on every call, so without this its faults, not the
// writing, are most of the time. Elsewhere, and for less than one whole huge page, nothing.

#include <cstddef>

namespace k7 {

void pedirPaginasGrandes(const void* inicio, std::size_t bytes);

}  // namespace k7
