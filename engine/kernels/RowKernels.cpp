#include "engine/kernels/RowKernels.h"

#include <mlx/backend/cpu/encoder.h>
#include <mlx/fast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "engine/kernels/Bfloat16.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"

namespace quen::engine {
namespace {

bool isRowType(mx::Dtype d) { return d == mx::float32 || d == mx::bfloat16; }

inline float load(const void* p, int64_t i, bool bf16) {
  if (!bf16) return static_cast<const float*>(p)[i];
  return bf16Value(static_cast<const uint16_t*>(p)[i]);
}

inline float roundTo(float f, bool bf16) {
  if (!bf16) return f;
  uint32_t u;
  std::memcpy(&u, &f, 4);
  if ((u & 0x7fffffffu) > 0x7f800000u) return f;
  u = (u + 0x7FFFu + ((u >> 16) & 1u)) & 0xffff0000u;
  std::memcpy(&f, &u, 4);
  return f;
}

inline void store(void* p, int64_t i, float f, bool bf16) {
  if (bf16) {
    static_cast<uint16_t*>(p)[i] = bf16Bits(f);
  } else {
    static_cast<float*>(p)[i] = f;
  }
}

inline uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

inline float floatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// e^x for x >= 0 (or NaN) within about an ulp of std::exp, in branch-free
// float arithmetic the compiler vectorises: x = n ln 2 + r with |r| <= ln 2 / 2,
// e^r by its polynomial, times 2^n. Above 89 it is infinite, as std::exp's is
// from 88.73.
inline float expNonNegative(float x) {
  const uint32_t above = 0u - uint32_t(x > 89.0f);
  x = floatOf((bitsOf(89.0f) & above) | (bitsOf(x) & ~above));
  // Adding and taking away 1.5 * 2^23 rounds to the nearest integer.
  const float n = (x * 1.44269504f + 12582912.0f) - 12582912.0f;
  // ln 2 in two parts, so n * ln 2 is exact in the first.
  const float r = (x - n * 0.693359375f) + n * 2.12194440e-4f;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r * r + r + 1.0f;
  // 2^(n - 1), then the last factor 2, so n = 128 overflows to infinity
  // rather than into the exponent's all-ones pattern. A NaN x keeps p NaN.
  const uint32_t bits = uint32_t(int32_t(n) + 126) << 23;
  float half;
  std::memcpy(&half, &bits, 4);
  return p * half * 2.0f;
}

// silu(g) * u before the last rounding, in MLX's order of rounding: exp(|g|)
// to the input type, then 1 / (1 + e).
inline float swigluOf(float g, float u, bool bf16) {
  const float tail = 1.0f / (1.0f + roundTo(expNonNegative(std::fabs(g)), bf16));
  const float sigmoid = roundTo(g < 0 ? tail : 1.0f - tail, bf16);
  return roundTo(g * sigmoid, bf16) * u;
}

// roundTo and bf16Bits as selects rather than branches, so a loop of them
// vectorises; the same values.
inline uint32_t roundedBits(uint32_t u) {
  const uint32_t r = (u + 0x7FFFu + ((u >> 16) & 1u)) & 0xffff0000u;
  return (u & 0x7fffffffu) > 0x7f800000u ? u : r;
}

template <bool Bf16>
inline float roundSelect(float f) {
  return Bf16 ? floatOf(roundedBits(bitsOf(f))) : f;
}

// swigluOf over contiguous spans of one type.
template <bool Bf16>
void swigluSpan(const void* gate, int64_t g0, const void* up, int64_t u0, void* out, int64_t o0, int64_t n) {
  using T = std::conditional_t<Bf16, uint16_t, float>;
  const T* gp = static_cast<const T*>(gate) + g0;
  const T* upp = static_cast<const T*>(up) + u0;
  T* op = static_cast<T*>(out) + o0;
  for (int64_t i = 0; i < n; ++i) {
    const float g = Bf16 ? floatOf(uint32_t(gp[i]) << 16) : float(gp[i]);
    const float u = Bf16 ? floatOf(uint32_t(upp[i]) << 16) : float(upp[i]);
    const float tail = 1.0f / (1.0f + roundSelect<Bf16>(expNonNegative(std::fabs(g))));
    // A bitwise select: a conditional 1 - tail is not if-converted.
    const uint32_t negative = 0u - uint32_t(g < 0);
    const float sigmoid =
        roundSelect<Bf16>(floatOf((bitsOf(tail) & negative) | (bitsOf(1.0f - tail) & ~negative)));
    const float y = roundSelect<Bf16>(g * sigmoid) * u;
    if constexpr (Bf16) {
      const uint32_t b = bitsOf(y);
      const uint32_t r = (b + 0x7FFFu + ((b >> 16) & 1u)) >> 16;
      op[i] = uint16_t((b & 0x7fffffffu) > 0x7f800000u ? 0x7FC0u : r);
    } else {
      op[i] = y;
    }
  }
}

// Offset of row r (all axes but the last) in elements.
int64_t rowOffset(int64_t r, const mx::Shape& shape, const mx::Strides& strides) {
  int64_t loc = 0;
  for (int axis = int(shape.size()) - 2; axis >= 0; --axis) {
    loc += (r % shape[size_t(axis)]) * strides[size_t(axis)];
    r /= shape[size_t(axis)];
  }
  return loc;
}

// Elements a task takes: a multiply-add pass costs about a nanosecond an
// element, so a cheap task is some fifteen microseconds; SwiGLU's exp and
// roundings cost about twenty, and its tasks are about five, so a decoding
// row's spreads over the workers that stay awake through the step.
constexpr int64_t kCheapElementsPerTask = 16384;
constexpr int64_t kSwigluElementsPerTask = 256;

// Spreads rows over the pool when there are enough elements to pay for it.
template <typename F>
void forRows(int64_t rows, int64_t rowSize, F&& fn) {
  const int64_t perTask = std::max<int64_t>(1, kCheapElementsPerTask / std::max<int64_t>(1, rowSize));
  const int tasks = int((rows + perTask - 1) / perTask);
  parallelFor(tasks, [&](int t) {
    const int64_t r0 = int64_t(t) * perTask, r1 = std::min(rows, r0 + perTask);
    for (int64_t r = r0; r < r1; ++r) fn(r);
  }, tasks);
}

// The same for elementwise work, fn(row, d0, d1): a row longer than a
// task's share is split into column runs, so one decoding row spreads too.
template <typename F>
void forSpans(int64_t rows, int64_t rowSize, int64_t elementsPerTask, F&& fn) {
  if (rowSize <= elementsPerTask) {
    const int64_t perTask = std::max<int64_t>(1, elementsPerTask / std::max<int64_t>(1, rowSize));
    const int tasks = int((rows + perTask - 1) / perTask);
    parallelFor(tasks, [&](int t) {
      const int64_t r0 = int64_t(t) * perTask, r1 = std::min(rows, r0 + perTask);
      for (int64_t r = r0; r < r1; ++r) fn(r, int64_t(0), rowSize);
    }, tasks);
    return;
  }
  const int64_t spans = (rowSize + elementsPerTask - 1) / elementsPerTask;
  const int64_t span = (rowSize + spans - 1) / spans;
  parallelFor(int(rows * spans), [&](int t) {
    const int64_t r = t / spans, d0 = (t % spans) * span;
    fn(r, d0, std::min(rowSize, d0 + span));
  }, int(rows * spans));
}

// The cosine and sine of every position and pair, in float32 as MLX
// computes them and rounded to the input type. The q and k of a layer and
// every layer of one step ask for the same table, so the last one made on
// this thread is kept and handed out again while its key matches.
struct RopeAngles {
  // The key: the explicit periods (empty for a base), the base, and the rest.
  std::vector<float> periods;
  int half = -1, offset = -1, T = 0;
  float base = 0, scale = 0;
  bool bf16 = false;
  std::vector<float> cosines, sines;
};

const RopeAngles& ropeAngles(const float* periods, int64_t periodStride, int half, float base, float scale,
                             int offset, int T, bool bf16) {
  thread_local RopeAngles last;
  thread_local std::vector<float> given;
  given.clear();
  for (int i = 0; periods && i < half; ++i) given.push_back(periods[i * periodStride]);
  if (given == last.periods && half == last.half && (periods || base == last.base) && scale == last.scale &&
      offset == last.offset && T == last.T && bf16 == last.bf16)
    return last;
  last.periods = given;
  last.half = half;
  last.base = base;
  last.scale = scale;
  last.offset = offset;
  last.T = T;
  last.bf16 = bf16;
  std::vector<float> inverse(static_cast<size_t>(half));
  for (int i = 0; i < half; ++i)
    inverse[size_t(i)] = periods ? 1.0f / given[size_t(i)] : std::exp(float(-i) * (std::log(base) / float(half)));
  last.cosines.resize(size_t(T) * size_t(half));
  last.sines.resize(last.cosines.size());
  for (int t = 0; t < T; ++t) {
    const float position = (float(t) + float(offset)) * scale;
    for (int i = 0; i < half; ++i) {
      const float theta = position * inverse[size_t(i)];
      last.cosines[size_t(t) * size_t(half) + size_t(i)] = roundTo(std::cos(theta), bf16);
      last.sines[size_t(t) * size_t(half) + size_t(i)] = roundTo(std::sin(theta), bf16);
    }
  }
  return last;
}

// One row of D values, x at element `in` (`step` apart), rotated over its
// first dims into out at element `o` (contiguous) with one position's table.
void ropeRow(const void* xp, int64_t in, int64_t step, void* op, int64_t o, const float* c, const float* sn,
             int dims, int D, bool traditional, bool bf16) {
  const int half = dims / 2;
  for (int i = 0; i < half; ++i) {
    const int a = traditional ? 2 * i : i, b = traditional ? 2 * i + 1 : i + half;
    const float x1 = load(xp, in + a * step, bf16), x2 = load(xp, in + b * step, bf16);
    store(op, o + a, x1 * c[i] - x2 * sn[i], bf16);
    store(op, o + b, x1 * sn[i] + x2 * c[i], bf16);
  }
  for (int d = dims; d < D; ++d) store(op, o + d, load(xp, in + d * step, bf16), bf16);
}

float* rowScratch(size_t floats) {
  thread_local std::vector<float> scratch;
  if (scratch.size() < floats) scratch.resize(floats);
  return scratch.data();
}

}  // namespace

namespace detail {
void rmsNormRow(const void* x, int64_t step, const void* w, int64_t wStride, int64_t D, bool bf16, float eps,
                float* out) {
  float sum = 0;
  for (int64_t d = 0; d < D; ++d) {
    float v = load(x, d * step, bf16);
    sum += v * v;
  }
  const float inv = 1.0f / std::sqrt(sum / float(D) + eps);
  // x / rms is rounded to the output type before the weight, as MLX does.
  for (int64_t d = 0; d < D; ++d)
    out[d] = roundTo(roundTo(load(x, d * step, bf16) * inv, bf16) * load(w, d * wStride, bf16), bf16);
}

void swigluValues(const float* gate, const float* up, int64_t n, bool bf16, void* out) {
  for (int64_t i = 0; i < n; ++i) store(out, i, swigluOf(gate[i], up[i], bf16), bf16);
}

void ropeRows(const void* x, int64_t inStride, void* out, int64_t outStride, int rows, int D, bool bf16, int dims,
              bool traditional, float base, float scale, int position, const float* periods, int64_t periodStride) {
  const RopeAngles& angles = ropeAngles(periods, periodStride, dims / 2, base, scale, position, 1, bf16);
  for (int r = 0; r < rows; ++r)
    ropeRow(x, r * inStride, 1, out, r * outStride, angles.cosines.data(), angles.sines.data(), dims, D, traditional,
            bf16);
}
}  // namespace detail

mx::array fastRmsNorm(const mx::array& x, const mx::array& weight, float eps, mx::StreamOrDevice s) {
  const bool handles = fastKernelsEnabled() && mx::to_stream(s).device == mx::Device::cpu && x.ndim() >= 1 &&
                       isRowType(x.dtype()) && weight.dtype() == x.dtype() && weight.ndim() == 1 &&
                       weight.shape(0) == x.shape(-1) && x.size() > 0;
  if (!handles) return mx::fast::rms_norm(x, weight, eps, s);
  return mx::array(x.shape(), x.dtype(), std::make_shared<RmsNorm>(mx::to_stream(s), eps), {x, weight});
}

mx::array fastSwiglu(const mx::array& gate, const mx::array& up, mx::StreamOrDevice s) {
  const bool handles = fastKernelsEnabled() && mx::to_stream(s).device == mx::Device::cpu &&
                       isRowType(gate.dtype()) && up.dtype() == gate.dtype() && up.shape() == gate.shape() &&
                       gate.ndim() >= 1 && gate.size() > 0;
  if (!handles) return mx::multiply(mx::multiply(gate, mx::sigmoid(gate, s), s), up, s);
  return mx::array(gate.shape(), gate.dtype(), std::make_shared<Swiglu>(mx::to_stream(s)), {gate, up});
}

mx::array fastRope(const mx::array& x, int dims, bool traditional, std::optional<float> base, float scale, int offset,
                   const std::optional<mx::array>& freqs, mx::StreamOrDevice s) {
  const bool handles = fastKernelsEnabled() && mx::to_stream(s).device == mx::Device::cpu && x.ndim() == 4 &&
                       isRowType(x.dtype()) && dims % 2 == 0 && dims > 0 && dims <= x.shape(-1) &&
                       (base.has_value() != freqs.has_value()) &&
                       (!freqs || (freqs->ndim() == 1 && freqs->shape(0) == dims / 2)) && x.size() > 0;
  if (!handles) return mx::fast::rope(x, dims, traditional, base, scale, offset, freqs, s);
  std::vector<mx::array> inputs{x};
  if (freqs) inputs.push_back(mx::astype(*freqs, mx::float32, s));
  return mx::array(x.shape(), x.dtype(),
                   std::make_shared<Rope>(mx::to_stream(s), dims, traditional, base.value_or(0.0f), scale, offset),
                   std::move(inputs));
}

void RmsNorm::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  const mx::array& x = inputs[0];
  const mx::array& w = inputs[1];
  out.set_data(mx::allocator::malloc(out.nbytes()));
  auto& encoder = mx::cpu::get_command_encoder(stream());
  encoder.set_input_array(x);
  encoder.set_input_array(w);
  encoder.set_output_array(out);
  const int64_t D = x.shape(-1), rows = int64_t(x.size()) / D;
  const bool bf16 = x.dtype() == mx::bfloat16;
  const bool wContiguous = w.strides()[0] == 1;
  const bool xLast = x.strides().back() == 1;
  encoder.dispatch([xp = x.data<void>(), wp = w.data<void>(), op = out.data<void>(), shape = x.shape(),
                    strides = x.strides(), wStride = w.strides()[0], D, rows, bf16, wContiguous, xLast,
                    eps = eps_]() {
    forRows(rows, D, [&](int64_t r) {
      const int64_t step = xLast ? 1 : strides.back();
      const char* row = static_cast<const char*>(xp) + rowOffset(r, shape, strides) * (bf16 ? 2 : 4);
      float* normed = rowScratch(size_t(D));
      detail::rmsNormRow(row, step, wp, wContiguous ? 1 : wStride, D, bf16, eps, normed);
      for (int64_t d = 0; d < D; ++d) store(op, r * D + d, normed[d], bf16);
    });
  });
}

void RmsNorm::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenRmsNorm has no GPU evaluation");
}

bool RmsNorm::is_equivalent(const mx::Primitive& other) const {
  return eps_ == static_cast<const RmsNorm&>(other).eps_;
}

std::vector<mx::Shape> RmsNorm::output_shapes(const std::vector<mx::array>& inputs) { return {inputs[0].shape()}; }

void Swiglu::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  const mx::array& gate = inputs[0];
  const mx::array& up = inputs[1];
  out.set_data(mx::allocator::malloc(out.nbytes()));
  auto& encoder = mx::cpu::get_command_encoder(stream());
  encoder.set_input_array(gate);
  encoder.set_input_array(up);
  encoder.set_output_array(out);
  const int64_t D = gate.shape(-1), rows = int64_t(gate.size()) / D;
  encoder.dispatch([gp = gate.data<void>(), up = up.data<void>(), op = out.data<void>(), shape = gate.shape(),
                    gStrides = gate.strides(), uStrides = up.strides(), D, rows,
                    bf16 = gate.dtype() == mx::bfloat16]() {
    const int64_t gStep = gStrides.back(), uStep = uStrides.back();
    forSpans(rows, D, kSwigluElementsPerTask, [&](int64_t r, int64_t d0, int64_t d1) {
      const int64_t gBase = rowOffset(r, shape, gStrides), uBase = rowOffset(r, shape, uStrides);
      if (gStep == 1 && uStep == 1) {
        // Loops of one type over contiguous spans, so they vectorise.
        if (bf16) {
          swigluSpan<true>(gp, gBase + d0, up, uBase + d0, op, r * D + d0, d1 - d0);
        } else {
          swigluSpan<false>(gp, gBase + d0, up, uBase + d0, op, r * D + d0, d1 - d0);
        }
        return;
      }
      for (int64_t d = d0; d < d1; ++d)
        store(op, r * D + d, swigluOf(load(gp, gBase + d * gStep, bf16), load(up, uBase + d * uStep, bf16), bf16),
              bf16);
    });
  });
}

void Swiglu::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenSwiglu has no GPU evaluation");
}

std::vector<mx::Shape> Swiglu::output_shapes(const std::vector<mx::array>& inputs) { return {inputs[0].shape()}; }

void Rope::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  const mx::array& x = inputs[0];
  out.set_data(mx::allocator::malloc(out.nbytes()));
  auto& encoder = mx::cpu::get_command_encoder(stream());
  for (const auto& in : inputs) encoder.set_input_array(in);
  encoder.set_output_array(out);
  const bool hasFreqs = inputs.size() > 1;
  const float* periods = hasFreqs ? inputs[1].data<float>() : nullptr;
  const int64_t periodStride = hasFreqs ? inputs[1].strides()[0] : 0;
  encoder.dispatch([xp = x.data<void>(), op = out.data<void>(), shape = x.shape(), strides = x.strides(),
                    bf16 = x.dtype() == mx::bfloat16, periods, periodStride, dims = dims_,
                    traditional = traditional_, base = base_, scale = scale_, offset = offset_]() {
    const int T = shape[2], D = shape[3], half = dims / 2;
    const RopeAngles& angles = ropeAngles(periods, periodStride, half, base, scale, offset, T, bf16);
    const std::vector<float>& cosines = angles.cosines;
    const std::vector<float>& sines = angles.sines;
    const int64_t rows = int64_t(shape[0]) * shape[1] * T;
    const int64_t step = strides[3];
    forRows(rows, D, [&](int64_t r) {
      const size_t t = size_t(r % T);
      ropeRow(xp, rowOffset(r, shape, strides), step, op, r * D, cosines.data() + t * size_t(half),
              sines.data() + t * size_t(half), dims, D, traditional, bf16);
    });
  });
}

void Rope::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenRope has no GPU evaluation");
}

bool Rope::is_equivalent(const mx::Primitive& other) const {
  const auto& o = static_cast<const Rope&>(other);
  return dims_ == o.dims_ && traditional_ == o.traditional_ && base_ == o.base_ && scale_ == o.scale_ &&
         offset_ == o.offset_;
}

std::vector<mx::Shape> Rope::output_shapes(const std::vector<mx::array>& inputs) { return {inputs[0].shape()}; }

}  // namespace quen::engine
