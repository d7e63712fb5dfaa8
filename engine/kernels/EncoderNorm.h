#pragma once
// LayerNorm over the last axis, of x or of x + residual, as one MLX
// primitive: MLX's CPU build evaluates mx::fast::layer_norm as a graph of
// about nine ops, and with the residual's addition that is ten passes and
// ten hand-offs to the stream's thread per norm; a sentence encoder has
// thirteen norms a text. Float32, two passes per row (mean, then variance),
// as the graph computes it.
//
// Float32 on the CPU; anything else, and everything while
// fastKernelsEnabled() is off, goes to mx::fast::layer_norm.
//
// Builds graph nodes only; any thread that may build MLX graphs may call it.

#include <mlx/mlx.h>
#include <mlx/primitives.h>

#include <optional>

namespace quen::engine {

namespace mx = mlx::core;

// layer_norm(x + residual) (x alone without one), weight and bias [D].
mx::array fastLayerNorm(const mx::array& x, const std::optional<mx::array>& residual, const mx::array& weight,
                        const mx::array& bias, float eps, mx::StreamOrDevice s = {});

class EncoderNorm : public mx::UnaryPrimitive {
 public:
  EncoderNorm(mx::Stream stream, bool residual, float eps) : mx::UnaryPrimitive(stream), residual_(residual), eps_(eps) {}
  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenEncoderNorm"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override { return {inputs[0].shape()}; }

 private:
  bool residual_;
  float eps_;
};

}  // namespace quen::engine
