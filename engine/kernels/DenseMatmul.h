#pragma once
// The float32 matrix product of a dense linear layer, x @ W.T + bias, with
// GELU (the erf form) after it when asked, as an MLX primitive with its own
// multi-threaded, vectorised CPU evaluation. MLX's CPU build hands every
// float32 product to the BLAS bundled with its wheel, which is the plain
// reference BLAS: the sentence encoder spent nine tenths of its time there.
//
// The weight is laid out once, at load, for the kernels (packDenseWeight);
// the products then read it in panels of 16 output columns. Accumulation is
// in float32, in another order than a BLAS's, so results agree with
// mx::matmul to float rounding. What the primitive does not handle — other
// types, a non-CPU stream, inputs with offsets — goes to MLX's ops on the
// weight unpacked, as everything does while fastKernelsEnabled() is off
// (QuantizedMatmul.h).
//
// Builds graph nodes only; any thread that may build MLX graphs may call it.

#include <mlx/mlx.h>
#include <mlx/primitives.h>

#include <optional>

namespace quen::engine {

namespace mx = mlx::core;

// Output columns per panel of a packed weight.
constexpr int denseColumns = 16;

// W [N, K] float32 as the kernels read it: [ceil(N / 16), K, 16], the
// columns past N zero. Evaluated here; meant for load time.
mx::array packDenseWeight(const mx::array& w);
// The [N, K] weight back from its packed form (a graph, not evaluated).
mx::array unpackDenseWeight(const mx::array& packed, int n);

// x [..., K] float32 against a packed weight of N outputs: x @ W.T (+ bias
// [N]), then gelu(y) = y / 2 * (1 + erf(y / sqrt(2))) when `gelu`.
mx::array fastDenseLinear(const mx::array& x, const mx::array& packed, int n, const std::optional<mx::array>& bias,
                          bool gelu, mx::StreamOrDevice s = {});

namespace dense {
// `panels` (1 or 2) adjacent panels' columns for `rows` rows of x (`ldx`
// apart): out (`ldo` apart) gets `cols` <= 16 * panels columns, bias (16
// values a panel, or null) added, then GELU.
using PanelKernel = void (*)(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, int panels,
                             const float* bias, bool gelu, float* out, int64_t ldo, int cols);
void panelPortable(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, int panels,
                   const float* bias, bool gelu, float* out, int64_t ldo, int cols);
void panelAvx2(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, int panels,
               const float* bias, bool gelu, float* out, int64_t ldo, int cols);
void panelAvx512(const float* x, int64_t ldx, int64_t rows, const float* panel, int64_t K, int panels,
                 const float* bias, bool gelu, float* out, int64_t ldo, int cols);
// softmax(scale * row) in place, over n values.
using SoftmaxRow = void (*)(float* row, int64_t n, float scale);
void softmaxPortable(float* row, int64_t n, float scale);
void softmaxAvx2(float* row, int64_t n, float scale);
void softmaxAvx512(float* row, int64_t n, float scale);
// The kernels of the path kernelIsa() names.
PanelKernel panelKernel();
SoftmaxRow softmaxKernel();
}  // namespace dense

class DenseLinear : public mx::UnaryPrimitive {
 public:
  DenseLinear(mx::Stream stream, int n, bool bias, bool gelu, dense::PanelKernel kernel)
      : mx::UnaryPrimitive(stream), n_(n), bias_(bias), gelu_(gelu), kernel_(kernel) {}
  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenDenseLinear"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override;

 private:
  int n_;
  bool bias_;
  bool gelu_;
  dense::PanelKernel kernel_;
};

}  // namespace quen::engine
