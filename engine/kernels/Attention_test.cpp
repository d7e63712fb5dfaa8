#include "engine/kernels/Attention.h"

#include <gtest/gtest.h>
#include <mlx/fast.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/kernels/RowKernels.h"
#include "engine/kernels/testing/ArrayValues.h"
#include "engine/kernels/testing/RunnableIsas.h"

namespace quen::engine {
namespace {

using testing::floats;
using testing::runnableIsas;

// MLX's attention in float32: the reference.
mx::array reference(const mx::array& q, const mx::array& k, const mx::array& v, float scale, bool causal) {
  auto f = [](const mx::array& a) { return mx::astype(a, mx::float32); };
  return mx::fast::scaled_dot_product_attention(f(q), f(k), f(v), scale, causal ? "causal" : "");
}

void expectClose(const mx::array& got, const mx::array& want, const std::string& what) {
  ASSERT_EQ(got.shape(), want.shape()) << what;
  std::vector<float> g = floats(got), r = floats(want);
  const double eps = got.dtype() == mx::float32 ? 2e-5 : 8e-3;
  for (size_t i = 0; i < g.size(); ++i) ASSERT_NEAR(g[i], r[i], eps * (1 + std::fabs(r[i]))) << what << " at " << i;
}

struct Case {
  int B, Hq, Hkv, Lq, Lk, D;
  bool causal;
  mx::Dtype dtype;
};

TEST(Attention, MatchesMlxForDecodePrefillAndGroupedHeads) {
  const std::vector<Case> cases = {
      {1, 9, 3, 1, 530, 64, false, mx::bfloat16},  // one query over a long cache
      {1, 4, 4, 37, 37, 128, true, mx::float32},   // a causal prompt from scratch
      {2, 8, 2, 5, 20, 64, true, mx::bfloat16},    // new tokens after a cached context
      {1, 6, 1, 7, 7, 32, false, mx::float32},     // no mask, one key head for all
  };
  for (const std::string& isa : runnableIsas()) {
    for (size_t c = 0; c < cases.size(); ++c) {
      const Case& t = cases[c];
      auto random = [&](mx::Shape shape, int salt) {
        return mx::astype(mx::random::normal(shape, mx::float32, mx::random::key(10 * c + salt)), t.dtype);
      };
      mx::array q = random({t.B, t.Hq, t.Lq, t.D}, 0);
      mx::array k = random({t.B, t.Hkv, t.Lk, t.D}, 1);
      mx::array v = random({t.B, t.Hkv, t.Lk, t.D}, 2);
      const float scale = 1.0f / std::sqrt(float(t.D));
      mx::array got = detail::attentionWith(isa, q, k, v, scale, t.causal);
      EXPECT_EQ(got.dtype(), t.dtype);
      expectClose(got, reference(q, k, v, scale, t.causal), isa + " case " + std::to_string(c));
    }
  }
}

// Decoding spreads heads and runs of keys (fixed by the cache's length) over
// the threads and prefill spreads query blocks: either way the bits do not
// depend on how many threads there are.
TEST(Attention, SameBitsWhateverTheThreadCount) {
  for (const Case& c : {Case{1, 9, 3, 1, 530, 64, false, mx::bfloat16}, Case{1, 8, 2, 40, 90, 64, true, mx::bfloat16}}) {
    mx::array q = mx::random::normal({c.B, c.Hq, c.Lq, c.D}, c.dtype, mx::random::key(1));
    mx::array k = mx::random::normal({c.B, c.Hkv, c.Lk, c.D}, c.dtype, mx::random::key(2));
    mx::array v = mx::random::normal({c.B, c.Hkv, c.Lk, c.D}, c.dtype, mx::random::key(3));
    std::vector<std::vector<float>> results;
    for (int threads : {1, 3, 0}) {
      setKernelThreadCount(threads);
      results.push_back(floats(detail::attentionWith(kernelIsa(), q, k, v, 0.125f, c.causal)));
    }
    EXPECT_EQ(results[0], results[1]) << "Lq=" << c.Lq;
    EXPECT_EQ(results[0], results[2]) << "Lq=" << c.Lq;
  }
}

TEST(Attention, ReadsCacheViewsAndStridedInputs) {
  // Keys and values as a cache holds them: the first 21 positions of a
  // buffer with room for 64; queries as a transposed projection.
  mx::array buffer = mx::random::normal({1, 2, 64, 64}, mx::bfloat16, mx::random::key(8));
  mx::array k = mx::slice(buffer, {0, 0, 0, 0}, {1, 2, 21, 64});
  mx::array v = mx::slice(mx::multiply(buffer, mx::array(0.5f, mx::bfloat16)), {0, 0, 0, 0}, {1, 2, 21, 64});
  mx::array q = mx::transpose(mx::random::normal({1, 3, 4, 64}, mx::bfloat16, mx::random::key(9)), {0, 2, 1, 3});
  // A last axis that is not contiguous.
  mx::array vT = mx::swapaxes(mx::random::normal({1, 2, 64, 21}, mx::bfloat16, mx::random::key(10)), 2, 3);
  for (const std::string& isa : runnableIsas()) {
    expectClose(detail::attentionWith(isa, q, k, v, 0.125f, true), reference(q, k, v, 0.125f, true), isa);
    expectClose(detail::attentionWith(isa, q, k, vT, 0.125f, false), reference(q, k, vT, 0.125f, false),
                isa + " strided last axis");
  }
}

struct StepCase {
  int B, Hq, Hkv, D, capacity, offset;
  std::optional<StepRope> rope;
  mx::Dtype dtype;
};

// The unfused way: RoPE on q and k, both rows written with slice_update,
// attention over the positions so far.
std::vector<mx::array> unfusedStep(const std::string& isa, const StepCase& c, const mx::array& q, const mx::array& k,
                                   const mx::array& v, const mx::array& keys, const mx::array& values, float scale) {
  mx::array qh = mx::reshape(q, {c.B, c.Hq, 1, c.D});
  mx::array kh = mx::reshape(k, {c.B, c.Hkv, 1, c.D});
  mx::array vh = mx::reshape(v, {c.B, c.Hkv, 1, c.D});
  if (c.rope) {
    const std::optional<float> base = c.rope->periods ? std::nullopt : std::optional<float>(c.rope->base);
    qh = fastRope(qh, c.rope->dims, c.rope->traditional, base, c.rope->scale, c.offset, c.rope->periods);
    kh = fastRope(kh, c.rope->dims, c.rope->traditional, base, c.rope->scale, c.offset, c.rope->periods);
  }
  const mx::Shape start{0, 0, c.offset, 0}, stop{c.B, c.Hkv, c.offset + 1, c.D};
  mx::array newKeys = mx::slice_update(keys, kh, start, stop);
  mx::array newValues = mx::slice_update(values, vh, start, stop);
  auto seen = [&](const mx::array& b) { return mx::slice(b, {0, 0, 0, 0}, {c.B, c.Hkv, c.offset + 1, c.D}); };
  mx::array out = detail::attentionWith(isa, qh, seen(newKeys), seen(newValues), scale, false);
  return {mx::reshape(out, {c.B, 1, c.Hq * c.D}), newKeys, newValues};
}

// A decoding step in one go gives the bits of its parts, over full and
// partial RoPE, explicit periods, none, and the first and a late position;
// the buffers it was given stay as they were.
TEST(AttentionStep, SameBitsAsRopeCacheWriteAndAttention) {
  const mx::array periods = mx::power(mx::array(10000.0f), mx::divide(mx::arange(0, 64, 2, mx::float32), mx::array(64.0f)));
  const std::vector<StepCase> cases = {
      {1, 9, 3, 64, 256, 37, StepRope{64, false, 10000.0f, 1.0f, std::nullopt}, mx::bfloat16},
      {2, 8, 2, 128, 512, 300, StepRope{128, true, 0.0f, 1.0f,
                                        mx::multiply(mx::concatenate({periods, periods}), mx::array(2.0f))},
       mx::float32},
      {1, 4, 4, 64, 256, 0, StepRope{32, false, 500000.0f, 0.5f, std::nullopt}, mx::bfloat16},
      {1, 6, 2, 32, 256, 255, std::nullopt, mx::bfloat16},
  };
  for (const std::string& isa : runnableIsas()) {
    for (size_t n = 0; n < cases.size(); ++n) {
      const StepCase& c = cases[n];
      auto random = [&](mx::Shape shape, int salt) {
        return mx::astype(mx::random::normal(shape, mx::float32, mx::random::key(int(10 * n) + salt)), c.dtype);
      };
      mx::array q = random({c.B, 1, c.Hq * c.D}, 0), k = random({c.B, 1, c.Hkv * c.D}, 1),
                v = random({c.B, 1, c.Hkv * c.D}, 2);
      mx::array keys = random({c.B, c.Hkv, c.capacity, c.D}, 3), values = random({c.B, c.Hkv, c.capacity, c.D}, 4);
      mx::eval({q, k, v, keys, values});
      const std::vector<float> keysBefore = floats(keys);
      const float scale = 1.0f / std::sqrt(float(c.D));
      const std::vector<mx::array> want = unfusedStep(isa, c, q, k, v, keys, values, scale);
      const std::vector<mx::array> got = detail::attentionStepWith(isa, q, k, v, keys, values, c.offset, c.capacity, scale,
                                                                  c.rope);
      const std::string what = isa + " case " + std::to_string(n);
      ASSERT_EQ(got.size(), 3u) << what;
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].shape(), want[i].shape()) << what << " output " << i;
        EXPECT_EQ(floats(got[i]), floats(want[i])) << what << " output " << i;
      }
      EXPECT_EQ(floats(keys), keysBefore) << what << ": the buffer it was given changed";
    }
  }
}

// A step reuses a buffer nothing else holds, as slice_update does, so
// decoding does not copy the cache at every token; a buffer still held is
// copied (checked above).
TEST(AttentionStep, WritesABufferNothingElseHoldsInPlace) {
  mx::array q = mx::astype(mx::random::normal({1, 1, 4 * 64}, mx::float32, mx::random::key(1)), mx::bfloat16);
  mx::array k = mx::astype(mx::random::normal({1, 1, 2 * 64}, mx::float32, mx::random::key(2)), mx::bfloat16);
  mx::array keys = mx::zeros({1, 2, 256, 64}, mx::bfloat16), values = mx::zeros({1, 2, 256, 64}, mx::bfloat16);
  const StepRope rope{64, false, 10000.0f, 1.0f, std::nullopt};
  for (int offset = 0; offset < 3; ++offset) {
    const void* before = offset > 0 ? keys.data<void>() : nullptr;
    auto out = fastAttentionStep(q, k, k, keys, values, offset, 256, 0.125f, rope);
    keys = out[1];
    values = out[2];
    mx::eval(out[0]);
    if (offset > 0) {
      EXPECT_EQ(keys.data<void>(), before) << "position " << offset;
    }
  }
  // Positions 0 to 2 hold the same key, rotated for each.
  std::vector<float> all = floats(keys);
  EXPECT_NE(std::vector<float>(all.begin(), all.begin() + 64), std::vector<float>(all.begin() + 64, all.begin() + 128));
  EXPECT_EQ(std::vector<float>(all.begin() + 3 * 64, all.begin() + 256 * 64), std::vector<float>(253 * 64, 0.0f));
}

// Rows written into a growing cache: its read positions kept, the rows after
// them, zeros beyond; the bits of the concatenate, transpose, RoPE and
// slice_update it stands for, for a prompt's rows and for one.
TEST(AttentionStep, GrowingACacheKeepsWhatWasReadAndZerosTheRest) {
  const StepRope rope{64, false, 10000.0f, 1.0f, std::nullopt};
  mx::array buffer = mx::astype(mx::random::normal({1, 2, 256, 64}, mx::float32, mx::random::key(4)), mx::bfloat16);
  for (int L : {30, 1}) {
    mx::array rows = mx::astype(mx::random::normal({1, L, 2 * 64}, mx::float32, mx::random::key(L)), mx::bfloat16);
    const int offset = 250, capacity = offset + 256;
    mx::array got = fastCacheWrite(buffer, rows, offset, capacity, rope);
    mx::array kept = mx::slice(buffer, {0, 0, 0, 0}, {1, 2, offset, 64});
    mx::array grown = mx::concatenate({kept, mx::zeros({1, 2, 256, 64}, mx::bfloat16)}, 2);
    mx::array heads = mx::transpose(mx::reshape(rows, {1, L, 2, 64}), {0, 2, 1, 3});
    mx::array want = mx::slice_update(grown, fastRope(heads, 64, false, 10000.0f, 1.0f, offset),
                                      mx::Shape{0, 0, offset, 0}, mx::Shape{1, 2, offset + L, 64});
    EXPECT_EQ(got.shape(), want.shape()) << L;
    EXPECT_EQ(floats(got), floats(want)) << L;
  }
}

TEST(Attention, HandsWhatItCannotDoToMlx) {
  mx::array q = mx::random::normal({1, 2, 3, 24}, mx::float32, mx::random::key(1));  // head size 24
  EXPECT_FALSE(fastAttentionHandles(q, q, q));
  mx::array h = mx::astype(mx::random::normal({1, 2, 3, 32}, mx::float32, mx::random::key(2)), mx::float16);
  EXPECT_FALSE(fastAttentionHandles(h, h, h));
  const bool was = fastKernelsEnabled();
  setFastKernelsEnabled(true);
  expectClose(fastAttention(q, q, q, 0.2f, true), reference(q, q, q, 0.2f, true), "fallback");
  setFastKernelsEnabled(was);
}

}  // namespace
}  // namespace quen::engine
