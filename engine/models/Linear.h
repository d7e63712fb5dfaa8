#pragma once
// Linear and embedding layers, dense or with MLX's affine quantized weights
// (`weight` packed in uint32, `scales` and `biases` per group of inputs).

#include "engine/models/Config.h"
#include "engine/models/RMSNorm.h"
#include "engine/models/Weights.h"

#include <mlx/array.h>

#include <optional>
#include <string>
#include <vector>

namespace quen::models {

// x @ dequantize(w).T for a [out, in * bits / 32] packed weight. Every
// quantized matrix product of the models goes through here.
mlx::core::array quantizedLinear(const mlx::core::array& x, const mlx::core::array& w,
                                 const mlx::core::array& scales, const mlx::core::array& biases,
                                 int groupSize, int bits);

class Linear {
 public:
  // The layer whose tensors are "<prefix>.weight" (and, when present,
  // "<prefix>.bias", "<prefix>.scales", "<prefix>.biases").
  static Linear load(const Weights& weights, const std::string& prefix, const ModelConfig& config);

  mlx::core::array operator()(const mlx::core::array& x) const;
  // Each layer applied to the same x (to norm(x) when a norm is given), as
  // operator() gives it; quantized layers in one product, the norm inside
  // it, where the kernels allow (QuantizedMatmul.h).
  static std::vector<mlx::core::array> applyAll(const std::vector<const Linear*>& layers,
                                                const mlx::core::array& x, const RMSNorm* norm = nullptr);
  // silu(gate(norm(x))) * up(norm(x)) as fastSwiglu gives it, all in the
  // products' primitive where the kernels allow.
  static mlx::core::array applyGated(const Linear& gate, const Linear& up, const mlx::core::array& x,
                                     const RMSNorm& norm);
  // residual + (*this)(x), the addition inside the product where the
  // kernels allow.
  mlx::core::array applyAdd(const mlx::core::array& x, const mlx::core::array& residual) const;
  bool quantized() const { return quantization_.has_value(); }
  void appendParameters(std::vector<mlx::core::array>& out) const;

 private:
  Linear(mlx::core::array weight) : weight_(std::move(weight)) {}

  mlx::core::array weight_;
  std::optional<mlx::core::array> bias_;
  std::optional<mlx::core::array> scales_;
  std::optional<mlx::core::array> biases_;
  std::optional<Quantization> quantization_;
};

class Embedding {
 public:
  static Embedding load(const Weights& weights, const std::string& prefix, const ModelConfig& config);

  // Rows of the table for integer ids of any shape: [..., dims].
  mlx::core::array operator()(const mlx::core::array& ids) const;
  // The table used as an output head (tied embeddings): x @ table.T.
  mlx::core::array asLinear(const mlx::core::array& x) const;
  void appendParameters(std::vector<mlx::core::array>& out) const;

 private:
  Embedding(mlx::core::array weight) : weight_(std::move(weight)) {}

  mlx::core::array weight_;
  std::optional<mlx::core::array> scales_;
  std::optional<mlx::core::array> biases_;
  std::optional<Quantization> quantization_;
};

}  // namespace quen::models
