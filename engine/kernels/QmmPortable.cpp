// The baseline kernels: plain loops over 8 floats that the compiler maps to
// whatever the baseline target has (SSE2 on x86-64).

#include "engine/kernels/QmmKernelImpl.h"

namespace quen::engine::qmm {
namespace {

struct Portable {
  static constexpr int W = 8, MR = 2, NR = 4;
  struct F {
    float v[W];
  };
  static F zero() { return set1(0.0f); }
  static F set1(float f) {
    F r;
    for (int i = 0; i < W; ++i) r.v[i] = f;
    return r;
  }
  static F load(const float* p) {
    F r;
    for (int i = 0; i < W; ++i) r.v[i] = p[i];
    return r;
  }
  static F codes(const uint8_t* p) {
    F r;
    for (int i = 0; i < W; ++i) r.v[i] = float(p[i]);
    return r;
  }
  static F fma(F a, F b, F c) {
    for (int i = 0; i < W; ++i) c.v[i] += a.v[i] * b.v[i];
    return c;
  }
  static void store(float* p, F a) {
    for (int i = 0; i < W; ++i) p[i] = a.v[i];
  }
  static float sum(F a) {
    float s = 0;
    for (int i = 0; i < W; ++i) s += a.v[i];
    return s;
  }
  template <int N>
  static void sums(const F* a, float* out) {
    for (int j = 0; j < N; ++j) out[j] = sum(a[j]);
  }
  static float half(uint16_t h) { return halfToFloatSoft(h); }
  struct I {
    int32_t v[W];
  };
  static I izero() { return I{}; }
  static I madd(I acc, const uint8_t* w, const int16_t* q) {
    for (int i = 0; i < W; ++i) acc.v[i] += int32_t(w[2 * i]) * q[2 * i] + int32_t(w[2 * i + 1]) * q[2 * i + 1];
    return acc;
  }
  static F toFloat(I a) {
    F r;
    for (int i = 0; i < W; ++i) r.v[i] = float(a.v[i]);
    return r;
  }
};

void toFloat(const void* src, FloatType type, float* dst, size_t n) {
  const uint16_t* h = static_cast<const uint16_t*>(src);
  switch (type) {
    case FloatType::Float32:
      __builtin_memcpy(dst, src, n * sizeof(float));
      return;
    case FloatType::BFloat16:
      for (size_t i = 0; i < n; ++i) dst[i] = bf16ToFloat(h[i]);
      return;
    case FloatType::Float16:
      for (size_t i = 0; i < n; ++i) dst[i] = halfToFloatSoft(h[i]);
      return;
  }
}

void fromFloat(const float* src, FloatType type, void* dst, size_t n) {
  uint16_t* h = static_cast<uint16_t*>(dst);
  switch (type) {
    case FloatType::Float32:
      __builtin_memcpy(dst, src, n * sizeof(float));
      return;
    case FloatType::BFloat16:
      for (size_t i = 0; i < n; ++i) h[i] = floatToBf16(src[i]);
      return;
    case FloatType::Float16:
      for (size_t i = 0; i < n; ++i) h[i] = floatToHalfSoft(src[i]);
      return;
  }
}

}  // namespace

const KernelSet& portableKernels() {
  static const KernelSet set{"portable", gemv<Portable>, gemm<Portable>, toFloat, fromFloat, quantize<Portable>};
  return set;
}

}  // namespace quen::engine::qmm
