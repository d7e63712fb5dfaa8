#pragma once
// The vector kernels behind QuantizedMatmul, one set per instruction set.
// Each set is compiled in its own file with its own target flags, and this
// header is all those files share with the rest of the program: plain types
// only, so no inline function compiled for a wide target can stand in for
// the baseline copy of it elsewhere.

#include <cstddef>
#include <cstdint>

namespace quen::engine::qmm {

enum class FloatType : int { Float32, BFloat16, Float16 };

// y[m][n] = sum_k x[m][k] * (scale[n][g] * w[n][k] + bias[n][g]),
// g = k / groupSize, with the 8-bit codes w stored row-major [N][K]
// (the bytes of mx::quantize's uint32 words, lowest first).
struct Problem {
  const float* x = nullptr;   // [M][K]
  const uint8_t* w = nullptr;  // [N][K]
  const void* scales = nullptr;  // [N][K / groupSize]
  const void* biases = nullptr;
  FloatType scaleType = FloatType::Float32;
  int M = 0, N = 0, K = 0, groupSize = 64;
  // When set (M == 1 only), gemv reads x as 16-bit integers instead: x[k] is
  // about xq[k] * xStep[g], and xSum[g] is the float sum of x over group g.
  const int16_t* xq = nullptr;
  const float* xStep = nullptr;
  const float* xSum = nullptr;
};

// The most depth one block of the matrix product spans; the scratch a gemm
// call needs holds `rows * kBlock` floats.
constexpr int kBlock = 768;

// The depth of each block for depth K: K split into equal blocks of at most
// kBlock, each a whole number of groups, so no thin block is left at the end.
inline int blockDepth(int K, int groupSize) {
  const int blocks = (K + kBlock - 1) / kBlock;
  const int groups = K / groupSize;
  return (groups + blocks - 1) / blocks * groupSize;
}

struct KernelSet {
  const char* name;
  // y[0 .. n1 - n0) = outputs n0 .. n1 of row 0 (M == 1).
  void (*gemv)(const Problem& p, int n0, int n1, float* y);
  // The block rows [m0, m1) x columns [n0, n1) into c (c[0] is y[m0][n0],
  // rows ldc apart); scratch holds (n1 - n0) * kBlock floats.
  void (*gemm)(const Problem& p, int m0, int m1, int n0, int n1, float* c, size_t ldc, float* scratch);
  void (*toFloat)(const void* src, FloatType type, float* dst, size_t n);
  void (*fromFloat)(const float* src, FloatType type, void* dst, size_t n);
  // x's row [K] as gemv's 16-bit form: per group, the step that maps the
  // group's largest magnitude to 32767 and the group's float sum. A group of
  // zeros has step 0; one holding an infinity or NaN has step and sum NaN,
  // so every output it touches is NaN rather than a wrapped integer.
  void (*quantize)(const float* x, int K, int groupSize, int16_t* xq, float* xStep, float* xSum);
};

const KernelSet& portableKernels();
const KernelSet& avx2Kernels();
const KernelSet& avx512Kernels();

}  // namespace quen::engine::qmm
