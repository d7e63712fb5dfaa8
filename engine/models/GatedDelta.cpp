#include "engine/models/GatedDelta.h"

#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"

#include <mlx/backend/cpu/encoder.h>
#include <mlx/compile.h>
#include <mlx/ops.h>
#include <mlx/primitives.h>

#include <stdexcept>
#include <vector>

namespace mx = mlx::core;

namespace quen::models {

namespace {

// One step on q, k [B, H, Dk], v [B, H, Dv], g, beta [B, H] and the state,
// in MLX ops: mlx-lm's own order of operations.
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

std::pair<mx::array, mx::array> stepwise(const mx::array& q, const mx::array& k, const mx::array& v,
                                         const mx::array& g, const mx::array& beta, mx::array state) {
  static const auto compiled = mx::compile(step, true);
  auto at = [](const mx::array& a, int t) {
    auto start = mx::Shape(a.ndim(), 0);
    auto stop = a.shape();
    start[1] = t;
    stop[1] = t + 1;
    return mx::squeeze(mx::slice(a, start, stop), 1);
  };
  const int T = q.shape(1);
  std::vector<mx::array> ys;
  ys.reserve(T);
  for (int t = 0; t < T; ++t) {
    auto out = compiled({at(q, t), at(k, t), at(v, t), at(g, t), at(beta, t), state});
    ys.push_back(out[0]);
    state = out[1];
  }
  return {mx::stack(ys, 1), state};
}

float dot(const float* a, const float* b, int n) {
  // Eight running sums, which the compiler keeps in one vector register.
  float acc[8] = {};
  int i = 0;
  for (; i + 8 <= n; i += 8)
    for (int j = 0; j < 8; ++j) acc[j] += a[i + j] * b[i + j];
  float sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// The whole recurrence as one primitive on contiguous float32 inputs: each
// row of the state (one value feature of one head) evolves on its own, so
// the rows are spread over the kernel threads and each runs through all T
// steps in registers and cache.
class GatedDeltaScan : public mx::Primitive {
 public:
  explicit GatedDeltaScan(mx::Stream stream) : mx::Primitive(stream) {}

  void eval_cpu(const std::vector<mx::array>& inputs, std::vector<mx::array>& outputs) override {
    const auto &q = inputs[0], &k = inputs[1], &v = inputs[2], &g = inputs[3], &beta = inputs[4],
               &state = inputs[5];
    auto& y = outputs[0];
    auto& next = outputs[1];
    y.set_data(mx::allocator::malloc(y.nbytes()));
    next.set_data(mx::allocator::malloc(next.nbytes()));
    auto& encoder = mx::cpu::get_command_encoder(stream());
    for (const auto& in : inputs) encoder.set_input_array(in);
    encoder.set_output_array(y);
    encoder.set_output_array(next);
    encoder.dispatch([qp = q.data<float>(), kp = k.data<float>(), vp = v.data<float>(), gp = g.data<float>(),
                      bp = beta.data<float>(), sp = state.data<float>(), yp = y.data<float>(),
                      np = next.data<float>(), B = q.shape(0), T = q.shape(1), Hk = q.shape(2), Dk = q.shape(3),
                      Hv = v.shape(2), Dv = v.shape(3)]() {
      constexpr int rowsPerTask = 16;
      const int rows = B * Hv * Dv;
      const int tasks = (rows + rowsPerTask - 1) / rowsPerTask;
      engine::parallelFor(tasks, [&](int task) {
        std::vector<float> s(Dk);
        for (int row = task * rowsPerTask; row < std::min(rows, (task + 1) * rowsPerTask); ++row) {
          const int b = row / (Hv * Dv), hv = row / Dv % Hv, dv = row % Dv;
          const int hk = hv / (Hv / Hk);
          std::copy(sp + int64_t(row) * Dk, sp + int64_t(row + 1) * Dk, s.begin());
          for (int t = 0; t < T; ++t) {
            const int64_t gate = (int64_t(b) * T + t) * Hv + hv;
            const float* kt = kp + ((int64_t(b) * T + t) * Hk + hk) * Dk;
            const float* qt = qp + ((int64_t(b) * T + t) * Hk + hk) * Dk;
            const float decay = gp[gate];
            for (int i = 0; i < Dk; ++i) s[i] *= decay;
            const float delta = (vp[gate * Dv + dv] - dot(s.data(), kt, Dk)) * bp[gate];
            for (int i = 0; i < Dk; ++i) s[i] += kt[i] * delta;
            yp[gate * Dv + dv] = dot(s.data(), qt, Dk);
          }
          std::copy(s.begin(), s.end(), np + int64_t(row) * Dk);
        }
      }, tasks);
    });
  }

  void eval_gpu(const std::vector<mx::array>&, std::vector<mx::array>&) override {
    throw std::runtime_error("GatedDeltaScan has no GPU evaluation");
  }
  const char* name() const override { return "QuenGatedDeltaScan"; }
  bool is_equivalent(const mx::Primitive&) const override { return true; }
};

}  // namespace

std::pair<mx::array, mx::array> gatedDelta(const mx::array& q, const mx::array& k, const mx::array& v,
                                           const mx::array& g, const mx::array& beta, mx::array state) {
  const int Hk = q.shape(2), Hv = v.shape(2);
  if (!engine::fastKernelsEnabled()) {
    auto queries = Hv > Hk ? mx::repeat(q, Hv / Hk, 2) : q;
    auto keys = Hv > Hk ? mx::repeat(k, Hv / Hk, 2) : k;
    return stepwise(queries, keys, v, g, beta, state);
  }
  auto dense = [](const mx::array& a) { return mx::contiguous(mx::astype(a, mx::float32)); };
  auto out = mx::array::make_arrays({v.shape(), state.shape()}, {mx::float32, mx::float32},
                                    std::make_shared<GatedDeltaScan>(mx::default_stream(mx::Device::cpu)),
                                    {dense(q), dense(k), dense(v), dense(g), dense(beta), dense(state)});
  return {mx::astype(out[0], q.dtype()), out[1]};
}

}  // namespace quen::models
