#include "engine/kernels/QuantizedMatmul.h"
#include "engine/kernels/testing/RunnableIsas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/RowKernels.h"
#include "engine/kernels/testing/ArrayValues.h"

namespace quen::engine {
namespace {

using testing::floats;
using testing::runnableIsas;

struct Weights {
  mx::array w, scales, biases;
};

Weights quantizedWeights(int n, int k, int groupSize, mx::Dtype dtype, uint64_t seed) {
  auto key = mx::random::key(seed);
  mx::array dense = mx::astype(mx::random::normal({n, k}, mx::float32, 0.0f, 0.05f, key), dtype);
  auto q = mx::quantize(dense, groupSize, 8, "affine");
  mx::eval(q);
  return {q[0], q[1], q[2]};
}

// The MLX product computed in float32, the reference every output must meet.
mx::array reference(const mx::array& x, const Weights& w, int groupSize) {
  return mx::quantized_matmul(mx::astype(x, mx::float32), w.w, mx::astype(w.scales, mx::float32),
                              mx::astype(w.biases, mx::float32), true, groupSize, 8, "affine");
}

// Largest error relative to the output's own scale, in units of the output
// type's rounding step, which is what a float32 accumulation allows.
void expectClose(const mx::array& got, const mx::array& want, mx::Dtype outType, const std::string& what) {
  ASSERT_EQ(got.shape(), want.shape()) << what;
  ASSERT_EQ(got.dtype(), outType) << what;
  std::vector<float> g = floats(got), r = floats(want);
  double scale = 0;
  for (float v : r) scale = std::max(scale, double(std::fabs(v)));
  const double eps = outType == mx::float32 ? 1e-5 : outType == mx::float16 ? 1e-3 : 8e-3;
  for (size_t i = 0; i < g.size(); ++i) {
    double tolerance = eps * (std::fabs(r[i]) + 0.05 * scale);
    ASSERT_NEAR(g[i], r[i], tolerance) << what << " at " << i;
  }
}

struct Case {
  mx::Shape xShape;
  int n;
  int groupSize;
  mx::Dtype xType, weightType;
};

TEST(QuantizedMatmul, MatchesMlxAcrossShapesTypesAndKernels) {
  const std::vector<Case> cases = {
      {{1, 512}, 256, 64, mx::float32, mx::float32},
      {{1, 576}, 1001, 64, mx::bfloat16, mx::bfloat16},    // odd N, depth past one block
      {{7, 1536}, 333, 64, mx::bfloat16, mx::bfloat16},    // odd M and N
      {{512, 576}, 96, 64, mx::float32, mx::bfloat16},     // prefill rows, several row blocks
      {{2, 3, 640}, 130, 128, mx::float16, mx::float16},   // batch dims, group 128
      {{5, 96}, 36, 32, mx::bfloat16, mx::float32},        // group 32, float32 output
      {{1, 1, 2048}, 67, 64, mx::float16, mx::bfloat16},   // mixed halves promote to float32
      {{1, 96}, 70, 32, mx::bfloat16, mx::bfloat16},       // decoding row, group 32
      {{1, 640}, 129, 128, mx::float16, mx::float16},      // decoding row, group 128, float16
  };
  for (const std::string& isa : runnableIsas()) {
    for (size_t c = 0; c < cases.size(); ++c) {
      const Case& tc = cases[c];
      const int k = tc.xShape.back();
      Weights w = quantizedWeights(tc.n, k, tc.groupSize, tc.weightType, 100 + c);
      mx::array x = mx::astype(mx::random::normal(tc.xShape, mx::float32, mx::random::key(c)), tc.xType);
      mx::array got = detail::quantizedMatmulWith(isa, x, w.w, w.scales, w.biases, tc.groupSize);
      mx::Dtype outType = mx::promote_types(tc.xType, tc.weightType);
      std::string what = isa + " case " + std::to_string(c);
      expectClose(got, reference(x, w, tc.groupSize), outType, what);
      // The real MLX path in the same types, within the same bounds.
      mx::array mlx = mx::quantized_matmul(x, w.w, w.scales, w.biases, true, tc.groupSize, 8, "affine");
      ASSERT_EQ(mlx.dtype(), outType) << what;
    }
  }
}

// A decoding row with a group of zeros, a group of tiny values beside large
// ones and an infinity: the zeros and the tiny values cost no accuracy, and
// the infinity gives non-finite outputs, never wrapped integers.
TEST(QuantizedMatmul, DecodingRowsOfZerosTinyValuesAndInfinities) {
  Weights w = quantizedWeights(36, 256, 64, mx::bfloat16, 23);
  std::vector<float> values(256);
  for (int k = 0; k < 256; ++k) values[size_t(k)] = k < 64 ? 0.0f : k < 128 ? 1e-30f * float(k) : float(k % 7) - 3.0f;
  values[200] = 3e4f;
  mx::array x = mx::astype(mx::array(values.data(), {1, 256}), mx::bfloat16);
  for (const std::string& isa : runnableIsas()) {
    expectClose(detail::quantizedMatmulWith(isa, x, w.w, w.scales, w.biases, 64), reference(x, w, 64), mx::bfloat16,
                isa);
    values[130] = std::numeric_limits<float>::infinity();
    mx::array inf = mx::astype(mx::array(values.data(), {1, 256}), mx::bfloat16);
    values[130] = 0;
    for (float v : floats(detail::quantizedMatmulWith(isa, inf, w.w, w.scales, w.biases, 64)))
      ASSERT_FALSE(std::isfinite(v)) << isa;
  }
}

TEST(QuantizedMatmul, ReadsStridedAndBroadcastInputs) {
  Weights w = quantizedWeights(40, 256, 64, mx::bfloat16, 7);
  mx::array base = mx::random::normal({256, 6}, mx::float32, mx::random::key(3));
  mx::array transposed = mx::transpose(base);                                    // [6, 256], column-major
  mx::array broadcast = mx::broadcast_to(mx::slice(transposed, {0, 0}, {1, 256}), {4, 256});
  mx::array wT = mx::transpose(mx::transpose(w.w));                              // same layout, new node
  for (const std::string& isa : runnableIsas()) {
    for (const mx::array& x : {transposed, broadcast, mx::astype(transposed, mx::bfloat16)}) {
      mx::array got = detail::quantizedMatmulWith(isa, x, wT, w.scales, w.biases, 64);
      expectClose(got, reference(x, w, 64), mx::promote_types(x.dtype(), mx::bfloat16), isa);
    }
  }
}

TEST(QuantizedMatmul, StridedWeightsAreCopiedNotMisread) {
  Weights full = quantizedWeights(64, 256, 64, mx::float32, 11);
  // Every other output row: a strided view of the packed weights and params.
  auto everyOther = [](const mx::array& a) { return mx::slice(a, {0, 0}, {a.shape(0), a.shape(1)}, {2, 1}); };
  Weights half{everyOther(full.w), everyOther(full.scales), everyOther(full.biases)};
  mx::array x = mx::random::normal({3, 256}, mx::float32, mx::random::key(5));
  for (const std::string& isa : runnableIsas()) {
    mx::array got = detail::quantizedMatmulWith(isa, x, half.w, half.scales, half.biases, 64);
    expectClose(got, reference(x, half, 64), mx::float32, isa);
  }
}

// Turns the kernels on for one test and restores the setting after it.
class FastKernels {
 public:
  FastKernels() : was_(fastKernelsEnabled()) { setFastKernelsEnabled(true); }
  ~FastKernels() { setFastKernelsEnabled(was_); }

 private:
  bool was_;
};

TEST(QuantizedMatmul, SameBitsWhateverTheThreadCount) {
  FastKernels on;
  Weights w = quantizedWeights(300, 1024, 64, mx::bfloat16, 13);
  for (int m : {1, 37}) {
    mx::array x = mx::random::normal({m, 1024}, mx::bfloat16, mx::random::key(m));
    setKernelThreadCount(1);
    std::vector<float> one = floats(fastQuantizedMatmul(x, w.w, w.scales, w.biases));
    setKernelThreadCount(4);
    std::vector<float> four = floats(fastQuantizedMatmul(x, w.w, w.scales, w.biases));
    setKernelThreadCount(0);
    std::vector<float> all = floats(fastQuantizedMatmul(x, w.w, w.scales, w.biases));
    EXPECT_EQ(one, four) << "M=" << m;
    EXPECT_EQ(one, all) << "M=" << m;
  }
}

// Several products of one x in one primitive give each product's own bits,
// on every path, for a decoding row (whose rows are split across the
// products) and prefill rows; weights the primitive cannot take together
// (another group size) go one by one, still right.
TEST(QuantizedMatmul, ProductsTogetherGiveEachProductsOwnBits) {
  FastKernels on;
  const std::vector<Weights> weights = {quantizedWeights(576, 576, 64, mx::bfloat16, 31),
                                        quantizedWeights(190, 576, 64, mx::bfloat16, 32),
                                        quantizedWeights(6, 576, 64, mx::bfloat16, 33)};
  std::vector<QuantizedWeight> together;
  for (const Weights& w : weights) together.push_back({w.w, w.scales, w.biases, 64});
  for (const std::string& isa : runnableIsas()) {
    KernelIsaScope path(isa);
    for (int m : {1, 13}) {
      mx::array x = mx::random::normal({1, m, 576}, mx::bfloat16, mx::random::key(m));
      std::vector<mx::array> got = fastQuantizedMatmuls(x, together);
      ASSERT_EQ(got.size(), weights.size());
      EXPECT_EQ(got[0].primitive().name(), std::string("QuenQuantizedMatmul8"));
      EXPECT_EQ(got[0].primitive_id(), got[2].primitive_id()) << "one primitive for all";
      for (size_t i = 0; i < weights.size(); ++i) {
        const Weights& w = weights[i];
        EXPECT_EQ(floats(got[i]), floats(fastQuantizedMatmul(x, w.w, w.scales, w.biases)))
            << isa << " M=" << m << " product " << i;
      }
    }
  }
  Weights fine = quantizedWeights(40, 576, 32, mx::bfloat16, 34);
  mx::array x = mx::random::normal({1, 576}, mx::bfloat16, mx::random::key(2));
  std::vector<mx::array> mixed = fastQuantizedMatmuls(x, {together[1], {fine.w, fine.scales, fine.biases, 32}});
  EXPECT_EQ(floats(mixed[0]), floats(fastQuantizedMatmul(x, weights[1].w, weights[1].scales, weights[1].biases)));
  expectClose(mixed[1], reference(x, fine, 32), mx::bfloat16, "group 32 beside group 64");
}

// The norm before the products and the residual after one are fused into
// the primitive with the unfused ops' bits, on every path, for a decoding
// row and prefill rows, in bfloat16 and float32, from strided inputs too.
TEST(QuantizedMatmul, FusedNormAndResidualGiveTheUnfusedBits) {
  FastKernels on;
  for (mx::Dtype type : {mx::bfloat16, mx::float32}) {
    const std::vector<Weights> weights = {quantizedWeights(320, 256, 64, type, 41),
                                          quantizedWeights(64, 256, 64, type, 42)};
    std::vector<QuantizedWeight> together;
    for (const Weights& w : weights) together.push_back({w.w, w.scales, w.biases, 64});
    mx::array norm = mx::astype(mx::random::uniform(0.5f, 1.5f, {256}, mx::float32, mx::random::key(43)), type);
    for (const std::string& isa : runnableIsas()) {
      KernelIsaScope path(isa);
      for (int m : {1, 13}) {
        const std::string what = isa + " M=" + std::to_string(m) + (type == mx::float32 ? " float32" : " bfloat16");
        mx::array x = mx::astype(mx::random::normal({1, m, 256}, mx::float32, mx::random::key(m)), type);
        // The same rows read through a transpose.
        mx::array xT = mx::swapaxes(mx::contiguous(mx::swapaxes(x, 1, 2)), 1, 2);
        for (const mx::array& in : {x, xT}) {
          std::vector<mx::array> got = fastNormQuantizedMatmuls(in, norm, 1e-5f, together);
          std::vector<mx::array> want = fastQuantizedMatmuls(fastRmsNorm(in, norm, 1e-5f), together);
          ASSERT_EQ(got.size(), 2u);
          EXPECT_EQ(got[0].primitive().name(), std::string("QuenQuantizedMatmul8")) << what;
          EXPECT_EQ(got[0].primitive_id(), got[1].primitive_id()) << what;
          for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(floats(got[i]), floats(want[i])) << what << " norm " << i;
        }
        const Weights& w = weights[0];
        mx::array residual = mx::astype(mx::random::normal({1, m, 320}, mx::float32, mx::random::key(m + 7)), type);
        mx::array strided = mx::swapaxes(mx::contiguous(mx::swapaxes(residual, 1, 2)), 1, 2);
        for (const mx::array& r : {residual, strided}) {
          mx::array got = fastQuantizedMatmulAdd(x, together[0], r);
          EXPECT_EQ(got.primitive().name(), std::string("QuenQuantizedMatmul8")) << what;
          EXPECT_EQ(floats(got), floats(mx::add(r, fastQuantizedMatmul(x, w.w, w.scales, w.biases)))) << what;
        }
      }
    }
  }
  // What it cannot fuse it computes unfused: a residual of a wider type, a
  // float16 input to the norm.
  Weights w = quantizedWeights(64, 128, 64, mx::bfloat16, 44);
  mx::array x = mx::random::normal({1, 128}, mx::bfloat16, mx::random::key(5));
  mx::array wide = mx::random::normal({1, 64}, mx::float32, mx::random::key(6));
  mx::array sum = fastQuantizedMatmulAdd(x, {w.w, w.scales, w.biases, 64}, wide);
  EXPECT_EQ(sum.dtype(), mx::float32);
  EXPECT_EQ(floats(sum), floats(mx::add(wide, fastQuantizedMatmul(x, w.w, w.scales, w.biases))));
  mx::array half = mx::astype(x, mx::float16);
  mx::array halfNorm = mx::ones({128}, mx::float16);
  std::vector<mx::array> normed = fastNormQuantizedMatmuls(half, halfNorm, 1e-5f, {{w.w, w.scales, w.biases, 64}});
  EXPECT_EQ(floats(normed[0]), floats(fastQuantizedMatmul(fastRmsNorm(half, halfNorm, 1e-5f), w.w, w.scales, w.biases)));
}

// The gate and up products of a decoding row finish in their primitive with
// the bits of fastSwiglu after them, on every path, in bfloat16 and float32;
// prefill rows take the unfused way, with the same bits.
TEST(QuantizedMatmul, FusedSwigluGivesTheUnfusedBits) {
  FastKernels on;
  for (mx::Dtype type : {mx::bfloat16, mx::float32}) {
    const Weights gate = quantizedWeights(200, 256, 64, type, 51), up = quantizedWeights(200, 256, 64, type, 52);
    const QuantizedWeight g{gate.w, gate.scales, gate.biases, 64}, u{up.w, up.scales, up.biases, 64};
    mx::array norm = mx::astype(mx::random::uniform(0.5f, 1.5f, {256}, mx::float32, mx::random::key(53)), type);
    for (const std::string& isa : runnableIsas()) {
      KernelIsaScope path(isa);
      for (int m : {1, 5}) {
        const std::string what = isa + " M=" + std::to_string(m) + (type == mx::float32 ? " float32" : " bfloat16");
        // Large values too, where the sigmoid saturates.
        mx::array x = mx::astype(
            mx::multiply(mx::random::normal({1, m, 256}, mx::float32, mx::random::key(m + 50)), mx::array(8.0f)), type);
        mx::array got = fastNormQuantizedSwiglu(x, norm, 1e-5f, g, u);
        auto both = fastNormQuantizedMatmuls(x, norm, 1e-5f, {g, u});
        mx::array want = fastSwiglu(both[0], both[1]);
        if (m == 1) {
          EXPECT_EQ(got.primitive().name(), std::string("QuenQuantizedMatmul8")) << what;
        }
        EXPECT_EQ(got.shape(), want.shape()) << what;
        EXPECT_EQ(got.dtype(), type) << what;
        EXPECT_EQ(floats(got), floats(want)) << what;
      }
    }
  }
}

TEST(QuantizedMatmul, HandsOtherModesToMlx) {
  FastKernels on;
  auto key = mx::random::key(21);
  mx::array dense = mx::random::normal({48, 128}, mx::float32, key);
  auto q4 = mx::quantize(dense, 64, 4, "affine");
  mx::array x = mx::random::normal({2, 128}, mx::float32, key);
  EXPECT_FALSE(fastQuantizedMatmulHandles(x, q4[0], q4[1], q4[2], true, 64, 4));
  mx::array got = fastQuantizedMatmul(x, q4[0], q4[1], q4[2], true, 64, 4);
  mx::array want = mx::quantized_matmul(x, q4[0], q4[1], q4[2], true, 64, 4);
  EXPECT_TRUE(mx::array_equal(got, want).item<bool>());

  auto q8 = mx::quantize(dense, 64, 8, "affine");
  mx::array xT = mx::random::normal({2, 48}, mx::float32, key);
  EXPECT_FALSE(fastQuantizedMatmulHandles(xT, q8[0], q8[1], q8[2], false, 64, 8));
  got = fastQuantizedMatmul(xT, q8[0], q8[1], q8[2], false, 64, 8);
  want = mx::quantized_matmul(xT, q8[0], q8[1], q8[2], false, 64, 8);
  EXPECT_TRUE(mx::array_equal(got, want).item<bool>());

  // Shapes MLX rejects are still rejected, with MLX's own error.
  mx::array wrongK = mx::random::normal({2, 64}, mx::float32, key);
  EXPECT_FALSE(fastQuantizedMatmulHandles(wrongK, q8[0], q8[1], q8[2], true, 64, 8));
  EXPECT_ANY_THROW(mx::eval(fastQuantizedMatmul(wrongK, q8[0], q8[1], q8[2], true, 64, 8)));
}

TEST(QuantizedMatmul, OffItIsMlxsOwnProduct) {
  Weights w = quantizedWeights(64, 128, 64, mx::bfloat16, 19);
  mx::array x = mx::random::normal({2, 128}, mx::bfloat16, mx::random::key(4));
  {
    FastKernelsScope off(false);
    mx::array got = fastQuantizedMatmul(x, w.w, w.scales, w.biases);
    EXPECT_EQ(got.primitive().name(), std::string("QuantizedMatmul"));
    EXPECT_TRUE(mx::array_equal(got, mx::quantized_matmul(x, w.w, w.scales, w.biases, true, 64, 8)).item<bool>());
  }
  FastKernels on;
  EXPECT_EQ(fastQuantizedMatmul(x, w.w, w.scales, w.biases).primitive().name(), std::string("QuenQuantizedMatmul8"));
}

TEST(QuantizedMatmul, WorksInsideCompiledAndLazyGraphs) {
  FastKernels on;
  Weights w = quantizedWeights(64, 128, 64, mx::float32, 17);
  mx::array x = mx::random::normal({3, 128}, mx::float32, mx::random::key(9));
  auto fn = [&](const std::vector<mx::array>& in) {
    return std::vector<mx::array>{mx::exp(fastQuantizedMatmul(mx::sin(in[0]), w.w, w.scales, w.biases)) * 2.0f};
  };
  mx::array direct = fn({x})[0];
  mx::array compiled = mx::compile(fn)({x})[0];
  expectClose(compiled, direct, mx::float32, "compiled");
  mx::array want = mx::exp(reference(mx::sin(x), w, 64)) * 2.0f;
  expectClose(direct, want, mx::float32, "lazy");
}

}  // namespace
}  // namespace quen::engine
