#include "engine/models/StateCache.h"

#include <mlx/ops.h>

namespace mx = mlx::core;

namespace quen::models {

std::vector<mx::array> StateCache::state() const {
  std::vector<mx::array> out;
  for (const auto& s : slots_)
    if (s) out.push_back(*s);
  return out;
}

mx::array causalConv(const mx::array& x, const mx::array& weight, const std::optional<mx::array>& bias,
                     StateCache& cache, int slot) {
  const int B = x.shape(0), L = x.shape(1), C = x.shape(2);
  const int keep = weight.shape(1) - 1;
  const auto& held = cache.slot(slot);
  auto window = mx::concatenate({held ? *held : mx::zeros({B, keep, C}, x.dtype()), x}, 1);
  cache.set(slot, mx::contiguous(mx::slice(window, {0, L, 0}, {B, L + keep, C})));
  auto out = mx::conv1d(window, weight, 1, 0, 1, C);
  return bias ? mx::add(out, *bias) : out;
}

}  // namespace quen::models
