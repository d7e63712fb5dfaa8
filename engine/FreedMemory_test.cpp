// The allocator policy of the programs that run a model: this test is
// linked as they are, with jemalloc and its options.

#include "engine/FreedMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);

namespace quen::engine {
namespace {

template <typename T>
T read(const char* name) {
  T value{};
  size_t size = sizeof value;
  EXPECT_EQ(mallctl(name, &value, &size, nullptr, 0), 0) << name;
  return value;
}

size_t resident() {
  uint64_t epoch = 1;
  size_t size = sizeof epoch;
  mallctl("epoch", &epoch, &size, &epoch, size);
  return read<size_t>("stats.resident");
}

TEST(FreedMemory, TheOptionsAreThoseOfTheProgramsThatRunAModel) {
  EXPECT_EQ(read<unsigned>("opt.narenas"), 1u);
  EXPECT_EQ(read<ssize_t>("opt.dirty_decay_ms"), -1);
}

// Activations freed by one request stay for the next; an idle engine gives
// them back.
TEST(FreedMemory, FreedPagesStayUntilReturned) {
  constexpr size_t kBlock = 1 << 20, kBlocks = 64;
  returnFreedMemory();
  const size_t before = resident();
  std::vector<char*> blocks;
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(static_cast<char*>(::operator new(kBlock)));
    std::memset(blocks.back(), 1, kBlock);
  }
  for (char* b : blocks) ::operator delete(b);
  const size_t freed = resident();
  EXPECT_GE(freed, before + kBlocks * kBlock * 3 / 4) << "freed pages were returned at once";
  returnFreedMemory();
  EXPECT_LE(resident(), before + kBlocks * kBlock / 4) << "returnFreedMemory kept the pages";
}

}  // namespace
}  // namespace quen::engine
