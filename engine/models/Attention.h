#pragma once
// Scaled dot-product attention of [B, heads, L, headDim] queries over
// [B, kvHeads, S, headDim] keys and values (grouped heads when kvHeads
// divides heads). A query block of more than one token is causal, aligned
// so that its last query sees every key.

#include <mlx/array.h>

#include <optional>

namespace quen::models {

mlx::core::array attention(const mlx::core::array& queries, const mlx::core::array& keys,
                           const mlx::core::array& values, float scale);
// The same where a bool [L, S] mask, when given, says which keys each query
// sees instead.
mlx::core::array attention(const mlx::core::array& queries, const mlx::core::array& keys,
                           const mlx::core::array& values, float scale, const std::optional<mlx::core::array>& mask);

}  // namespace quen::models
