#include "engine/kernels/EncoderNorm.h"

#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"

#include <mlx/backend/cpu/encoder.h>
#include <mlx/fast.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quen::engine {

namespace {

// Rows a task takes: a row pass costs about a nanosecond an element.
constexpr int64_t kElementsPerTask = 32768;

void normRow(const float* x, const float* r, const float* w, const float* b, int64_t D, float eps, float* out) {
  float sum = 0;
  for (int64_t d = 0; d < D; ++d) {
    const float v = r ? x[d] + r[d] : x[d];
    out[d] = v;
    sum += v;
  }
  const float mean = sum / float(D);
  float squares = 0;
  for (int64_t d = 0; d < D; ++d) {
    const float c = out[d] - mean;
    squares += c * c;
  }
  const float inv = 1.0f / std::sqrt(squares / float(D) + eps);
  for (int64_t d = 0; d < D; ++d) out[d] = (out[d] - mean) * inv * w[d] + b[d];
}

}  // namespace

mx::array fastLayerNorm(const mx::array& x, const std::optional<mx::array>& residual, const mx::array& weight,
                        const mx::array& bias, float eps, mx::StreamOrDevice s) {
  const bool handles = fastKernelsEnabled() && mx::to_stream(s).device == mx::Device::cpu && x.ndim() >= 1 &&
                       x.size() > 0 && x.dtype() == mx::float32 && (!residual || residual->shape() == x.shape()) &&
                       (!residual || residual->dtype() == mx::float32) && weight.dtype() == mx::float32 &&
                       bias.dtype() == mx::float32 && weight.ndim() == 1 && bias.ndim() == 1 &&
                       weight.shape(0) == x.shape(-1) && bias.shape(0) == x.shape(-1);
  if (!handles) return mx::fast::layer_norm(residual ? mx::add(x, *residual, s) : x, weight, bias, eps, s);
  std::vector<mx::array> inputs{mx::contiguous(x, false, s), mx::contiguous(weight, false, s),
                                mx::contiguous(bias, false, s)};
  if (residual) inputs.push_back(mx::contiguous(*residual, false, s));
  return mx::array(x.shape(), x.dtype(), std::make_shared<EncoderNorm>(mx::to_stream(s), residual.has_value(), eps),
                   std::move(inputs));
}

void EncoderNorm::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  out.set_data(mx::allocator::malloc(out.nbytes()));
  auto& encoder = mx::cpu::get_command_encoder(stream());
  for (const mx::array& a : inputs) encoder.set_input_array(a);
  encoder.set_output_array(out);
  const int64_t D = inputs[0].shape(-1), rows = int64_t(inputs[0].size()) / D;
  encoder.dispatch([xp = inputs[0].data<float>(), wp = inputs[1].data<float>(), bp = inputs[2].data<float>(),
                    rp = residual_ ? inputs[3].data<float>() : nullptr, op = out.data<float>(), D, rows,
                    eps = eps_]() {
    const int64_t perTask = std::max<int64_t>(1, kElementsPerTask / D);
    const int tasks = int((rows + perTask - 1) / perTask);
    parallelFor(
        tasks,
        [&](int t) {
          for (int64_t r = int64_t(t) * perTask; r < std::min(rows, int64_t(t + 1) * perTask); ++r)
            normRow(xp + r * D, rp ? rp + r * D : nullptr, wp, bp, D, eps, op + r * D);
        },
        tasks);
  });
}

void EncoderNorm::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenEncoderNorm has no GPU evaluation");
}

bool EncoderNorm::is_equivalent(const mx::Primitive& other) const {
  const auto& o = static_cast<const EncoderNorm&>(other);
  return residual_ == o.residual_ && eps_ == o.eps_;
}

}  // namespace quen::engine
