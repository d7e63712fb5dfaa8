#include "engine/kernels/EncoderAttention.h"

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

// Every path gives softmax(scale q k^T) v per head, in double here, with
// the heads merged, for lengths around the sixteen-key panels.
TEST(EncoderAttention, MatchesSoftmaxAttentionOnEveryPath) {
  struct Case {
    int b, l, heads, d;
  };
  const Case cases[] = {{1, 1, 2, 16}, {1, 21, 12, 32}, {2, 17, 3, 16}, {1, 256, 12, 32}, {1, 40, 4, 48}};
  std::vector<std::string> paths{"portable", "off"};
  if (cpuFeatures().avx2) paths.push_back("avx2");
  if (cpuFeatures().avx512) paths.push_back("avx512");
  mx::random::seed(5);
  for (const Case& c : cases) {
    const int hd = c.heads * c.d;
    const mx::array q = mx::random::normal({c.b, c.l, hd}), k = mx::random::normal({c.b, c.l, hd}),
                    v = mx::random::normal({c.b, c.l, hd});
    const float scale = 1.0f / std::sqrt(float(c.d));
    const std::vector<float> qs = floats(q), ks = floats(k), vs = floats(v);
    std::vector<double> want(qs.size());
    for (int b = 0; b < c.b; ++b)
      for (int h = 0; h < c.heads; ++h)
        for (int i = 0; i < c.l; ++i) {
          auto at = [&](int l, int d) { return (size_t(b) * c.l + l) * hd + size_t(h) * c.d + d; };
          std::vector<double> w(size_t(c.l));
          double top = -1e300, sum = 0;
          for (int j = 0; j < c.l; ++j) {
            double s = 0;
            for (int d = 0; d < c.d; ++d) s += double(qs[at(i, d)]) * ks[at(j, d)];
            w[size_t(j)] = s * scale;
            top = std::max(top, w[size_t(j)]);
          }
          for (double& x : w) sum += x = std::exp(x - top);
          for (int d = 0; d < c.d; ++d) {
            double o = 0;
            for (int j = 0; j < c.l; ++j) o += w[size_t(j)] / sum * vs[at(j, d)];
            want[at(i, d)] = o;
          }
        }
    for (const std::string& path : paths) {
      SCOPED_TRACE(path + " L=" + std::to_string(c.l) + " heads=" + std::to_string(c.heads));
      FastKernelsScope kernels(path != "off");
      KernelIsaScope isa(path == "off" ? "portable" : path);
      const std::vector<float> got = floats(fastEncoderAttention(q, k, v, c.heads, scale));
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-5) << "at " << i;
    }
  }
}

}  // namespace
}  // namespace quen::engine
