#pragma once
// The 8-bit kernels written once over a vector type `V`; each instruction
// set's file defines its V and includes this. Everything here has internal
// linkage, so every file keeps its own copy compiled for its own target.
//
// V provides: type F, width W (floats per vector), micro-tile sizes MR x NR,
// zero(), set1(f), load(const float*), codes(const uint8_t*) (W bytes as
// floats), fma(a, b, c) = a * b + c, store(float*, F), sum(F), and
// half(uint16_t) -> float; and for 16-bit activations an integer vector I of
// W lanes with izero(), madd(I, const uint8_t*, const int16_t*), which adds
// the products of 2 * W codes and activations pairwise into the lanes, and
// toFloat(I).

#include "engine/kernels/QmmKernels.h"

namespace quen::engine::qmm {
namespace {

inline float bitsToFloat(uint32_t u) {
  float f;
  __builtin_memcpy(&f, &u, 4);
  return f;
}

inline uint32_t floatToBits(float f) {
  uint32_t u;
  __builtin_memcpy(&u, &f, 4);
  return u;
}

inline float bf16ToFloat(uint16_t h) { return bitsToFloat(uint32_t(h) << 16); }

// Round to nearest even, as MLX's bfloat16 does; every NaN becomes 0x7FC0.
inline uint16_t floatToBf16(float f) {
  uint32_t u = floatToBits(f);
  if ((u & 0x7fffffffu) > 0x7f800000u) return 0x7FC0;
  u += 0x7FFFu + ((u >> 16) & 1u);
  return uint16_t(u >> 16);
}

inline float halfToFloatSoft(uint16_t h) {
  uint32_t sign = uint32_t(h & 0x8000u) << 16;
  uint32_t exp = (h >> 10) & 0x1fu;
  uint32_t man = h & 0x3ffu;
  if (exp == 0) {
    if (man == 0) return bitsToFloat(sign);
    // Subnormal: value = man * 2^-24.
    float v = float(man) * (1.0f / 16777216.0f);
    return bitsToFloat(sign | floatToBits(v));
  }
  if (exp == 31) return bitsToFloat(sign | 0x7f800000u | (man << 13));
  return bitsToFloat(sign | ((exp + 112) << 23) | (man << 13));
}

// IEEE binary16, round to nearest even.
inline uint16_t floatToHalfSoft(float f) {
  uint32_t u = floatToBits(f);
  uint32_t sign = (u >> 16) & 0x8000u;
  uint32_t a = u & 0x7fffffffu;
  if (a >= 0x47800000u) return uint16_t(sign | (a > 0x7f800000u ? 0x7e00u : 0x7c00u));
  if (a < 0x38800000u) {
    // Below the smallest normal half: adding 0.5 lines the float's mantissa up
    // with half's subnormal unit (2^-24) and rounds in the hardware.
    float v = bitsToFloat(a) + 0.5f;
    return uint16_t(sign | (floatToBits(v) - 0x3f000000u));
  }
  uint32_t odd = (a >> 13) & 1u;
  a += 0xc8000fffu + odd;
  return uint16_t(sign | (a >> 13));
}

template <class V, FloatType S>
inline float loadParam(const void* base, size_t i) {
  if constexpr (S == FloatType::Float32) {
    return static_cast<const float*>(base)[i];
  } else if constexpr (S == FloatType::BFloat16) {
    return bf16ToFloat(static_cast<const uint16_t*>(base)[i]);
  } else {
    return V::half(static_cast<const uint16_t*>(base)[i]);
  }
}

// Rows are streamed from memory once; ask for the codes 8 groups ahead,
// as the hardware prefetcher loses track of this many streams (4 kept too
// few lines in flight for a small model's short rows). Near a row's end
// that is the start of the same row of the next R-row tile, so a tile does
// not begin on R cold misses.
template <int R>
inline void prefetchAhead(const uint8_t* const* w, int k1, int K, int G) {
  const int ahead = k1 + 8 * G;
  const size_t skip = ahead < K ? 0 : size_t(R - 1) * size_t(K);
  for (int r = 0; r < R; ++r) __builtin_prefetch(w[r] + ahead + skip, 0, 3);
}

template <class V, FloatType S, int R>
inline void gemvRows(const Problem& p, int n, float* y) {
  using F = typename V::F;
  const int K = p.K, G = p.groupSize, groups = K / G;
  const float* x = p.x;
  const uint8_t* w[R];
  F acc[R];
  for (int r = 0; r < R; ++r) {
    w[r] = p.w + size_t(n + r) * size_t(K);
    acc[r] = V::zero();
  }
  for (int g = 0; g < groups; ++g) {
    F s[R], b[R];
    for (int r = 0; r < R; ++r) {
      size_t at = size_t(n + r) * size_t(groups) + size_t(g);
      s[r] = V::set1(loadParam<V, S>(p.scales, at));
      b[r] = V::set1(loadParam<V, S>(p.biases, at));
    }
    const int k1 = (g + 1) * G;
    prefetchAhead<R>(w, k1, K, G);
    for (int k = g * G; k < k1; k += V::W) {
      F xv = V::load(x + k);
      for (int r = 0; r < R; ++r) acc[r] = V::fma(xv, V::fma(V::codes(w[r] + k), s[r], b[r]), acc[r]);
    }
  }
  for (int r = 0; r < R; ++r) y[r] = V::sum(acc[r]);
}

// The same rows on 16-bit activations: per group, the integer products of
// codes and activations summed exactly, then scaled once, and the biases
// applied to the group's float sum of x.
template <class V, FloatType S, int R>
inline void gemvRowsInt(const Problem& p, int n, float* y) {
  using F = typename V::F;
  using I = typename V::I;
  const int K = p.K, G = p.groupSize, groups = K / G;
  const int16_t* q = p.xq;
  const uint8_t* w[R];
  F acc[R];
  float bias[R];
  for (int r = 0; r < R; ++r) {
    w[r] = p.w + size_t(n + r) * size_t(K);
    acc[r] = V::zero();
    bias[r] = 0;
  }
  for (int g = 0; g < groups; ++g) {
    const int k1 = (g + 1) * G;
    prefetchAhead<R>(w, k1, K, G);
    I dot[R];
    for (int r = 0; r < R; ++r) dot[r] = V::izero();
    for (int k = g * G; k < k1; k += 2 * V::W) {
      for (int r = 0; r < R; ++r) dot[r] = V::madd(dot[r], w[r] + k, q + k);
    }
    for (int r = 0; r < R; ++r) {
      size_t at = size_t(n + r) * size_t(groups) + size_t(g);
      acc[r] = V::fma(V::toFloat(dot[r]), V::set1(loadParam<V, S>(p.scales, at) * p.xStep[g]), acc[r]);
      bias[r] += loadParam<V, S>(p.biases, at) * p.xSum[g];
    }
  }
  for (int r = 0; r < R; ++r) y[r] = V::sum(acc[r]) + bias[r];
}

// Lanes of 8 (the compiler's vector type, mapped to each target), each kept
// apart and folded in one fixed order, so the result does not depend on
// threads.
template <class V>
void quantize(const float* x, int K, int G, int16_t* xq, float* xStep, float* xSum) {
  typedef float F8 __attribute__((vector_size(32)));
  typedef int32_t I8 __attribute__((vector_size(32)));
  constexpr int L = 8;
  for (int g = 0; g < K / G; ++g) {
    const float* v = x + size_t(g) * size_t(G);
    int16_t* q = xq + size_t(g) * size_t(G);
    F8 big = {}, part = {};
    for (int k = 0; k < G; k += L) {
      F8 f;
      __builtin_memcpy(&f, v + k, sizeof f);
      const F8 a = F8(I8(f) & 0x7fffffff);
      big = big < a ? a : big;
      part += f;
    }
    for (int w = L / 2; w > 0; w /= 2) {
      for (int i = 0; i < w; ++i) {
        big[i] = big[i] < big[i + w] ? big[i + w] : big[i];
        part[i] += part[i + w];
      }
    }
    float largest = big[0];
    const float sum = part[0];
    // A NaN passes the comparisons above but not the sum.
    if (!__builtin_isfinite(largest) || !__builtin_isfinite(sum)) {
      for (int k = 0; k < G; ++k) q[k] = 0;
      xStep[g] = xSum[g] = __builtin_nanf("");
      continue;
    }
    // Values so small that their scale overflows add nothing a float sum
    // would keep; the group's sum still carries them.
    float scale = largest > 0 ? 32767.0f / largest : 0.0f;
    if (!__builtin_isfinite(scale)) scale = largest = 0;
    // Adding and taking away 1.5 * 2^23 rounds to the nearest integer, ties
    // to even, below 2^22; |v * scale| stays within 32767 + a rounding.
    constexpr float kRound = 12582912.0f;
    for (int k = 0; k < G; k += L) {
      F8 f;
      __builtin_memcpy(&f, v + k, sizeof f);
      const I8 n = __builtin_convertvector((f * scale + kRound) - kRound, I8);
      for (int i = 0; i < L; ++i) q[k + i] = int16_t(n[i]);
    }
    xStep[g] = largest / 32767.0f;
    xSum[g] = sum;
  }
}

template <class V, FloatType S>
void gemvTyped(const Problem& p, int n0, int n1, float* y) {
  int n = n0;
  if (p.xq) {
    for (; n + 4 <= n1; n += 4) gemvRowsInt<V, S, 4>(p, n, y + (n - n0));
    for (; n < n1; ++n) gemvRowsInt<V, S, 1>(p, n, y + (n - n0));
    return;
  }
  for (; n + 4 <= n1; n += 4) gemvRows<V, S, 4>(p, n, y + (n - n0));
  for (; n < n1; ++n) gemvRows<V, S, 1>(p, n, y + (n - n0));
}

template <class V>
void gemv(const Problem& p, int n0, int n1, float* y) {
  switch (p.scaleType) {
    case FloatType::Float32: return gemvTyped<V, FloatType::Float32>(p, n0, n1, y);
    case FloatType::BFloat16: return gemvTyped<V, FloatType::BFloat16>(p, n0, n1, y);
    case FloatType::Float16: return gemvTyped<V, FloatType::Float16>(p, n0, n1, y);
  }
}

// Rows [n0, n1) of the weights, depth [k0, k0 + kl), as floats:
// out[(n - n0) * kl + (k - k0)]. k0 and kl are multiples of the group size.
template <class V, FloatType S>
void dequantizeBlock(const Problem& p, int n0, int n1, int k0, int kl, float* out) {
  const int K = p.K, G = p.groupSize, groups = K / G;
  for (int n = n0; n < n1; ++n) {
    const uint8_t* w = p.w + size_t(n) * size_t(K);
    float* o = out + size_t(n - n0) * size_t(kl);
    for (int k = k0; k < k0 + kl; k += G) {
      size_t at = size_t(n) * size_t(groups) + size_t(k / G);
      auto s = V::set1(loadParam<V, S>(p.scales, at));
      auto b = V::set1(loadParam<V, S>(p.biases, at));
      for (int j = k; j < k + G; j += V::W) V::store(o + (j - k0), V::fma(V::codes(w + j), s, b));
    }
  }
}

// c[i][j] (+)= a[i] . b[j] over kl floats, for an MR x NR corner of y.
template <class V, int MR, int NR>
void micro(const float* a, size_t lda, const float* b, int kl, float* c, size_t ldc, bool accumulate) {
  using F = typename V::F;
  F acc[MR][NR];
  for (int i = 0; i < MR; ++i)
    for (int j = 0; j < NR; ++j) acc[i][j] = V::zero();
  for (int k = 0; k < kl; k += V::W) {
    F av[MR];
    for (int i = 0; i < MR; ++i) av[i] = V::load(a + size_t(i) * lda + k);
    for (int j = 0; j < NR; ++j) {
      F bv = V::load(b + size_t(j) * size_t(kl) + k);
      for (int i = 0; i < MR; ++i) acc[i][j] = V::fma(av[i], bv, acc[i][j]);
    }
  }
  for (int i = 0; i < MR; ++i) {
    float sums[NR];
    V::template sums<NR>(acc[i], sums);
    for (int j = 0; j < NR; ++j) {
      float* out = c + size_t(i) * ldc + j;
      *out = accumulate ? *out + sums[j] : sums[j];
    }
  }
}

template <class V, int MR, int NR>
inline void microAny(int mr, int nr, const float* a, size_t lda, const float* b, int kl, float* c, size_t ldc,
                     bool accumulate) {
  if constexpr (MR > 1) {
    if (mr < MR) return microAny<V, MR - 1, NR>(mr, nr, a, lda, b, kl, c, ldc, accumulate);
  }
  if constexpr (NR > 1) {
    if (nr < NR) return microAny<V, MR, NR - 1>(mr, nr, a, lda, b, kl, c, ldc, accumulate);
  }
  micro<V, MR, NR>(a, lda, b, kl, c, ldc, accumulate);
}

template <class V, FloatType S>
void gemmTyped(const Problem& p, int m0, int m1, int n0, int n1, float* c, size_t ldc, float* scratch) {
  const int K = p.K;
  const size_t lda = size_t(K);
  const int depth = blockDepth(K, p.groupSize);
  for (int k0 = 0; k0 < K; k0 += depth) {
    const int kl = K - k0 < depth ? K - k0 : depth;
    dequantizeBlock<V, S>(p, n0, n1, k0, kl, scratch);
    for (int n = n0; n < n1; n += V::NR) {
      const int nr = n1 - n < V::NR ? n1 - n : V::NR;
      const float* b = scratch + size_t(n - n0) * size_t(kl);
      for (int m = m0; m < m1; m += V::MR) {
        const int mr = m1 - m < V::MR ? m1 - m : V::MR;
        microAny<V, V::MR, V::NR>(mr, nr, p.x + size_t(m) * lda + k0, lda, b, kl,
                                  c + size_t(m - m0) * ldc + size_t(n - n0), ldc, k0 > 0);
      }
    }
  }
}

template <class V>
void gemm(const Problem& p, int m0, int m1, int n0, int n1, float* c, size_t ldc, float* scratch) {
  switch (p.scaleType) {
    case FloatType::Float32: return gemmTyped<V, FloatType::Float32>(p, m0, m1, n0, n1, c, ldc, scratch);
    case FloatType::BFloat16: return gemmTyped<V, FloatType::BFloat16>(p, m0, m1, n0, n1, c, ldc, scratch);
    case FloatType::Float16: return gemmTyped<V, FloatType::Float16>(p, m0, m1, n0, n1, c, ldc, scratch);
  }
}

}  // namespace
}  // namespace quen::engine::qmm
