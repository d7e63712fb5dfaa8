// The dense product's panel kernel for AVX-512: two panels side by side
// (32 columns, two vectors) for blocks of up to twelve rows, in 24
// accumulators; each step one broadcast of x per row against the two.

#include "engine/kernels/DenseMatmul.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace quen::engine::dense {
namespace {

// As exp256 and erf256 (DenseMatmulAvx2.cpp), sixteen lanes wide.
inline __m512 exp512(__m512 x) {
  x = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-87.0f)), _mm512_set1_ps(88.0f));
  const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)),
                                        _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m512 f = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693145751953125f), x);
  f = _mm512_fnmadd_ps(n, _mm512_set1_ps(1.428606765330187e-06f), f);
  __m512 p = _mm512_set1_ps(1.0f / 5040.0f);
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f / 720.0f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f / 120.0f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f / 24.0f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f / 6.0f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(0.5f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f));
  const __m512i bits = _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(127)), 23);
  return _mm512_mul_ps(p, _mm512_castsi512_ps(bits));
}

inline __m512 erf512(__m512 x) {
  const __m512i signBit = _mm512_set1_epi32(int(0x80000000u));
  const __m512 a = _mm512_castsi512_ps(_mm512_andnot_si512(signBit, _mm512_castps_si512(x)));
  const __m512 t =
      _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_fmadd_ps(_mm512_set1_ps(0.3275911f), a, _mm512_set1_ps(1.0f)));
  __m512 p = _mm512_set1_ps(1.061405429f);
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-1.453152027f));
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(1.421413741f));
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-0.284496736f));
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(0.254829592f));
  p = _mm512_mul_ps(p, t);
  const __m512 e = exp512(_mm512_mul_ps(_mm512_sub_ps(_mm512_setzero_ps(), a), a));
  const __m512 y = _mm512_fnmadd_ps(p, e, _mm512_set1_ps(1.0f));
  return _mm512_castsi512_ps(
      _mm512_or_si512(_mm512_castps_si512(y), _mm512_and_si512(signBit, _mm512_castps_si512(x))));
}

inline __m512 finish(__m512 y, const float* bias, bool gelu) {
  if (bias) y = _mm512_add_ps(y, _mm512_loadu_ps(bias));
  if (!gelu) return y;
  const __m512 e = erf512(_mm512_mul_ps(y, _mm512_set1_ps(float(M_SQRT1_2))));
  return _mm512_mul_ps(_mm512_mul_ps(y, _mm512_set1_ps(0.5f)), _mm512_add_ps(_mm512_set1_ps(1.0f), e));
}

// R rows by P (1 or 2) panels.
template <int R, int P>
void block(const float* x, int64_t ldx, const float* panel, int64_t K, const float* bias, bool gelu, float* out,
           int64_t ldo, int cols) {
  __m512 c[R][P];
#pragma GCC unroll 12
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
    for (int q = 0; q < P; ++q) c[r][q] = _mm512_setzero_ps();
  const float* second = panel + K * denseColumns;
  for (int64_t k = 0; k < K; ++k) {
    __m512 b[P];
    b[0] = _mm512_loadu_ps(panel + k * denseColumns);
    if constexpr (P == 2) b[1] = _mm512_loadu_ps(second + k * denseColumns);
#pragma GCC unroll 12
    for (int r = 0; r < R; ++r) {
      const __m512 a = _mm512_set1_ps(x[r * ldx + k]);
#pragma GCC unroll 2
      for (int q = 0; q < P; ++q) c[r][q] = _mm512_fmadd_ps(a, b[q], c[r][q]);
    }
  }
#pragma GCC unroll 12
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
    for (int q = 0; q < P; ++q) {
      const __m512 y = finish(c[r][q], bias ? bias + q * denseColumns : nullptr, gelu);
      const int left = std::min(denseColumns, cols - q * denseColumns);
      if (left <= 0) continue;
      const __mmask16 mask = left == denseColumns ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
      _mm512_mask_storeu_ps(out + r * ldo + q * denseColumns, mask, y);
    }
}

template <int P>
void rowsOf(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, const float* bias, bool gelu,
            float* out, int64_t ldo, int cols) {
  int64_t m = 0;
  for (; m + 12 <= rows; m += 12) block<12, P>(x + m * ldx, ldx, panel, K, bias, gelu, out + m * ldo, ldo, cols);
  const float* xm = x + m * ldx;
  float* om = out + m * ldo;
  switch (rows - m) {
    case 11: block<11, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 10: block<10, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 9: block<9, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 8: block<8, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 7: block<7, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 6: block<6, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 5: block<5, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 4: block<4, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 3: block<3, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 2: block<2, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    case 1: block<1, P>(xm, ldx, panel, K, bias, gelu, om, ldo, cols); break;
    default: break;
  }
}

}  // namespace

void softmaxAvx512(float* row, int64_t n, float scale) {
  __m512 top = _mm512_set1_ps(row[0]);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) top = _mm512_max_ps(top, _mm512_loadu_ps(row + i));
  float m = _mm512_reduce_max_ps(top);
  for (; i < n; ++i) m = std::max(m, row[i]);
  const __m512 vm = _mm512_set1_ps(m), vs = _mm512_set1_ps(scale);
  __m512 total = _mm512_setzero_ps();
  for (i = 0; i + 16 <= n; i += 16) {
    const __m512 e = exp512(_mm512_mul_ps(_mm512_sub_ps(_mm512_loadu_ps(row + i), vm), vs));
    _mm512_storeu_ps(row + i, e);
    total = _mm512_add_ps(total, e);
  }
  float sum = _mm512_reduce_add_ps(total);
  for (; i < n; ++i) sum += row[i] = std::exp((row[i] - m) * scale);
  const __m512 inv = _mm512_set1_ps(1.0f / sum);
  for (i = 0; i + 16 <= n; i += 16) _mm512_storeu_ps(row + i, _mm512_mul_ps(_mm512_loadu_ps(row + i), inv));
  for (; i < n; ++i) row[i] *= 1.0f / sum;
}

void panelAvx512(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, int panels,
                 const float* bias, bool gelu, float* out, int64_t ldo, int cols) {
  if (panels == 2)
    rowsOf<2>(x, ldx, rows, panel, K, bias, gelu, out, ldo, cols);
  else
    rowsOf<1>(x, ldx, rows, panel, K, bias, gelu, out, ldo, cols);
}

}  // namespace quen::engine::dense
