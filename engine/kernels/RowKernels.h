#pragma once
// RMSNorm, RoPE and the SwiGLU gate as MLX primitives with their own CPU
// evaluation. MLX's CPU build evaluates mx::fast::rms_norm and mx::fast::rope
// as graphs of about seven and twenty-five ops; at one token per step the
// cost of those ops, not their arithmetic, dominates, and one primitive each
// removes it. silu(gate) * up is three single-threaded passes in MLX whose
// bfloat16 sigmoid alone takes ~20 ns an element: on SmolLM2 half of the
// time of a long prefill; the primitive spreads one pass over the pool.
//
// Both take mx::fast's arguments and compute in float32, rounding as MLX's
// own graphs do where it matters (RMSNorm rounds x / rms to the output type
// before the weight). What they do not handle — float16, a non-CPU stream,
// inputs of other ranks, array offsets — goes to mx::fast, as everything does
// while fastKernelsEnabled() is off (QuantizedMatmul.h).
//
// Build graph nodes only; any thread that may build MLX graphs may call them.

#include <mlx/mlx.h>
#include <mlx/primitives.h>

#include <optional>

namespace quen::engine {

namespace mx = mlx::core;

// x [..., D] with weight [D].
mx::array fastRmsNorm(const mx::array& x, const mx::array& weight, float eps, mx::StreamOrDevice s = {});

// gate * sigmoid(gate) * up, rounding after each step as MLX's ops do (bit
// for bit on bfloat16 but for the last bits of exp).
mx::array fastSwiglu(const mx::array& gate, const mx::array& up, mx::StreamOrDevice s = {});

// x [B, heads, L, headDim], positions offset + l along axis 2.
mx::array fastRope(const mx::array& x, int dims, bool traditional, std::optional<float> base, float scale, int offset,
                   const std::optional<mx::array>& freqs = std::nullopt, mx::StreamOrDevice s = {});

namespace detail {
// One row of fastRmsNorm's output as floats, rounded as its output type
// rounds them: D values of x `step` apart, and the weight `wStride` apart,
// both float32 or both bfloat16. The fused products normalise with it.
void rmsNormRow(const void* x, int64_t step, const void* w, int64_t wStride, int64_t D, bool bf16, float eps,
                float* out);
// fastSwiglu of n gate and up values that are already of the output type
// (float32, or bfloat16 values as floats), into out of that type. The fused
// gate and up products finish with it.
void swigluValues(const float* gate, const float* up, int64_t n, bool bf16, void* out);
// fastRope of `rows` rows of D contiguous values at one position: row r of
// x at element r * inStride, of out at r * outStride, both float32 or both
// bfloat16; periods (every periodStride-th float) or the base as fastRope
// takes them. The fused decoding attention rotates with it.
void ropeRows(const void* x, int64_t inStride, void* out, int64_t outStride, int rows, int D, bool bf16, int dims,
              bool traditional, float base, float scale, int position, const float* periods, int64_t periodStride);
}  // namespace detail

class RmsNorm : public mx::UnaryPrimitive {
 public:
  RmsNorm(mx::Stream stream, float eps) : mx::UnaryPrimitive(stream), eps_(eps) {}
  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenRmsNorm"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override;

 private:
  float eps_;
};

class Swiglu : public mx::UnaryPrimitive {
 public:
  explicit Swiglu(mx::Stream stream) : mx::UnaryPrimitive(stream) {}
  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenSwiglu"; }
  bool is_equivalent(const mx::Primitive&) const override { return true; }
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override;
};

class Rope : public mx::UnaryPrimitive {
 public:
  Rope(mx::Stream stream, int dims, bool traditional, float base, float scale, int offset)
      : mx::UnaryPrimitive(stream), dims_(dims), traditional_(traditional), base_(base), scale_(scale),
        offset_(offset) {}
  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenRope"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override;

 private:
  int dims_;
  bool traditional_;
  float base_;  // unused when per-pair periods are an input
  float scale_;
  int offset_;
};

}  // namespace quen::engine
