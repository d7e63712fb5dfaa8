#include "engine/kernels/RowKernels.h"

#include <gtest/gtest.h>
#include <mlx/fast.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/kernels/QuantizedMatmul.h"
#include "engine/kernels/testing/ArrayValues.h"

namespace quen::engine {
namespace {

class RowKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    was_ = fastKernelsEnabled();
    setFastKernelsEnabled(true);
  }
  void TearDown() override { setFastKernelsEnabled(was_); }
  bool was_ = false;
};

using testing::floats;

void expectClose(const mx::array& got, const mx::array& want, const std::string& what) {
  ASSERT_EQ(got.shape(), want.shape()) << what;
  std::vector<float> g = floats(got), r = floats(want);
  const double eps = got.dtype() == mx::float32 ? 1e-5 : 1.6e-2;
  for (size_t i = 0; i < g.size(); ++i) ASSERT_NEAR(g[i], r[i], eps * (1 + std::fabs(r[i]))) << what << " at " << i;
}

mx::array f32(const mx::array& a) { return mx::astype(a, mx::float32); }

TEST_F(RowKernels, RmsNormMatchesMlx) {
  struct Case {
    mx::Shape shape;
    mx::Dtype dtype;
  };
  for (const Case& c : std::vector<Case>{{{1, 1, 576}, mx::bfloat16}, {{3, 7, 64}, mx::float32}, {{5, 2048}, mx::bfloat16}}) {
    mx::array x = mx::astype(mx::random::normal(c.shape, mx::float32, mx::random::key(1)), c.dtype);
    mx::array w = mx::astype(mx::random::uniform(0.5f, 1.5f, {c.shape.back()}, mx::float32, mx::random::key(2)), c.dtype);
    mx::array got = fastRmsNorm(x, w, 1e-5f);
    EXPECT_EQ(got.primitive().name(), std::string("QuenRmsNorm"));
    EXPECT_EQ(got.dtype(), c.dtype);
    expectClose(got, mx::fast::rms_norm(f32(x), f32(w), 1e-5f), "rms_norm");
  }
  // A transposed input: rows are strided.
  mx::array x = mx::transpose(mx::random::normal({64, 6}, mx::float32, mx::random::key(3)));
  mx::array w = mx::ones({64}, mx::float32);
  expectClose(fastRmsNorm(x, w, 1e-6f), mx::fast::rms_norm(x, w, 1e-6f), "strided");
}

TEST_F(RowKernels, RopeMatchesMlx) {
  struct Case {
    mx::Shape shape;
    int dims;
    bool traditional;
    bool periods;
    int offset;
    mx::Dtype dtype;
  };
  const std::vector<Case> cases = {
      {{1, 9, 1, 64}, 64, false, false, 530, mx::bfloat16},   // one decoding step, deep in the cache
      {{1, 4, 30, 128}, 128, true, true, 7, mx::float32},     // adjacent pairs, explicit periods
      {{2, 3, 5, 64}, 32, false, false, 0, mx::float32},      // half the features rotated
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    mx::array x = mx::astype(mx::random::normal(c.shape, mx::float32, mx::random::key(i)), c.dtype);
    std::optional<mx::array> periods;
    std::optional<float> base = 100000.0f;
    if (c.periods) {
      periods = mx::power(mx::array(500000.0f), mx::divide(mx::arange(0, c.dims, 2, mx::float32), mx::array(float(c.dims))));
      base = std::nullopt;
    }
    mx::array got = fastRope(x, c.dims, c.traditional, base, 1.0f, c.offset, periods);
    EXPECT_EQ(got.primitive().name(), std::string("QuenRope"));
    expectClose(got, mx::fast::rope(f32(x), c.dims, c.traditional, base, 1.0f, c.offset, periods),
                "rope case " + std::to_string(i));
  }
  // Heads as a projection leaves them: [B, L, H, D] transposed to [B, H, L, D].
  mx::array x = mx::transpose(mx::random::normal({1, 6, 3, 64}, mx::float32, mx::random::key(9)), {0, 2, 1, 3});
  expectClose(fastRope(x, 64, false, 10000.0f, 0.5f, 3), mx::fast::rope(x, 64, false, 10000.0f, 0.5f, 3), "strided");
}

TEST_F(RowKernels, SwigluMatchesMlx) {
  const std::vector<mx::Shape> shapes = {{1, 1, 64}, {1, 7, 200}, {2, 37, 1536}};
  for (size_t i = 0; i < shapes.size(); ++i) {
    mx::array gate = mx::multiply(mx::random::normal(shapes[i], mx::float32, mx::random::key(int(i))), mx::array(4.0f));
    mx::array up = mx::random::normal(shapes[i], mx::float32, mx::random::key(int(i) + 50));
    for (mx::Dtype type : {mx::float32, mx::bfloat16}) {
      mx::array g = mx::astype(gate, type), u = mx::astype(up, type);
      mx::array got = fastSwiglu(g, u);
      EXPECT_EQ(got.primitive().name(), std::string("QuenSwiglu"));
      mx::array want = mx::multiply(mx::multiply(g, mx::sigmoid(g)), u);
      expectClose(got, want, "swiglu case " + std::to_string(i));
      // Rounded where MLX rounds: only exp's last bits may tip a bfloat16.
      if (type == mx::bfloat16) {
        EXPECT_LE(mx::sum(mx::not_equal(got, want)).item<int>(), int(got.size() / 200) + 2) << "swiglu case " << i;
      }
    }
  }
  // Strided and offset views, and an input broadcast along its rows.
  mx::array g = mx::transpose(mx::random::normal({8, 64}, mx::float32, mx::random::key(3)));
  mx::array u = mx::broadcast_to(mx::random::normal({1, 8}, mx::float32, mx::random::key(4)), {64, 8});
  expectClose(fastSwiglu(g, u), mx::multiply(mx::multiply(g, mx::sigmoid(g)), u), "strided");
  expectClose(fastSwiglu(u, g), mx::multiply(mx::multiply(u, mx::sigmoid(u)), g), "broadcast");
  mx::array wide = mx::random::normal({64, 20}, mx::float32, mx::random::key(5));
  mx::array sliced = mx::slice(wide, {0, 3}, {64, 11});
  expectClose(fastSwiglu(sliced, g), mx::multiply(mx::multiply(sliced, mx::sigmoid(sliced)), g), "sliced");
}

// Gates where exp(|g|) nears and passes float's range, zeros and
// infinities: the same values as MLX's, in spans long enough to be
// vectorised and with a tail that is not.
TEST_F(RowKernels, SwigluAtTheEdgesOfExp) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> gates = {-1e30f, -100.0f, -89.5f, -88.8f, -88.7f, -87.0f, -20.0f, -1e-6f, -0.0f, 0.0f,
                              1e-6f,  20.0f,   87.0f,  88.7f,  88.8f,  89.5f,  100.0f, 1e30f, inf,   -inf};
  while (gates.size() < 37) gates.push_back(0.37f * float(gates.size()) - 6.0f);
  const int n = int(gates.size());
  std::vector<float> ups(size_t(n), 1.5f);
  for (mx::Dtype type : {mx::float32, mx::bfloat16}) {
    mx::array g = mx::astype(mx::array(gates.data(), {1, n}), type);
    mx::array u = mx::astype(mx::array(ups.data(), {1, n}), type);
    std::vector<float> got = floats(fastSwiglu(g, u));
    std::vector<float> want = floats(mx::multiply(mx::multiply(g, mx::sigmoid(g)), u));
    for (int i = 0; i < n; ++i) {
      if (std::isnan(want[size_t(i)])) {
        EXPECT_TRUE(std::isnan(got[size_t(i)])) << "gate " << gates[size_t(i)];
      } else if (std::isinf(want[size_t(i)])) {
        EXPECT_EQ(got[size_t(i)], want[size_t(i)]) << "gate " << gates[size_t(i)];
      } else {
        EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 1e-2f * std::fabs(want[size_t(i)]) + 1e-30f)
            << "gate " << gates[size_t(i)];
      }
    }
  }
}

TEST_F(RowKernels, HandsOtherTypesToMlx) {
  mx::array h = mx::astype(mx::random::normal({2, 64}, mx::float32, mx::random::key(4)), mx::float16);
  EXPECT_NE(fastRmsNorm(h, mx::ones({64}, mx::float16), 1e-5f).primitive().name(), std::string("QuenRmsNorm"));
  setFastKernelsEnabled(false);
  mx::array x = mx::random::normal({1, 2, 3, 64}, mx::float32, mx::random::key(5));
  EXPECT_NE(fastRope(x, 64, false, 10000.0f, 1.0f, 0).primitive().name(), std::string("QuenRope"));
}

}  // namespace
}  // namespace quen::engine
