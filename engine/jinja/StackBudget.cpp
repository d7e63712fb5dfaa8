#include "engine/jinja/StackBudget.h"

#include "engine/jinja/Template.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace quen::engine::jinja {

namespace {

// What may run between two checks: ICU case mapping, the C library's
// formatting, sorting, the allocator.
constexpr uintptr_t kMargin = 256u << 10;

struct ThreadState {
  int active = 0;
  uintptr_t limit = 0;      // lowest frame address allowed
  uintptr_t stackLow = 0;   // lowest address of this thread's stack, once known
  bool stackKnown = false;
};

thread_local ThreadState state;

uintptr_t frameAddress() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

uintptr_t stackLow() {
  if (!state.stackKnown) {
    state.stackKnown = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) state.stackLow = reinterpret_cast<uintptr_t>(addr);
      pthread_attr_destroy(&attr);
    }
  }
  return state.stackLow;
}

}  // namespace

StackBudget::StackBudget() {
  if (state.active++ > 0) return;
  const uintptr_t base = frameAddress();
  uintptr_t budget = StackBudget::kStackBytes;
  // Stacks grow down on every platform the app builds for.
  if (const uintptr_t low = stackLow(); low != 0 && low < base) budget = std::min(budget, base - low > kMargin ? base - low - kMargin : 0);
  state.limit = base - std::min(budget, base);
}

StackBudget::~StackBudget() { --state.active; }

bool StackBudget::spent() { return state.active > 0 && frameAddress() < state.limit; }

void StackBudget::check() {
  if (spent()) throw TemplateError("template nesting is too deep");
}

}  // namespace quen::engine::jinja
