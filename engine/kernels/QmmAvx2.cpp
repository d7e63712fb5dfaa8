// AVX2 + FMA + F16C kernels; built with -mavx2 -mfma -mf16c and only called
// when the CPU has them.

#include <immintrin.h>

#include "engine/kernels/QmmKernelImpl.h"

namespace quen::engine::qmm {
namespace {

struct Avx2 {
  static constexpr int W = 8, MR = 3, NR = 4;
  using F = __m256;
  static F zero() { return _mm256_setzero_ps(); }
  static F set1(float f) { return _mm256_set1_ps(f); }
  static F load(const float* p) { return _mm256_loadu_ps(p); }
  static F codes(const uint8_t* p) {
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b));
  }
  static F fma(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
  static void store(float* p, F a) { _mm256_storeu_ps(p, a); }
  // The same order of additions as sums<4>, so an output does not depend on
  // which tile computed it.
  static float sum(F a) {
    __m256 h = _mm256_hadd_ps(a, a);
    h = _mm256_hadd_ps(h, h);
    return _mm_cvtss_f32(_mm_add_ss(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1)));
  }
  template <int N>
  static void sums(const F* a, float* out) {
    if constexpr (N == 4) {
      __m256 h = _mm256_hadd_ps(_mm256_hadd_ps(a[0], a[1]), _mm256_hadd_ps(a[2], a[3]));
      _mm_storeu_ps(out, _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1)));
    } else {
      for (int j = 0; j < N; ++j) out[j] = sum(a[j]);
    }
  }
  static float half(uint16_t h) { return _cvtsh_ss(h); }
  using I = __m256i;
  static I izero() { return _mm256_setzero_si256(); }
  static I madd(I acc, const uint8_t* w, const int16_t* q) {
    __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    return _mm256_add_epi32(acc, _mm256_madd_epi16(c, x));
  }
  static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
};

void toFloat(const void* src, FloatType type, float* dst, size_t n) {
  const uint16_t* h = static_cast<const uint16_t*>(src);
  size_t i = 0;
  switch (type) {
    case FloatType::Float32:
      __builtin_memcpy(dst, src, n * sizeof(float));
      return;
    case FloatType::BFloat16:
      for (; i + 8 <= n; i += 8) {
        __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)));
        _mm256_storeu_ps(dst + i, _mm256_castsi256_ps(_mm256_slli_epi32(v, 16)));
      }
      for (; i < n; ++i) dst[i] = bf16ToFloat(h[i]);
      return;
    case FloatType::Float16:
      for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i))));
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
      for (; i + 8 <= n; i += 8) {
        __m128i v = _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + i), v);
      }
      for (; i < n; ++i) h[i] = floatToHalfSoft(src[i]);
      return;
  }
}

}  // namespace

const KernelSet& avx2Kernels() {
  static const KernelSet set{"avx2", gemv<Avx2>, gemm<Avx2>, toFloat, fromFloat, quantize<Avx2>};
  return set;
}

}  // namespace quen::engine::qmm
