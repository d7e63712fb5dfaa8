// State caches: slots empty until written, copies that go apart, and the
// causal convolution continuing across reads, with MLX's grouped
// convolution and with the CPU primitive.
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/models/StateCache.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

namespace mx = mlx::core;
using namespace quen::models;

namespace {

std::vector<float> values(const mx::array& a) {
  auto f = mx::astype(a, mx::float32);
  mx::eval(f);
  return std::vector<float>(f.data<float>(), f.data<float>() + f.size());
}

TEST(StateCache, HoldsNoStateUntilWrittenAndCopiesApart) {
  StateCache cache(2);
  EXPECT_TRUE(cache.state().empty());
  EXPECT_EQ(cache.offset(), 0);
  cache.set(1, mx::array({1.0f, 2.0f}));
  cache.advance(3);
  auto copy = std::static_pointer_cast<StateCache>(cache.copy());
  copy->set(1, mx::array({5.0f}));
  copy->advance(1);
  ASSERT_EQ(cache.state().size(), 1u);
  EXPECT_EQ(values(cache.state()[0]), (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(cache.offset(), 3);
  EXPECT_EQ(copy->offset(), 4);
}

// Reading a sequence in pieces gives what reading it at once gives, which
// is the convolution of the sequence with K - 1 zeros before it.
TEST(StateCache, CausalConvolutionContinuesAcrossReads) {
  mx::random::seed(5);
  for (mx::Dtype dtype : {mx::float32, mx::bfloat16}) {
    const int C = 24, K = 4, L = 9;
    auto x = mx::astype(mx::random::normal({1, L, C}), dtype);
    auto weight = mx::astype(mx::random::normal({C, K, 1}), dtype);
    auto bias = mx::astype(mx::random::normal({C}), dtype);
    auto padded = mx::concatenate({mx::zeros({1, K - 1, C}, dtype), x}, 1);
    const auto expected = values(mx::add(mx::conv1d(padded, weight, 1, 0, 1, C), bias));
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(fast ? "primitive" : "MLX") + (dtype == mx::float32 ? ", float32" : ", bfloat16"));
      quen::engine::FastKernelsScope kernels(fast);
      StateCache cache(1);
      std::vector<float> got;
      int from = 0;
      for (int size : {1, 2, 6}) {
        auto part = mx::slice(x, {0, from, 0}, {1, from + size, C});
        const auto out = values(causalConv(part, weight, bias, cache, 0));
        got.insert(got.end(), out.begin(), out.end());
        from += size;
      }
      ASSERT_EQ(got.size(), expected.size());
      // bfloat16 results may round one step apart where the sums differ in order.
      const float tolerance = dtype == mx::float32 ? 1e-5f : 0.05f;
      for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << "element " << i;
      EXPECT_EQ(values(*cache.slot(0)), values(mx::slice(x, {0, L - K + 1, 0}, {1, L, C})));
    }
  }
}

}  // namespace
