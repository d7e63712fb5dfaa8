// The dense product's panel kernel for AVX2 with FMA: blocks of six rows by
// the panel's sixteen columns in twelve accumulators, each step one
// broadcast of x per row against two vectors of the panel.

#include "engine/kernels/DenseMatmul.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace quen::engine::dense {
namespace {

// e^x for x in [-87, 88]: 2^n by the exponent bits times e^f, |f| <= ln 2 / 2,
// by its Taylor series to the seventh power (relative error about 1e-8).
inline __m256 exp256(__m256 x) {
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
  const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256 f = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693145751953125f), x);
  f = _mm256_fnmadd_ps(n, _mm256_set1_ps(1.428606765330187e-06f), f);
  __m256 p = _mm256_set1_ps(1.0f / 5040.0f);
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f / 720.0f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f / 120.0f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f / 24.0f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f / 6.0f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.5f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f));
  const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

// erf by Abramowitz and Stegun's 7.1.26 (absolute error below 1.5e-7),
// with the sign of x.
inline __m256 erf256(__m256 x) {
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 a = _mm256_andnot_ps(signBit, x);
  const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), a, _mm256_set1_ps(1.0f)));
  __m256 p = _mm256_set1_ps(1.061405429f);
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027f));
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741f));
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736f));
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592f));
  p = _mm256_mul_ps(p, t);
  const __m256 e = exp256(_mm256_mul_ps(_mm256_sub_ps(_mm256_setzero_ps(), a), a));
  const __m256 y = _mm256_fnmadd_ps(p, e, _mm256_set1_ps(1.0f));
  return _mm256_or_ps(y, _mm256_and_ps(signBit, x));
}

inline __m256 finish(__m256 y, const float* bias, bool gelu) {
  if (bias) y = _mm256_add_ps(y, _mm256_loadu_ps(bias));
  if (!gelu) return y;
  const __m256 e = erf256(_mm256_mul_ps(y, _mm256_set1_ps(float(M_SQRT1_2))));
  return _mm256_mul_ps(_mm256_mul_ps(y, _mm256_set1_ps(0.5f)), _mm256_add_ps(_mm256_set1_ps(1.0f), e));
}

template <int R>
void block(const float* x, int64_t ldx, const float* panel, int64_t K, const float* bias, bool gelu, float* out,
           int64_t ldo, int cols) {
  __m256 c[R][2];
#pragma GCC unroll 6
  for (int r = 0; r < R; ++r) c[r][0] = c[r][1] = _mm256_setzero_ps();
  for (int64_t k = 0; k < K; ++k) {
    const __m256 b0 = _mm256_loadu_ps(panel + k * denseColumns);
    const __m256 b1 = _mm256_loadu_ps(panel + k * denseColumns + 8);
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
      const __m256 a = _mm256_broadcast_ss(x + r * ldx + k);
      c[r][0] = _mm256_fmadd_ps(a, b0, c[r][0]);
      c[r][1] = _mm256_fmadd_ps(a, b1, c[r][1]);
    }
  }
  // Unrolled like the loops above, so that the accumulators stay in
  // registers rather than on the stack.
#pragma GCC unroll 6
  for (int r = 0; r < R; ++r) {
    const __m256 y0 = finish(c[r][0], bias, gelu);
    const __m256 y1 = finish(c[r][1], bias ? bias + 8 : nullptr, gelu);
    float* row = out + r * ldo;
    if (cols == denseColumns) {
      _mm256_storeu_ps(row, y0);
      _mm256_storeu_ps(row + 8, y1);
    } else {
      alignas(32) float tmp[denseColumns];
      _mm256_store_ps(tmp, y0);
      _mm256_store_ps(tmp + 8, y1);
      for (int j = 0; j < cols; ++j) row[j] = tmp[j];
    }
  }
}

void onePanel(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, const float* bias, bool gelu,
              float* out, int64_t ldo, int cols) {
  int64_t m = 0;
  for (; m + 6 <= rows; m += 6) block<6>(x + m * ldx, ldx, panel, K, bias, gelu, out + m * ldo, ldo, cols);
  switch (rows - m) {
    case 5: block<5>(x + m * ldx, ldx, panel, K, bias, gelu, out + m * ldo, ldo, cols); break;
    case 4: block<4>(x + m * ldx, ldx, panel, K, bias, gelu, out + m * ldo, ldo, cols); break;
    case 3: block<3>(x + m * ldx, ldx, panel, K, bias, gelu, out + m * ldo, ldo, cols); break;
    case 2: block<2>(x + m * ldx, ldx, panel, K, bias, gelu, out + m * ldo, ldo, cols); break;
    case 1: block<1>(x + m * ldx, ldx, panel, K, bias, gelu, out + m * ldo, ldo, cols); break;
    default: break;
  }
}

}  // namespace

void softmaxAvx2(float* row, int64_t n, float scale) {
  __m256 top = _mm256_set1_ps(row[0]);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) top = _mm256_max_ps(top, _mm256_loadu_ps(row + i));
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, top);
  float m = lanes[0];
  for (int j = 1; j < 8; ++j) m = std::max(m, lanes[j]);
  for (; i < n; ++i) m = std::max(m, row[i]);
  const __m256 vm = _mm256_set1_ps(m), vs = _mm256_set1_ps(scale);
  __m256 total = _mm256_setzero_ps();
  for (i = 0; i + 8 <= n; i += 8) {
    const __m256 e = exp256(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(row + i), vm), vs));
    _mm256_storeu_ps(row + i, e);
    total = _mm256_add_ps(total, e);
  }
  _mm256_store_ps(lanes, total);
  float sum = 0;
  for (int j = 0; j < 8; ++j) sum += lanes[j];
  for (; i < n; ++i) sum += row[i] = std::exp((row[i] - m) * scale);
  const __m256 inv = _mm256_set1_ps(1.0f / sum);
  for (i = 0; i + 8 <= n; i += 8) _mm256_storeu_ps(row + i, _mm256_mul_ps(_mm256_loadu_ps(row + i), inv));
  for (; i < n; ++i) row[i] *= 1.0f / sum;
}

void panelAvx2(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, int panels,
               const float* bias, bool gelu, float* out, int64_t ldo, int cols) {
  for (int q = 0; q < panels && cols > q * denseColumns; ++q)
    onePanel(x, ldx, rows, panel + q * K * denseColumns, K, bias ? bias + q * denseColumns : nullptr, gelu,
             out + q * denseColumns, ldo, std::min(denseColumns, cols - q * denseColumns));
}

}  // namespace quen::engine::dense
