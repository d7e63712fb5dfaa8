#include "engine/FreedMemory.h"

#include <cstddef>

// Present only when the program links jemalloc.
extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    __attribute__((weak));

namespace quen::engine {

void returnFreedMemory() {
  // 4096 is MALLCTL_ARENAS_ALL.
  if (mallctl) mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
}

}  // namespace quen::engine
