#include "engine/models/KVCache.h"

#include "engine/models/ModelError.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

namespace mx = mlx::core;

namespace quen::models {

namespace {

mx::array positionsBetween(const mx::array& buffer, int from, int to) {
  auto stop = buffer.shape();
  stop[2] = to;
  return mx::slice(buffer, {0, 0, from, 0}, stop);
}

mx::array firstPositions(const mx::array& buffer, int count) { return positionsBetween(buffer, 0, count); }

mx::array writeAt(const mx::array& buffer, const mx::array& rows, int at) {
  auto stop = buffer.shape();
  stop[2] = at + rows.shape(2);
  return mx::slice_update(buffer, rows, {0, 0, at, 0}, stop);
}

mx::array withRoom(const mx::array& buffer, int extra) {
  auto shape = buffer.shape();
  shape[2] = extra;
  return mx::concatenate({buffer, mx::zeros(shape, buffer.dtype())}, 2);
}

}  // namespace

Caches copyCaches(const Caches& caches) {
  Caches out;
  out.reserve(caches.size());
  for (const auto& c : caches) out.push_back(c->copy());
  return out;
}

void evalCaches(const Caches& caches) {
  std::vector<mx::array> arrays;
  for (const auto& c : caches)
    for (auto& a : c->state()) arrays.push_back(a);
  if (!arrays.empty()) mx::eval(arrays);
}

void settleLayer(const mx::array& h, const LayerCache* cache) {
  if (h.ndim() < 2 || h.shape(1) < settledPositions) return;
  std::vector<mx::array> arrays{h};
  if (cache)
    for (auto& a : cache->state()) arrays.push_back(a);
  mx::eval(arrays);
}

int KVCache::capacityFor(int added) const {
  const int steps = (step + added - 1) / step;
  if (buffers_.empty()) return steps * step;
  const int capacity = buffers_[0].shape(2);
  if (offset_ + added <= capacity) return capacity;
  // update() keeps the positions read (all of a full buffer) and adds steps.
  return (offset_ % step != 0 ? offset_ : capacity) + steps * step;
}

std::optional<std::pair<mx::array, mx::array>> KVCache::buffers() const {
  if (buffers_.empty()) return std::nullopt;
  return std::make_pair(buffers_[0], buffers_[1]);
}

void KVCache::wrote(mx::array keys, mx::array values, int added) {
  buffers_ = {std::move(keys), std::move(values)};
  offset_ += added;
}

std::pair<mx::array, mx::array> KVCache::update(const mx::array& keys, const mx::array& values) {
  const int prev = offset_;
  const int added = keys.shape(2);
  if (buffers_.empty() || prev + added > buffers_[0].shape(2)) {
    const int steps = (step + added - 1) / step;
    auto kShape = keys.shape();
    auto vShape = values.shape();
    kShape[2] = vShape[2] = steps * step;
    auto newKeys = mx::zeros(kShape, keys.dtype());
    auto newValues = mx::zeros(vShape, values.dtype());
    if (buffers_.empty()) {
      buffers_ = {newKeys, newValues};
    } else {
      auto oldKeys = prev % step != 0 ? firstPositions(buffers_[0], prev) : buffers_[0];
      auto oldValues = prev % step != 0 ? firstPositions(buffers_[1], prev) : buffers_[1];
      buffers_ = {mx::concatenate({oldKeys, newKeys}, 2), mx::concatenate({oldValues, newValues}, 2)};
    }
  }
  offset_ = prev + added;
  buffers_[0] = writeAt(buffers_[0], keys, prev);
  buffers_[1] = writeAt(buffers_[1], values, prev);
  if (offset_ == buffers_[0].shape(2)) return {buffers_[0], buffers_[1]};
  return {firstPositions(buffers_[0], offset_), firstPositions(buffers_[1], offset_)};
}

std::vector<mx::array> KVCache::state() const {
  if (buffers_.empty()) return {};
  return buffers_;
}

RotatingKVCache::RotatingKVCache(int window) : window_(window) {
  if (window < 1) throw ModelError("a sliding window must hold at least one position");
}

std::pair<mx::array, mx::array> RotatingKVCache::lastInOrder(int count) const {
  auto ordered = [&](const mx::array& b) {
    if (oldest_ == 0) return positionsBetween(b, held_ - count, held_);
    auto inOrder = mx::concatenate({positionsBetween(b, oldest_, window_), firstPositions(b, oldest_)}, 2);
    return positionsBetween(inOrder, held_ - count, held_);
  };
  return {ordered(buffers_[0]), ordered(buffers_[1])};
}

KVRead RotatingKVCache::update(const mx::array& keys, const mx::array& values) {
  const int added = keys.shape(2);
  if (added == 1) {
    int slot = oldest_;
    if (held_ < window_) {
      if (buffers_.empty()) {
        auto kShape = keys.shape();
        auto vShape = values.shape();
        kShape[2] = vShape[2] = std::min(KVCache::step, window_);
        buffers_ = {mx::zeros(kShape, keys.dtype()), mx::zeros(vShape, values.dtype())};
      } else if (held_ == buffers_[0].shape(2)) {
        const int extra = std::min(KVCache::step, window_ - held_);
        buffers_ = {withRoom(buffers_[0], extra), withRoom(buffers_[1], extra)};
      }
      slot = held_++;
    } else {
      oldest_ = (oldest_ + 1) % window_;
    }
    buffers_[0] = writeAt(buffers_[0], keys, slot);
    buffers_[1] = writeAt(buffers_[1], values, slot);
    ++offset_;
    if (held_ == buffers_[0].shape(2)) return {buffers_[0], buffers_[1], std::nullopt};
    return {firstPositions(buffers_[0], held_), firstPositions(buffers_[1], held_), std::nullopt};
  }

  // The first new query sees the window - 1 positions before it.
  const int kept = std::min(offset_, window_ - 1);
  mx::array allKeys = keys, allValues = values;
  if (kept > 0) {
    auto [oldKeys, oldValues] = lastInOrder(kept);
    allKeys = mx::concatenate({oldKeys, keys}, 2);
    allValues = mx::concatenate({oldValues, values}, 2);
  }
  std::optional<mx::array> mask;
  if (kept + added > window_) {
    auto rows = mx::reshape(mx::arange(offset_, offset_ + added, mx::int32), {added, 1});
    auto cols = mx::reshape(mx::arange(offset_ - kept, offset_ + added, mx::int32), {1, kept + added});
    mask = mx::logical_and(mx::greater_equal(rows, cols), mx::less(rows, mx::add(cols, mx::array(window_))));
  }
  const int total = kept + added;
  held_ = std::min(total, window_);
  oldest_ = 0;
  buffers_ = {positionsBetween(allKeys, total - held_, total), positionsBetween(allValues, total - held_, total)};
  offset_ += added;
  return {allKeys, allValues, mask};
}

KVRead appendKV(LayerCache& cache, const mx::array& keys, const mx::array& values) {
  if (auto* rotating = dynamic_cast<RotatingKVCache*>(&cache)) return rotating->update(keys, values);
  auto* full = dynamic_cast<KVCache*>(&cache);
  if (!full) throw ModelError("the cache list does not match the model's layers");
  auto [k, v] = full->update(keys, values);
  return {k, v, std::nullopt};
}

std::vector<mx::array> RotatingKVCache::state() const {
  if (buffers_.empty()) return {};
  return buffers_;
}

}  // namespace quen::models
