// AVX-512 (F, BW, VL, DQ) kernels; built with those flags and only called
// when the CPU has them.

#include <immintrin.h>

#include "engine/kernels/QmmKernelImpl.h"

namespace quen::engine::qmm {
namespace {

struct Avx512 {
  static constexpr int W = 16, MR = 4, NR = 4;
  using F = __m512;
  static F zero() { return _mm512_setzero_ps(); }
  static F set1(float f) { return _mm512_set1_ps(f); }
  static F load(const float* p) { return _mm512_loadu_ps(p); }
  static F codes(const uint8_t* p) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(b));
  }
  static F fma(F a, F b, F c) { return _mm512_fmadd_ps(a, b, c); }
  static void store(float* p, F a) { _mm512_storeu_ps(p, a); }
  static __m256 fold(F a) {
    return _mm256_add_ps(_mm512_castps512_ps256(a), _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1)));
  }
  // The same order of additions as sums<4>, so an output does not depend on
  // which tile computed it.
  static float sum(F a) {
    __m256 f = fold(a);
    __m256 h = _mm256_hadd_ps(f, f);
    h = _mm256_hadd_ps(h, h);
    return _mm_cvtss_f32(_mm_add_ss(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1)));
  }
  template <int N>
  static void sums(const F* a, float* out) {
    if constexpr (N == 4) {
      __m256 h = _mm256_hadd_ps(_mm256_hadd_ps(fold(a[0]), fold(a[1])), _mm256_hadd_ps(fold(a[2]), fold(a[3])));
      _mm_storeu_ps(out, _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1)));
    } else {
      for (int j = 0; j < N; ++j) out[j] = sum(a[j]);
    }
  }
  static float half(uint16_t h) { return _cvtsh_ss(h); }
  using I = __m512i;
  static I izero() { return _mm512_setzero_si512(); }
  static I madd(I acc, const uint8_t* w, const int16_t* q) {
    __m512i c = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
    __m512i x = _mm512_loadu_si512(q);
    return _mm512_add_epi32(acc, _mm512_madd_epi16(c, x));
  }
  static F toFloat(I a) { return _mm512_cvtepi32_ps(a); }
};

void toFloat(const void* src, FloatType type, float* dst, size_t n) {
  const uint16_t* h = static_cast<const uint16_t*>(src);
  size_t i = 0;
  switch (type) {
    case FloatType::Float32:
      __builtin_memcpy(dst, src, n * sizeof(float));
      return;
    case FloatType::BFloat16:
      for (; i + 16 <= n; i += 16) {
        __m512i v = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i)));
        _mm512_storeu_ps(dst + i, _mm512_castsi512_ps(_mm512_slli_epi32(v, 16)));
      }
      for (; i < n; ++i) dst[i] = bf16ToFloat(h[i]);
      return;
    case FloatType::Float16:
      for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(dst + i, _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i))));
      for (; i < n; ++i) dst[i] = _cvtsh_ss(h[i]);
      return;
  }
}

void fromFloat(const float* src, FloatType type, void* dst, size_t n) {
  uint16_t* h = static_cast<uint16_t*>(dst);
  size_t i = 0;
  switch (type) {
    case FloatType::Float32:
      __builtin_memcpy(dst, src, n * sizeof(float));
      return;
    case FloatType::BFloat16:
      for (; i < n; ++i) h[i] = floatToBf16(src[i]);
      return;
    case FloatType::Float16:
      for (; i + 16 <= n; i += 16) {
        __m256i v = _mm512_cvtps_ph(_mm512_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + i), v);
      }
      for (; i < n; ++i) h[i] = floatToHalfSoft(src[i]);
      return;
  }
}

}  // namespace

const KernelSet& avx512Kernels() {
  static const KernelSet set{"avx512", gemv<Avx512>, gemm<Avx512>, toFloat, fromFloat, quantize<Avx512>};
  return set;
}

}  // namespace quen::engine::qmm
