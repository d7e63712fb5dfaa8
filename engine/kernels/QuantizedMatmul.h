#pragma once
// The 8-bit affine quantized matrix product as an MLX primitive with its own
// multi-threaded, vectorised CPU evaluation: the linear layers' hot path for
// both decoding (one row of x) and prefill (many rows).
//
// fastQuantizedMatmul takes the arguments of mx::quantized_matmul in affine
// mode and returns the same values, accumulated in float32 and rounded once
// to the output type. (MLX's CPU kernel sums bfloat16 inputs in bfloat16,
// which moves a small model's logits by several units; on SmolLM2 these
// kernels land within 0.7 of a float32-accumulating reference, MLX's own
// kernel within 7.) A decoding row whose output is a 16-bit float is read as
// 16-bit integers per weight group, so the products are integer ones; its
// rounding stays about a hundred times below the output's. What it does not
// handle itself — other bit widths, transpose = false, batched weights, a
// non-CPU stream — it hands to mx::quantized_matmul, and so it does
// everything while the kernels are switched off.
//
// Builds graph nodes only; any thread that may build MLX graphs may call it.

#include <mlx/mlx.h>
#include <mlx/primitives.h>

#include <string>

namespace quen::engine {

namespace mx = mlx::core;

namespace qmm {
struct KernelSet;
}

// On unless QUENBROOK_FAST_KERNELS=0 or turned off here. Tests that compare
// the models with mlx-lm running MLX's own CPU kernels turn them off.
bool fastKernelsEnabled();
void setFastKernelsEnabled(bool on);

// Sets the switch for its lifetime, then puts back what was there.
class FastKernelsScope {
 public:
  explicit FastKernelsScope(bool on) : was_(fastKernelsEnabled()) { setFastKernelsEnabled(on); }
  ~FastKernelsScope() { setFastKernelsEnabled(was_); }
  FastKernelsScope(const FastKernelsScope&) = delete;
  FastKernelsScope& operator=(const FastKernelsScope&) = delete;

 private:
  bool was_;
};

mx::array fastQuantizedMatmul(const mx::array& x, const mx::array& w, const mx::array& scales,
                              const mx::array& biases, bool transpose = true, int groupSize = 64, int bits = 8,
                              mx::StreamOrDevice s = {});

// Whether fastQuantizedMatmul evaluates these arguments itself.
bool fastQuantizedMatmulHandles(const mx::array& x, const mx::array& w, const mx::array& scales,
                                const mx::array& biases, bool transpose, int groupSize, int bits,
                                mx::StreamOrDevice s = {});

// One 8-bit weight matrix (transposed, as a linear layer holds it).
struct QuantizedWeight {
  mx::array w, scales, biases;
  int groupSize = 64;
};

// x times each of the weights, as fastQuantizedMatmul gives each of them,
// bit for bit; in one primitive when the kernels handle them all with the
// same scale type, so a decoding step spreads the rows of all of them over
// the threads at once (a layer's query, key and value projections, or the
// MLP's gate and up projections).
std::vector<mx::array> fastQuantizedMatmuls(const mx::array& x, const std::vector<QuantizedWeight>& weights,
                                            mx::StreamOrDevice s = {});

// fastQuantizedMatmuls(fastRmsNorm(x, normWeight, eps), weights), bit for
// bit, with the normalisation inside the products' primitive: a layer's
// norm and the projections that read it are one step.
std::vector<mx::array> fastNormQuantizedMatmuls(const mx::array& x, const mx::array& normWeight, float eps,
                                                const std::vector<QuantizedWeight>& weights,
                                                mx::StreamOrDevice s = {});

// mx::add(residual, fastQuantizedMatmul(x, weight...)), bit for bit, with the
// addition inside the product's primitive (an output projection and the
// residual stream it adds to).
mx::array fastQuantizedMatmulAdd(const mx::array& x, const QuantizedWeight& weight, const mx::array& residual,
                                 mx::StreamOrDevice s = {});

// fastSwiglu(gate, up) of fastNormQuantizedMatmuls(x, normWeight, eps,
// {gate, up}), bit for bit; for a decoding row in float32 or bfloat16, in the
// products' primitive, each of its tasks finishing the rows it computed.
mx::array fastNormQuantizedSwiglu(const mx::array& x, const mx::array& normWeight, float eps,
                                  const QuantizedWeight& gate, const QuantizedWeight& up, mx::StreamOrDevice s = {});

// What a product primitive does besides its products.
struct QuantizedMatmulFusion {
  bool norm = false;  // x is RMS-normalised first; its weight is input 1
  float eps = 0;
  bool residual = false;  // the last input is added to the only output
  bool swiglu = false;  // two products of one width give one output, swiglu(first, second)
  bool operator==(const QuantizedMatmulFusion&) const = default;
};

// Inputs x, the norm's weight if any, then w, scales and biases of each
// product, then the residual if any; one output each product.
class QuantizedMatmul8 : public mx::Primitive {
 public:
  QuantizedMatmul8(mx::Stream stream, int groupSize, const qmm::KernelSet& kernels,
                   QuantizedMatmulFusion fusion = {})
      : mx::Primitive(stream), groupSize_(groupSize), kernels_(&kernels), fusion_(fusion) {}

  void eval_cpu(const std::vector<mx::array>& inputs, std::vector<mx::array>& outputs) override;
  void eval_gpu(const std::vector<mx::array>& inputs, std::vector<mx::array>& outputs) override;
  const char* name() const override { return "QuenQuantizedMatmul8"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override;

 private:
  int firstProduct() const { return fusion_.norm ? 2 : 1; }

  int groupSize_;
  const qmm::KernelSet* kernels_;
  QuantizedMatmulFusion fusion_;
};

namespace detail {
// The same product with a chosen kernel set ("portable", "avx2", "avx512"),
// so tests can check every path the CPU can run.
mx::array quantizedMatmulWith(const std::string& isa, const mx::array& x, const mx::array& w,
                              const mx::array& scales, const mx::array& biases, int groupSize,
                              mx::StreamOrDevice s = {});
}  // namespace detail

}  // namespace quen::engine
