#include "engine/models/Attention.h"

#include "engine/kernels/Attention.h"

#include <mlx/fast.h>
#include <mlx/ops.h>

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

namespace {

// A cache's buffers, or before its first write one position of zeros to grow
// from (none of it is kept).
std::pair<mx::array, mx::array> heldOrEmpty(const KVCache& cache, const mx::array& k, const mx::array& v, int kvHeads) {
  if (auto held = cache.buffers()) return *held;
  const int B = k.shape(0);
  return {mx::zeros({B, kvHeads, 1, k.shape(2) / kvHeads}, k.dtype()),
          mx::zeros({B, kvHeads, 1, v.shape(2) / kvHeads}, v.dtype())};
}

}  // namespace

mx::array attentionMerged(const mx::array& queries, const mx::array& keys, const mx::array& values, float scale,
                          const std::optional<mx::array>& mask) {
  if (!mask) return engine::fastAttentionMerged(queries, keys, values, scale, queries.shape(2) > 1);
  const int B = queries.shape(0), L = queries.shape(2);
  return mx::reshape(mx::transpose(attention(queries, keys, values, scale, mask), {0, 2, 1, 3}), {B, L, -1});
}

std::optional<KVRead> appendRows(const mx::array& k, const mx::array& v, LayerCache& cache, int kvHeads,
                                 const Rope* rope) {
  auto* full = dynamic_cast<KVCache*>(&cache);
  if (!full || k.ndim() != 3 || v.ndim() != 3 || kvHeads <= 0 || k.shape(2) % kvHeads != 0 ||
      v.shape(2) % kvHeads != 0 || v.shape(1) != k.shape(1))
    return std::nullopt;
  std::optional<engine::StepRope> stepRope;
  if (rope && !(stepRope = rope->stepRope())) return std::nullopt;
  const int L = k.shape(1), offset = full->offset(), capacity = full->capacityFor(L);
  auto [keys, values] = heldOrEmpty(*full, k, v, kvHeads);
  if (!engine::fastCacheWriteHandles(keys, k, offset, capacity, stepRope) ||
      !engine::fastCacheWriteHandles(values, v, offset, capacity, std::nullopt))
    return std::nullopt;
  mx::array newKeys = engine::fastCacheWrite(keys, k, offset, capacity, stepRope);
  mx::array newValues = engine::fastCacheWrite(values, v, offset, capacity, std::nullopt);
  full->wrote(newKeys, newValues, L);
  auto seen = [end = offset + L](const mx::array& b) {
    if (end == b.shape(2)) return b;
    auto stop = b.shape();
    stop[2] = end;
    return mx::slice(b, {0, 0, 0, 0}, stop);
  };
  return KVRead{seen(newKeys), seen(newValues), std::nullopt};
}

std::optional<mx::array> attendStep(const mx::array& q, const mx::array& k, const mx::array& v, LayerCache& cache,
                                    int kvHeads, float scale, const Rope* rope) {
  auto* full = dynamic_cast<KVCache*>(&cache);
  if (!full || q.ndim() != 3 || k.ndim() != 3 || v.ndim() != 3 || q.shape(1) != 1 || kvHeads <= 0 ||
      k.shape(2) % kvHeads != 0 || v.shape(2) != k.shape(2))
    return std::nullopt;
  std::optional<engine::StepRope> stepRope;
  if (rope && !(stepRope = rope->stepRope())) return std::nullopt;
  const int offset = full->offset(), capacity = full->capacityFor(1);
  auto [keys, values] = heldOrEmpty(*full, k, v, kvHeads);
  if (!engine::fastAttentionStepHandles(q, k, v, keys, values, offset, capacity, stepRope)) return std::nullopt;
  auto out = engine::fastAttentionStep(q, k, v, keys, values, offset, capacity, scale, stepRope);
  full->wrote(out[1], out[2], 1);
  return out[0];
}

}  // namespace quen::models
