#pragma once
// An encoder's attention (every query against every key, no mask) on the
// projections as they come, [B, L, H * D] each, written with the heads
// merged: per head the scores and the weighted values are two products of
// the dense kernels (DenseMatmul.h), the softmax between them vectorised.
// For the short sequences of a sentence encoder this beats the decoder's
// attention primitive, which streams keys in blocks for long contexts.
//
// Float32 on the CPU with head sizes that are multiples of 16; anything
// else, and everything while fastKernelsEnabled() is off, goes to
// fastAttentionMerged (Attention.h).
//
// Builds graph nodes only; any thread that may build MLX graphs may call it.

#include <mlx/mlx.h>
#include <mlx/primitives.h>

namespace quen::engine {

namespace mx = mlx::core;

mx::array fastEncoderAttention(const mx::array& q, const mx::array& k, const mx::array& v, int heads, float scale,
                               mx::StreamOrDevice s = {});

class EncoderAttention : public mx::UnaryPrimitive {
 public:
  EncoderAttention(mx::Stream stream, int heads, float scale) : mx::UnaryPrimitive(stream), heads_(heads), scale_(scale) {}
  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenEncoderAttention"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override { return {inputs[0].shape()}; }

 private:
  int heads_;
  float scale_;
};

}  // namespace quen::engine
