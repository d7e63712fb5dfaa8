#include "engine/models/KVCache.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace mx = mlx::core;
using quen::models::KVCache;
using quen::models::RotatingKVCache;

namespace {

mx::array positions(int from, int count) {
  // [1, 2 heads, count, 3]: every value names its position.
  auto p = mx::reshape(mx::arange(from, from + count, mx::float32), {1, 1, count, 1});
  return mx::broadcast_to(p, {1, 2, count, 3});
}

// Appending in blocks and single steps, across the 256-slot growth, returns
// exactly the positions written so far, in order.
TEST(KVCache, ReturnsEverythingWrittenAcrossGrowth) {
  KVCache cache;
  int written = 0;
  for (int count : {250, 1, 5, 1, 300, 1}) {
    auto [keys, values] = cache.update(positions(written, count), mx::multiply(positions(written, count), mx::array(2.0f)));
    written += count;
    ASSERT_EQ(cache.offset(), written);
    ASSERT_EQ(keys.shape(), (mx::Shape{1, 2, written, 3}));
    EXPECT_TRUE(mx::array_equal(keys, positions(0, written)).item<bool>()) << "after " << written;
    EXPECT_TRUE(mx::array_equal(values, mx::multiply(positions(0, written), mx::array(2.0f))).item<bool>());
  }
}

TEST(KVCache, CopyGoesOnWithoutChangingTheOriginal) {
  KVCache cache;
  cache.update(positions(0, 4), positions(0, 4));
  auto copy = cache.copy();
  auto& other = static_cast<KVCache&>(*copy);
  other.update(mx::full({1, 2, 2, 3}, 99.0f), mx::full({1, 2, 2, 3}, 99.0f));
  auto [keys, values] = cache.update(positions(4, 2), positions(4, 2));
  EXPECT_EQ(other.offset(), 6);
  EXPECT_TRUE(mx::array_equal(keys, positions(0, 6)).item<bool>());
  auto [otherKeys, otherValues] = other.update(positions(6, 1), positions(6, 1));
  EXPECT_EQ(mx::max(mx::slice(otherKeys, {0, 0, 4, 0}, {1, 2, 5, 3})).item<float>(), 99.0f);
}

// The key positions each query of a block of `count` sees through a
// RotatingKVCache read: the mask where there is one, else causal aligned to
// the end (a single query sees everything returned).
std::vector<std::set<int>> visible(const quen::models::KVRead& read, int count) {
  auto keys = mx::astype(mx::slice(read.keys, {0, 0, 0, 0}, {1, 1, read.keys.shape(2), 1}), mx::int32);
  mx::eval(keys);
  const int width = read.keys.shape(2);
  std::vector<int> pos(keys.data<int32_t>(), keys.data<int32_t>() + width);
  std::vector<bool> allowed;
  if (read.mask) {
    auto m = mx::astype(*read.mask, mx::int32);
    mx::eval(m);
    EXPECT_EQ(m.shape(), (mx::Shape{count, width}));
    allowed.assign(m.data<int32_t>(), m.data<int32_t>() + m.size());
  }
  std::vector<std::set<int>> out(count);
  for (int q = 0; q < count; ++q)
    for (int k = 0; k < width; ++k) {
      const bool sees = read.mask ? allowed[q * width + k] : k <= width - count + q;
      if (sees) out[q].insert(pos[k]);
    }
  return out;
}

// Blocks and single steps around and past the window: every query sees
// exactly itself and the window - 1 positions before it.
TEST(RotatingKVCache, EveryQuerySeesItsWindow) {
  const int window = 5;
  const std::vector<std::vector<int>> runs = {
      {1, 1, 1, 1, 1, 1, 1, 1},  // grows, then wraps one slot at a time
      {3, 4, 1, 1, 6, 1, 2},     // blocks across the edge, after a wrap, longer than the window
      {9, 1, 1, 3},              // a first block longer than the window
      {5, 1, 5, 5},              // blocks of exactly the window
  };
  for (const auto& run : runs) {
    RotatingKVCache cache(window);
    int written = 0;
    for (int count : run) {
      SCOPED_TRACE("block of " + std::to_string(count) + " at " + std::to_string(written));
      const auto read = cache.update(positions(written, count), mx::multiply(positions(written, count), mx::array(2.0f)));
      ASSERT_EQ(read.keys.shape(2), read.values.shape(2));
      EXPECT_TRUE(mx::array_equal(read.values, mx::multiply(read.keys, mx::array(2.0f))).item<bool>());
      const auto seen = visible(read, count);
      for (int q = 0; q < count; ++q) {
        std::set<int> expected;
        for (int p = std::max(0, written + q - window + 1); p <= written + q; ++p) expected.insert(p);
        EXPECT_EQ(seen[q], expected) << "query at " << written + q;
      }
      written += count;
      EXPECT_EQ(cache.offset(), written);
      for (const auto& a : cache.state()) EXPECT_LE(a.shape(2), window);
    }
  }
}

TEST(RotatingKVCache, CopyGoesOnWithoutChangingTheOriginal) {
  RotatingKVCache cache(4);
  cache.update(positions(0, 3), positions(0, 3));
  cache.update(positions(3, 1), positions(3, 1));
  cache.update(positions(4, 1), positions(4, 1));  // the ring has wrapped
  auto copy = cache.copy();
  auto& other = static_cast<RotatingKVCache&>(*copy);
  other.update(mx::full({1, 2, 1, 3}, 99.0f), mx::full({1, 2, 1, 3}, 99.0f));
  other.update(mx::full({1, 2, 2, 3}, 98.0f), mx::full({1, 2, 2, 3}, 98.0f));
  EXPECT_EQ(other.offset(), 8);
  EXPECT_EQ(cache.offset(), 5);
  // The original still holds positions 1..4 and reads on from there.
  const auto read = cache.update(positions(5, 1), positions(5, 1));
  EXPECT_EQ(visible(read, 1)[0], (std::set<int>{2, 3, 4, 5}));
  const auto block = cache.update(positions(6, 2), positions(6, 2));
  EXPECT_EQ(visible(block, 2)[1], (std::set<int>{4, 5, 6, 7}));
}

}  // namespace
