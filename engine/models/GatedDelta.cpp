#include "engine/models/GatedDelta.h"

#include <mlx/compile.h>
#include <mlx/ops.h>

namespace mx = mlx::core;

namespace quen::models {

namespace {

// One step on q, k [B, H, Dk], v [B, H, Dv], g, beta [B, H] and the state.
std::vector<mx::array> step(const std::vector<mx::array>& in) {
  const auto &q = in[0], &k = in[1], &v = in[2], &g = in[3], &beta = in[4];
  auto state = mx::multiply(in[5], mx::expand_dims(g, {-1, -2}));
  auto keys = mx::expand_dims(k, -2);
  auto remembered = mx::sum(mx::multiply(state, keys), -1);
  auto delta = mx::multiply(mx::subtract(v, remembered), mx::expand_dims(beta, -1));
  state = mx::add(state, mx::multiply(keys, mx::expand_dims(delta, -1)));
  auto y = mx::sum(mx::multiply(state, mx::expand_dims(q, -2)), -1);
  return {mx::astype(y, q.dtype()), state};
}

}  // namespace

std::pair<mx::array, mx::array> gatedDelta(const mx::array& q, const mx::array& k, const mx::array& v,
                                           const mx::array& g, const mx::array& beta, mx::array state) {
  static const auto compiled = mx::compile(step, true);
  const int T = q.shape(1), Hk = q.shape(2), Hv = v.shape(2);
  auto queries = q, keys = k;
  if (Hv > Hk) {
    queries = mx::repeat(q, Hv / Hk, 2);
    keys = mx::repeat(k, Hv / Hk, 2);
  }
  auto at = [](const mx::array& a, int t) {
    auto start = mx::Shape(a.ndim(), 0);
    auto stop = a.shape();
    start[1] = t;
    stop[1] = t + 1;
    return mx::squeeze(mx::slice(a, start, stop), 1);
  };
  std::vector<mx::array> ys;
  ys.reserve(T);
  for (int t = 0; t < T; ++t) {
    auto out = compiled({at(queries, t), at(keys, t), at(v, t), at(g, t), at(beta, t), state});
    ys.push_back(out[0]);
    state = out[1];
  }
  return {mx::stack(ys, 1), state};
}

}  // namespace quen::models
