#include "engine/kernels/EncoderAttention.h"

#include "engine/kernels/Attention.h"
#include "engine/kernels/DenseMatmul.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"

#include <mlx/backend/cpu/encoder.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quen::engine {

namespace {

// One head of one sequence: rows of q, k, v `hd` apart, its D columns at
// `column`; out likewise.
void attendHead(const float* q, const float* k, const float* v, float* out, int64_t L, int64_t D, int64_t hd,
                float scale, dense::PanelKernel panel, dense::SoftmaxRow softmax) {
  const int64_t keyPanels = (L + denseColumns - 1) / denseColumns;
  // The keys as a packed weight of L outputs over D, the values as one of D
  // outputs over L.
  std::vector<float> keys(size_t(keyPanels * D * denseColumns), 0.0f);
  for (int64_t l = 0; l < L; ++l)
    for (int64_t d = 0; d < D; ++d)
      keys[size_t(((l / denseColumns) * D + d) * denseColumns + l % denseColumns)] = k[l * hd + d];
  const int64_t valuePanels = D / denseColumns;
  std::vector<float> values(size_t(valuePanels * L * denseColumns));
  for (int64_t p = 0; p < valuePanels; ++p)
    for (int64_t l = 0; l < L; ++l)
      std::copy_n(v + l * hd + p * denseColumns, denseColumns, &values[size_t((p * L + l) * denseColumns)]);
  std::vector<float> scores(size_t(L * L));
  for (int64_t p = 0; p < keyPanels; p += 2) {
    const int count = int(std::min<int64_t>(2, keyPanels - p));
    const int cols = int(std::min<int64_t>(count * denseColumns, L - p * denseColumns));
    panel(q, hd, L, &keys[size_t(p * D * denseColumns)], D, count, nullptr, false, &scores[size_t(p * denseColumns)], L,
          cols);
  }
  for (int64_t l = 0; l < L; ++l) softmax(&scores[size_t(l * L)], L, scale);
  for (int64_t p = 0; p < valuePanels; p += 2) {
    const int count = int(std::min<int64_t>(2, valuePanels - p));
    panel(scores.data(), L, L, &values[size_t(p * L * denseColumns)], L, count, nullptr, false,
          out + p * denseColumns, hd, count * denseColumns);
  }
}

}  // namespace

mx::array fastEncoderAttention(const mx::array& q, const mx::array& k, const mx::array& v, int heads, float scale,
                               mx::StreamOrDevice s) {
  const bool handles = fastKernelsEnabled() && mx::to_stream(s).device == mx::Device::cpu && q.ndim() == 3 &&
                       q.dtype() == mx::float32 && k.dtype() == q.dtype() && v.dtype() == q.dtype() &&
                       k.shape() == q.shape() && v.shape() == q.shape() && heads > 0 && q.shape(2) % heads == 0 &&
                       (q.shape(2) / heads) % denseColumns == 0 && q.shape(1) > 0;
  if (!handles) {
    const int B = q.shape(0), L = q.shape(1), D = q.shape(2) / heads;
    auto split = [&](const mx::array& t) { return mx::transpose(mx::reshape(t, {B, L, heads, D}, s), {0, 2, 1, 3}, s); };
    return fastAttentionMerged(split(q), split(k), split(v), scale, false, s);
  }
  return mx::array(q.shape(), q.dtype(), std::make_shared<EncoderAttention>(mx::to_stream(s), heads, scale),
                   {mx::contiguous(q, false, s), mx::contiguous(k, false, s), mx::contiguous(v, false, s)});
}

void EncoderAttention::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  const mx::array &q = inputs[0], &k = inputs[1], &v = inputs[2];
  out.set_data(mx::allocator::malloc(out.nbytes()));
  auto& encoder = mx::cpu::get_command_encoder(stream());
  for (const mx::array& a : inputs) encoder.set_input_array(a);
  encoder.set_output_array(out);
  const int64_t B = q.shape(0), L = q.shape(1), HD = q.shape(2), H = heads_, D = HD / H;
  encoder.dispatch([qp = q.data<float>(), kp = k.data<float>(), vp = v.data<float>(), op = out.data<float>(), B, L, HD,
                    H, D, scale = scale_, panel = dense::panelKernel(), softmax = dense::softmaxKernel()]() {
    // A head's work is 2 L^2 D multiply-adds; small sequences stay on few threads.
    const int64_t work = B * H * 2 * L * L * D;
    const int wanted = int(std::clamp<int64_t>(work / (1 << 19), 1, kernelThreadCount()));
    parallelFor(
        int(B * H),
        [&](int t) {
          const int64_t b = t / H, h = t % H, at = b * L * HD + h * D;
          attendHead(qp + at, kp + at, vp + at, op + at, L, D, HD, scale, panel, softmax);
        },
        wanted);
  });
}

void EncoderAttention::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenEncoderAttention has no GPU evaluation");
}

bool EncoderAttention::is_equivalent(const mx::Primitive& other) const {
  const auto& o = static_cast<const EncoderAttention&>(other);
  return heads_ == o.heads_ && scale_ == o.scale_;
}

}  // namespace quen::engine
