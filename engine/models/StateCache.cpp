#include "engine/models/StateCache.h"

#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"

#include <mlx/backend/cpu/encoder.h>
#include <mlx/ops.h>
#include <mlx/primitives.h>

#include <algorithm>
#include <stdexcept>

namespace mx = mlx::core;

namespace quen::models {

namespace {

// out[b, t, c] = sum over j of window[b, t + j, c] * weight[j, c] on
// contiguous float32 arrays. MLX's grouped convolution on the CPU costs
// about as much per channel as a dense one; this is one pass over the window.
class DepthwiseConv : public mx::UnaryPrimitive {
 public:
  explicit DepthwiseConv(mx::Stream stream) : mx::UnaryPrimitive(stream) {}

  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override {
    const auto &window = inputs[0], &weight = inputs[1];
    out.set_data(mx::allocator::malloc(out.nbytes()));
    auto& encoder = mx::cpu::get_command_encoder(stream());
    encoder.set_input_array(window);
    encoder.set_input_array(weight);
    encoder.set_output_array(out);
    encoder.dispatch([xp = window.data<float>(), wp = weight.data<float>(), op = out.data<float>(),
                      B = out.shape(0), L = out.shape(1), C = out.shape(2), K = weight.shape(0)]() {
      const int64_t rows = int64_t(B) * L;
      constexpr int64_t rowsPerTask = 32;
      const int tasks = int((rows + rowsPerTask - 1) / rowsPerTask);
      engine::parallelFor(tasks, [&](int task) {
        for (int64_t r = task * rowsPerTask; r < std::min(rows, (task + 1) * rowsPerTask); ++r) {
          const int64_t b = r / L, t = r % L;
          float* o = op + r * C;
          std::fill(o, o + C, 0.0f);
          for (int j = 0; j < K; ++j) {
            const float* x = xp + (b * (L + K - 1) + t + j) * C;
            const float* w = wp + int64_t(j) * C;
            for (int c = 0; c < C; ++c) o[c] += x[c] * w[c];
          }
        }
      }, tasks);
    });
  }
  void eval_gpu(const std::vector<mx::array>&, mx::array&) override {
    throw std::runtime_error("DepthwiseConv has no GPU evaluation");
  }
  const char* name() const override { return "QuenDepthwiseConv"; }
  bool is_equivalent(const mx::Primitive&) const override { return true; }
};

mx::array depthwiseConv(const mx::array& window, const mx::array& weight) {
  const int B = window.shape(0), C = window.shape(2), K = weight.shape(1);
  const int L = window.shape(1) - K + 1;
  if (!engine::fastKernelsEnabled()) return mx::conv1d(window, weight, 1, 0, 1, C);
  auto dense = [](const mx::array& a) { return mx::contiguous(mx::astype(a, mx::float32)); };
  auto out = mx::array({B, L, C}, mx::float32, std::make_shared<DepthwiseConv>(mx::default_stream(mx::Device::cpu)),
                       {dense(window), dense(mx::transpose(mx::reshape(weight, {C, K})))});
  return mx::astype(out, mx::promote_types(window.dtype(), weight.dtype()));
}

}  // namespace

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
  auto out = depthwiseConv(window, weight);
  return bias ? mx::add(out, *bias) : out;
}

}  // namespace quen::models
