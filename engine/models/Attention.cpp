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

}  // namespace quen::models
