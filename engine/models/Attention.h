#pragma once
// Scaled dot-product attention of [B, heads, L, headDim] queries over
// [B, kvHeads, S, headDim] keys and values (grouped heads when kvHeads
// divides heads). A query block of more than one token is causal, aligned
// so that its last query sees every key.

#include "engine/models/KVCache.h"
#include "engine/models/Rope.h"

#include <mlx/array.h>

#include <optional>

namespace quen::models {

mlx::core::array attention(const mlx::core::array& queries, const mlx::core::array& keys,
                           const mlx::core::array& values, float scale);
// The same where a bool [L, S] mask, when given, says which keys each query
// sees instead.
mlx::core::array attention(const mlx::core::array& queries, const mlx::core::array& keys,
                           const mlx::core::array& values, float scale, const std::optional<mlx::core::array>& mask);

// attention() with the heads merged, [B, L, heads * headDim], as the output
// projection reads it.
mlx::core::array attentionMerged(const mlx::core::array& queries, const mlx::core::array& keys,
                                 const mlx::core::array& values, float scale,
                                 const std::optional<mlx::core::array>& mask);

// appendKV() for k and v [B, L, kvHeads * D] as the projections give them,
// k rotated first when RoPE is given, each written into the cache in one
// primitive: the bits of the transpose, RoPE and appendKV. None, with the
// cache unchanged, where the kernels do not take it.
std::optional<KVRead> appendRows(const mlx::core::array& k, const mlx::core::array& v, LayerCache& cache, int kvHeads,
                                 const Rope* rope);

// One decoding step of full attention, fused: q [B, 1, heads * D]
// and k, v [B, 1, kvHeads * D] as the projections give them, RoPE (when
// given) at the cache's offset, k and v appended to the cache; returns the
// output [B, 1, heads * D], the bits of the separate steps. None, with the
// cache unchanged, where the kernels do not take it.
std::optional<mlx::core::array> attendStep(const mlx::core::array& q, const mlx::core::array& k,
                                           const mlx::core::array& v, LayerCache& cache, int kvHeads, float scale,
                                           const Rope* rope);

}  // namespace quen::models
