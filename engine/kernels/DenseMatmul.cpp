#include "engine/kernels/DenseMatmul.h"

#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"

#include <mlx/backend/cpu/encoder.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quen::engine {

namespace dense {

namespace {

void onePanel(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, const float* bias, bool gelu,
              float* out, int64_t ldo, int cols) {
  for (int64_t m = 0; m < rows; ++m) {
    float acc[denseColumns] = {};
    const float* row = x + m * ldx;
    for (int64_t k = 0; k < K; ++k) {
      const float a = row[k];
      const float* b = panel + k * denseColumns;
      for (int j = 0; j < denseColumns; ++j) acc[j] += a * b[j];
    }
    for (int j = 0; j < cols; ++j) {
      float y = bias ? acc[j] + bias[j] : acc[j];
      if (gelu) y = y * 0.5f * (1.0f + std::erf(y * float(M_SQRT1_2)));
      out[m * ldo + j] = y;
    }
  }
}

}  // namespace

void softmaxPortable(float* row, int64_t n, float scale) {
  float top = row[0];
  for (int64_t i = 1; i < n; ++i) top = std::max(top, row[i]);
  float sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += row[i] = std::exp((row[i] - top) * scale);
  const float inv = 1.0f / sum;
  for (int64_t i = 0; i < n; ++i) row[i] *= inv;
}

PanelKernel panelKernel() {
  const std::string isa = kernelIsa();
  return isa == "avx512" ? panelAvx512 : isa == "avx2" ? panelAvx2 : panelPortable;
}

SoftmaxRow softmaxKernel() {
  const std::string isa = kernelIsa();
  return isa == "avx512" ? softmaxAvx512 : isa == "avx2" ? softmaxAvx2 : softmaxPortable;
}

void panelPortable(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, int panels,
                   const float* bias, bool gelu, float* out, int64_t ldo, int cols) {
  for (int q = 0; q < panels && cols > q * denseColumns; ++q)
    onePanel(x, ldx, rows, panel + q * K * denseColumns, K, bias ? bias + q * denseColumns : nullptr, gelu,
             out + q * denseColumns, ldo, std::min(denseColumns, cols - q * denseColumns));
}

}  // namespace dense

namespace {

// Multiply-adds a task takes at the least: waking a worker costs some tens
// of microseconds, a task below about half a million of them would not pay.
constexpr int64_t kMultiplyAddsPerTask = 1 << 19;

bool handles(const mx::array& x, const mx::array& packed, int n, const std::optional<mx::array>& bias,
             mx::StreamOrDevice s) {
  const int panels = (n + denseColumns - 1) / denseColumns;
  return fastKernelsEnabled() && mx::to_stream(s).device == mx::Device::cpu && x.dtype() == mx::float32 &&
         x.ndim() >= 1 && x.size() > 0 && packed.dtype() == mx::float32 && packed.ndim() == 3 &&
         packed.shape(0) == panels && packed.shape(1) == x.shape(-1) && packed.shape(2) == denseColumns &&
         (!bias || (bias->dtype() == mx::float32 && bias->ndim() == 1 && bias->shape(0) == n));
}

mx::array gelu(const mx::array& y, mx::StreamOrDevice s) {
  return mx::multiply(mx::multiply(y, mx::array(0.5f), s),
                      mx::add(mx::array(1.0f), mx::erf(mx::multiply(y, mx::array(float(M_SQRT1_2)), s), s), s), s);
}

}  // namespace

mx::array packDenseWeight(const mx::array& w) {
  if (w.ndim() != 2) throw std::invalid_argument("packDenseWeight takes a matrix");
  const int n = w.shape(0), k = w.shape(1);
  const int panels = (n + denseColumns - 1) / denseColumns;
  mx::array padded = mx::astype(w, mx::float32);
  if (panels * denseColumns != n) padded = mx::pad(padded, {{0, panels * denseColumns - n}, {0, 0}});
  mx::array packed = mx::contiguous(mx::transpose(mx::reshape(padded, {panels, denseColumns, k}), {0, 2, 1}));
  mx::eval(packed);
  return packed;
}

mx::array unpackDenseWeight(const mx::array& packed, int n) {
  const int panels = packed.shape(0), k = packed.shape(1);
  const mx::array w = mx::reshape(mx::transpose(packed, {0, 2, 1}), {panels * denseColumns, k});
  return mx::slice(w, {0, 0}, {n, k});
}

mx::array fastDenseLinear(const mx::array& x, const mx::array& packed, int n, const std::optional<mx::array>& bias,
                          bool withGelu, mx::StreamOrDevice s) {
  if (!handles(x, packed, n, bias, s)) {
    const mx::array w = mx::astype(unpackDenseWeight(packed, n), x.dtype(), s);
    mx::array y = bias ? mx::addmm(mx::astype(*bias, x.dtype(), s), x, mx::transpose(w), 1.0f, 1.0f, s)
                       : mx::matmul(x, mx::transpose(w), s);
    return withGelu ? gelu(y, s) : y;
  }
  mx::Shape shape = x.shape();
  shape.back() = n;
  // The kernels read x's rows whole (contiguous leaves a contiguous x as it is).
  std::vector<mx::array> inputs{mx::contiguous(x, false, s), packed};
  if (bias) inputs.push_back(*bias);
  return mx::array(shape, mx::float32,
                   std::make_shared<DenseLinear>(mx::to_stream(s), n, bias.has_value(), withGelu, dense::panelKernel()),
                   std::move(inputs));
}

void DenseLinear::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  const mx::array& x = inputs[0];
  const mx::array& packed = inputs[1];
  out.set_data(mx::allocator::malloc(out.nbytes()));
  auto& encoder = mx::cpu::get_command_encoder(stream());
  encoder.set_input_array(x);
  encoder.set_input_array(packed);
  if (bias_) encoder.set_input_array(inputs[2]);
  encoder.set_output_array(out);
  const int64_t K = x.shape(-1), M = int64_t(x.size()) / K, N = n_;
  const int panels = int(packed.shape(0));
  encoder.dispatch([xp = x.data<float>(), pp = packed.data<float>(), bp = bias_ ? inputs[2].data<float>() : nullptr,
                    op = out.data<float>(), K, M, N, panels, gelu = gelu_, kernel = kernel_]() {
    // Tasks of two whole panels, each over a share of the rows: the panels
    // (32 columns by K) stay in cache while the rows pass them.
    const int64_t work = M * N * K;
    const int wanted = int(std::clamp<int64_t>(work / kMultiplyAddsPerTask, 1, kernelThreadCount()));
    const int pairs = (panels + 1) / 2;
    const int rowShares = std::max(1, std::min(int((M + 11) / 12), (wanted + pairs - 1) / pairs));
    const int64_t rowsPerShare = ((M + rowShares - 1) / rowShares + 11) / 12 * 12;
    parallelFor(
        pairs * rowShares,
        [&](int t) {
          const int p = 2 * (t / rowShares), share = t % rowShares;
          const int64_t m0 = share * rowsPerShare, m1 = std::min(M, m0 + rowsPerShare);
          if (m0 >= m1) return;
          const int count = std::min(2, panels - p);
          const int cols = int(std::min<int64_t>(int64_t(count) * denseColumns, N - int64_t(p) * denseColumns));
          kernel(xp + m0 * K, K, m1 - m0, pp + int64_t(p) * K * denseColumns, K, count,
                 bp ? bp + int64_t(p) * denseColumns : nullptr, gelu, op + m0 * N + int64_t(p) * denseColumns, N,
                 cols);
        },
        wanted);
  });
}

void DenseLinear::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenDenseLinear has no GPU evaluation");
}

bool DenseLinear::is_equivalent(const mx::Primitive& other) const {
  const auto& o = static_cast<const DenseLinear&>(other);
  return n_ == o.n_ && bias_ == o.bias_ && gelu_ == o.gelu_ && kernel_ == o.kernel_;
}

std::vector<mx::Shape> DenseLinear::output_shapes(const std::vector<mx::array>& inputs) {
  mx::Shape shape = inputs[0].shape();
  shape.back() = n_;
  return {shape};
}

}  // namespace quen::engine
