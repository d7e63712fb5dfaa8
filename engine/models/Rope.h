#pragma once
// Rotary position embeddings over the first `dims` features of each head,
// for positions along axis -2 of [B, heads, L, headDim], with the frequency
// scalings that checkpoints name in "rope_scaling" / "rope_parameters".

#include "engine/kernels/Attention.h"

#include <mlx/array.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace quen::models {

class Rope {
 public:
  // Plain RoPE with the given base; `scale` multiplies the positions.
  Rope(int dims, bool traditional, float base, float scale = 1.0f);
  // RoPE with explicit per-pair periods (MLX takes their inverse as the
  // frequencies), evaluated at once; `inputScale` multiplies the rotated
  // features first.
  Rope(int dims, bool traditional, mlx::core::array periods, float inputScale = 1.0f);

  mlx::core::array operator()(const mlx::core::array& x, int offset) const;
  // The same as the fused decoding attention takes it; none when the
  // features are scaled first.
  std::optional<engine::StepRope> stepRope() const;

 private:
  int dims_;
  bool traditional_;
  std::optional<float> base_;
  float scale_ = 1.0f;
  std::optional<mlx::core::array> periods_;
  float inputScale_ = 1.0f;
};

// The RoPE of a checkpoint. `scaling` is null or the scaling object with its
// "rope_type" (or "type"): default, linear, llama3, yarn, proportional. Fails
// with ModelError for other types.
Rope makeRope(int dims, float base, bool traditional, const nlohmann::json& scaling, int maxPositions);

}  // namespace quen::models
