#include "engine/kernels/EncoderNorm.h"

#include "engine/kernels/QuantizedMatmul.h"
#include "engine/kernels/testing/ArrayValues.h"

#include <gtest/gtest.h>
#include <mlx/fast.h>

#include <cmath>
#include <vector>

namespace quen::engine {
namespace {

using testing::floats;

// The primitive gives mx::fast::layer_norm of x (+ residual) to float
// rounding, with and without the residual and for a transposed x.
TEST(EncoderNorm, MatchesLayerNorm) {
  mx::random::seed(9);
  const mx::array w = mx::random::normal({384}), b = mx::random::normal({384});
  const mx::array x = mx::random::normal({1, 21, 384}) * mx::array(3.0f) + mx::array(1.5f);
  const mx::array r = mx::random::normal({1, 21, 384});
  const mx::array xt = mx::transpose(mx::random::normal({384, 7}));
  struct Case {
    const char* name;
    mx::array x;
    std::optional<mx::array> residual;
  };
  const Case cases[] = {{"x", x, std::nullopt}, {"x + residual", x, r}, {"transposed x", xt, std::nullopt}};
  for (const Case& c : cases) {
    const std::vector<float> want =
        floats(mx::fast::layer_norm(c.residual ? mx::add(c.x, *c.residual) : c.x, w, b, 1e-12f));
    FastKernelsScope on(true);
    const std::vector<float> got = floats(fastLayerNorm(c.x, c.residual, w, b, 1e-12f));
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5 * (1 + std::fabs(want[i]))) << c.name;
  }
}

}  // namespace
}  // namespace quen::engine
