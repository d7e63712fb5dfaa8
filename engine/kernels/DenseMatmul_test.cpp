#include "engine/kernels/DenseMatmul.h"

#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/kernels/testing/ArrayValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quen::engine {
namespace {

using testing::floats;

// x @ w.T (+ bias), then GELU, in double, with each output's sum of
// absolute terms for the tolerance.
struct Reference {
  std::vector<double> y, scale;
};
Reference reference(const std::vector<float>& x, const std::vector<float>& w, const std::vector<float>* bias, int m,
                    int k, int n, bool gelu) {
  Reference r{std::vector<double>(size_t(m) * n), std::vector<double>(size_t(m) * n)};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = bias ? (*bias)[j] : 0.0, size = bias ? std::fabs((*bias)[j]) : 0.0;
      for (int q = 0; q < k; ++q) {
        const double t = double(x[size_t(i) * k + q]) * w[size_t(j) * k + q];
        sum += t;
        size += std::fabs(t);
      }
      if (gelu) sum = sum * 0.5 * (1.0 + std::erf(sum / std::sqrt(2.0)));
      r.y[size_t(i) * n + j] = sum;
      r.scale[size_t(i) * n + j] = size;
    }
  return r;
}

// Every path (the portable, AVX2 and AVX-512 kernels, and MLX's ops while
// the kernels are off) gives x @ w.T + bias, and GELU after it, to float
// rounding, for row counts around the six- and twelve-row blocks, column
// counts around the sixteen-column panels and their pairs, and an x that is a transposed view.
TEST(DenseMatmul, MatchesTheProductOnEveryPath) {
  struct Case {
    int m, k, n;
    bool bias, gelu, transposedX;
  };
  const Case cases[] = {
      {1, 384, 384, true, false, false},   {20, 384, 384, true, false, false}, {7, 384, 1536, true, true, false},
      {256, 1536, 384, true, false, false}, {13, 40, 37, false, false, false}, {6, 33, 16, true, true, false},
      {5, 48, 17, false, true, true},       {64, 384, 1536, true, true, false}, {25, 64, 48, true, true, false},
  };
  std::vector<std::string> paths{"portable", "off"};
  if (cpuFeatures().avx2) paths.push_back("avx2");
  if (cpuFeatures().avx512) paths.push_back("avx512");
  mx::random::seed(3);
  for (const Case& c : cases) {
    const mx::array w = mx::random::normal({c.n, c.k}) * mx::array(0.1f);
    const mx::array b = mx::random::normal({c.n});
    mx::array x = c.transposedX ? mx::transpose(mx::random::normal({c.k, c.m})) : mx::random::normal({c.m, c.k});
    x = x * mx::array(2.0f);
    const mx::array packed = packDenseWeight(w);
    EXPECT_EQ(floats(unpackDenseWeight(packed, c.n)), floats(w));
    const std::vector<float> xs = floats(x), ws = floats(w), bs = floats(b);
    const Reference want = reference(xs, ws, c.bias ? &bs : nullptr, c.m, c.k, c.n, c.gelu);
    for (const std::string& path : paths) {
      SCOPED_TRACE(path + " " + std::to_string(c.m) + "x" + std::to_string(c.k) + "x" + std::to_string(c.n));
      FastKernelsScope kernels(path != "off");
      KernelIsaScope isa(path == "off" ? "portable" : path);
      const mx::array y = fastDenseLinear(x, packed, c.n, c.bias ? std::optional(b) : std::nullopt, c.gelu);
      ASSERT_EQ(y.shape(), (mx::Shape{c.m, c.n}));
      const std::vector<float> got = floats(y);
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want.y[i], 2e-6 * (1 + want.scale[i])) << "at " << i;
    }
  }
}

}  // namespace
}  // namespace quen::engine
