#include "engine/models/Attention.h"

#include "engine/kernels/Attention.h"

#include <mlx/fast.h>

namespace mx = mlx::core;

namespace quen::models {

mx::array attention(const mx::array& queries, const mx::array& keys, const mx::array& values, float scale) {
  const bool causal = queries.shape(2) > 1;
  return engine::fastAttention(queries, keys, values, scale, causal);
}

mx::array attention(const mx::array& queries, const mx::array& keys, const mx::array& values, float scale,
                    const std::optional<mx::array>& mask) {
  if (!mask) return attention(queries, keys, values, scale);
  return mx::fast::scaled_dot_product_attention(queries, keys, values, scale, "array", *mask);
}

std::optional<mx::array> attendStep(const mx::array& q, const mx::array& k, const mx::array& v, LayerCache& cache,
                                    int kvHeads, float scale, const Rope* rope) {
  auto* full = dynamic_cast<KVCache*>(&cache);
  if (!full || q.ndim() != 3 || k.ndim() != 3 || v.ndim() != 3 || q.shape(1) != 1 || kvHeads <= 0 ||
      k.shape(2) % kvHeads != 0 || v.shape(2) != k.shape(2))
    return std::nullopt;
  std::optional<engine::StepRope> stepRope;
  if (rope && !(stepRope = rope->stepRope())) return std::nullopt;
  const int B = q.shape(0), D = k.shape(2) / kvHeads;
  const mx::Shape shape{B, kvHeads, 1, D};
  auto [keys, values] = full->room(shape, k.dtype(), shape, v.dtype(), 1);
  const int offset = full->offset();
  if (!engine::fastAttentionStepHandles(q, k, v, keys, values, offset, stepRope)) return std::nullopt;
  auto out = engine::fastAttentionStep(q, k, v, keys, values, offset, scale, stepRope);
  full->wrote(out[1], out[2], 1);
  return out[0];
}

}  // namespace quen::models
