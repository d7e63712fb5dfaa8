#pragma once
// Per-layer caches of a model's state while it reads a sequence. A cache is
// changed only by its layer's forward pass; copies share their buffers until
// one of them is written (MLX then copies instead of writing in place).

#include <mlx/array.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quen::models {

class LayerCache {
 public:
  virtual ~LayerCache() = default;
  // Tokens read so far.
  virtual int offset() const = 0;
  // The arrays that hold the state; evaluating them computes everything read.
  virtual std::vector<mlx::core::array> state() const = 0;
  virtual std::shared_ptr<LayerCache> copy() const = 0;
};

using Caches = std::vector<std::shared_ptr<LayerCache>>;

// A copy of each cache, in order.
Caches copyCaches(const Caches& caches);
// Evaluates every state array of every cache at once.
void evalCaches(const Caches& caches);

// From this many positions on, a forward pass evaluates each layer before it
// builds the next. Evaluated as one graph, a long prompt has MLX schedule
// ahead of its computing and hold the activations of many layers at once;
// layer by layer it holds one layer's.
constexpr int settledPositions = 64;

// Evaluates a layer's output h [B, L, hidden] and its cache (none for a layer
// that reads another's) when L is at least settledPositions.
void settleLayer(const mlx::core::array& h, const LayerCache* cache);

// What a block of L queries attends to after its keys and values were
// appended to a cache.
struct KVRead {
  mlx::core::array keys, values;  // [B, kvHeads, S, headDim]
  // Bool [L, S], which keys each query may see, when plain causality (the
  // last query sees every key) does not say it; none otherwise.
  std::optional<mlx::core::array> mask;
};

// Keys and values of full attention, [B, kvHeads, tokens, headDim], grown in
// steps of 256 positions so that decoding writes into spare room.
class KVCache : public LayerCache {
 public:
  static constexpr int step = 256;

  // Appends [B, kvHeads, L, headDim] keys and values; returns all keys and
  // values read so far, [B, kvHeads, offset, headDim].
  std::pair<mlx::core::array, mlx::core::array> update(const mlx::core::array& keys, const mlx::core::array& values);

  // For a step that writes its positions itself: the capacity update()
  // would give the buffers for `added` more positions, the buffers
  // [B, kvHeads, capacity, headDim] (none before the first write), and then
  // the buffers with those positions written.
  int capacityFor(int added) const;
  std::optional<std::pair<mlx::core::array, mlx::core::array>> buffers() const;
  void wrote(mlx::core::array keys, mlx::core::array values, int added);

  int offset() const override { return offset_; }
  std::vector<mlx::core::array> state() const override;
  std::shared_ptr<LayerCache> copy() const override { return std::make_shared<KVCache>(*this); }

 private:
  std::vector<mlx::core::array> buffers_;  // empty, or {keys, values} with room for capacity positions
  int offset_ = 0;
};

// Keys and values of sliding-window attention, where a query sees itself and
// the `window` - 1 positions before it. Holds the last `window` positions: in
// order while fewer were read, after that a ring whose oldest slot is
// overwritten by each decoded token.
class RotatingKVCache : public LayerCache {
 public:
  explicit RotatingKVCache(int window);

  // Appends [B, kvHeads, L, headDim] keys and values. For one token, returns
  // the held positions in slot order (attention does not care for order);
  // for more, the positions any of them sees, oldest first, with the mask.
  KVRead update(const mlx::core::array& keys, const mlx::core::array& values);

  int window() const { return window_; }
  int offset() const override { return offset_; }
  std::vector<mlx::core::array> state() const override;
  std::shared_ptr<LayerCache> copy() const override { return std::make_shared<RotatingKVCache>(*this); }

 private:
  // The held positions, oldest first, at most the last `count`.
  std::pair<mlx::core::array, mlx::core::array> lastInOrder(int count) const;

  int window_;
  std::vector<mlx::core::array> buffers_;  // empty, or {keys, values}
  int held_ = 0;  // positions held: min(offset, window)
  int oldest_ = 0;  // slot of the oldest position once held == window
  int offset_ = 0;
};

// Appends to a KVCache or a RotatingKVCache; fails with ModelError for any
// other kind.
KVRead appendKV(LayerCache& cache, const mlx::core::array& keys, const mlx::core::array& values);

}  // namespace quen::models
