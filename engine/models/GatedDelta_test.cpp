// The gated delta recurrence's CPU primitive against the step-by-step MLX
// ops that mirror mlx-lm, from an empty and from a carried state.
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/models/GatedDelta.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mx = mlx::core;
using namespace quen::models;

namespace {

float maxDifference(const mx::array& a, const mx::array& b) {
  auto d = mx::max(mx::abs(mx::subtract(mx::astype(a, mx::float32), mx::astype(b, mx::float32))));
  return d.item<float>();
}

struct Shape {
  const char* name;
  int T, Hk, Hv, Dk, Dv;
  mx::Dtype dtype;
};

TEST(GatedDelta, PrimitiveMatchesStepwiseOps) {
  const Shape shapes[] = {
      {"one step", 1, 2, 2, 16, 8, mx::float32},
      {"grouped heads, odd key width", 7, 2, 4, 20, 12, mx::float32},
      {"bfloat16 inputs", 9, 1, 3, 32, 16, mx::bfloat16},
  };
  mx::random::seed(3);
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    auto q = mx::astype(mx::multiply(mx::random::normal({1, s.T, s.Hk, s.Dk}), mx::array(0.3f)), s.dtype);
    auto k = mx::astype(mx::multiply(mx::random::normal({1, s.T, s.Hk, s.Dk}), mx::array(0.3f)), s.dtype);
    auto v = mx::astype(mx::random::normal({1, s.T, s.Hv, s.Dv}), s.dtype);
    auto g = mx::random::uniform(0.5f, 1.0f, {1, s.T, s.Hv});
    auto beta = mx::astype(mx::random::uniform(0.0f, 1.0f, {1, s.T, s.Hv}), s.dtype);
    auto state = mx::random::normal({1, s.Hv, s.Dv, s.Dk});
    for (bool carried : {false, true}) {
      auto start = carried ? state : mx::zeros(state.shape(), mx::float32);
      std::pair<mx::array, mx::array> ops = [&] {
        quen::engine::FastKernelsScope off(false);
        return gatedDelta(q, k, v, g, beta, start);
      }();
      std::pair<mx::array, mx::array> fast = [&] {
        quen::engine::FastKernelsScope on(true);
        return gatedDelta(q, k, v, g, beta, start);
      }();
      mx::eval({ops.first, ops.second, fast.first, fast.second});
      EXPECT_EQ(fast.first.dtype(), s.dtype);
      EXPECT_EQ(fast.first.shape(), ops.first.shape());
      EXPECT_EQ(fast.second.shape(), ops.second.shape());
      // float32 sums in another order; bfloat16 outputs may round one step apart.
      const float yTolerance = s.dtype == mx::float32 ? 1e-5f : 2e-2f;
      EXPECT_LE(maxDifference(fast.first, ops.first), yTolerance) << "carried " << carried;
      EXPECT_LE(maxDifference(fast.second, ops.second), 1e-4f) << "carried " << carried;
    }
  }
}

}  // namespace
