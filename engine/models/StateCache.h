#pragma once
// The cache of a layer that carries a fixed-size summary of everything read
// (a convolution's last inputs, a recurrent state) instead of per-token keys
// and values. Its slots are replaced, never written in place, so a copy goes
// on independently of the cache it was made from. Such a cache cannot be cut
// back to an earlier position: a shorter prefix has to be read again.

#include "engine/models/KVCache.h"

#include <mlx/array.h>

#include <optional>
#include <vector>

namespace quen::models {

class StateCache : public LayerCache {
 public:
  explicit StateCache(int slots) : slots_(slots) {}

  // Slot i; none until its layer first writes it.
  const std::optional<mlx::core::array>& slot(int i) const { return slots_.at(i); }
  void set(int i, mlx::core::array value) { slots_.at(i) = std::move(value); }
  // Counts `tokens` more tokens as read.
  void advance(int tokens) { offset_ += tokens; }

  int offset() const override { return offset_; }
  std::vector<mlx::core::array> state() const override;
  std::shared_ptr<LayerCache> copy() const override { return std::make_shared<StateCache>(*this); }

 private:
  std::vector<std::optional<mlx::core::array>> slots_;
  int offset_ = 0;
};

// Causal depthwise convolution of x [B, L, C] with weight [C, K, 1] (and an
// optional bias [C]) along the sequence, continuing from the last K - 1
// inputs held in slot `slot` of `cache` (zeros before the first token).
// Stores the new last K - 1 inputs there; returns [B, L, C].
mlx::core::array causalConv(const mlx::core::array& x, const mlx::core::array& weight,
                            const std::optional<mlx::core::array>& bias, StateCache& cache, int slot);

}  // namespace quen::models
