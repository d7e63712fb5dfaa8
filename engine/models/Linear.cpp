#include "engine/models/Linear.h"

#include "engine/kernels/QuantizedMatmul.h"
#include "engine/kernels/RowKernels.h"
#include "engine/models/ModelError.h"

#include <mlx/ops.h>

namespace mx = mlx::core;

namespace quen::models {

namespace {

std::optional<Quantization> affineQuantization(const Weights& weights, const std::string& prefix,
                                               const ModelConfig& config) {
  auto q = config.quantizationOf(prefix, weights.has(prefix + ".scales"));
  if (!q) return std::nullopt;
  if (q->mode != "affine") throw ModelError("quantization mode \"" + q->mode + "\" of " + prefix + " is not supported");
  if (!weights.has(prefix + ".biases")) throw ModelError("the quantized layer " + prefix + " has no biases");
  return q;
}

}  // namespace

mx::array quantizedLinear(const mx::array& x, const mx::array& w, const mx::array& scales, const mx::array& biases,
                          int groupSize, int bits) {
  return engine::fastQuantizedMatmul(x, w, scales, biases, true, groupSize, bits);
}

Linear Linear::load(const Weights& weights, const std::string& prefix, const ModelConfig& config) {
  Linear layer(weights.get(prefix + ".weight"));
  if (weights.has(prefix + ".bias")) layer.bias_ = weights.get(prefix + ".bias");
  layer.quantization_ = affineQuantization(weights, prefix, config);
  if (layer.quantization_) {
    layer.scales_ = weights.get(prefix + ".scales");
    layer.biases_ = weights.get(prefix + ".biases");
  }
  return layer;
}

mx::array Linear::operator()(const mx::array& x) const {
  if (quantization_) {
    auto y = quantizedLinear(x, weight_, *scales_, *biases_, quantization_->groupSize, quantization_->bits);
    return bias_ ? mx::add(y, *bias_) : y;
  }
  if (bias_) return mx::addmm(*bias_, x, mx::transpose(weight_));
  return mx::matmul(x, mx::transpose(weight_));
}

std::vector<mx::array> Linear::applyAll(const std::vector<const Linear*>& layers, const mx::array& x,
                                        const RMSNorm* norm) {
  std::vector<engine::QuantizedWeight> weights;
  for (const Linear* l : layers) {
    if (!l->quantization_ || l->quantization_->bits != 8) break;
    weights.push_back({l->weight_, *l->scales_, *l->biases_, l->quantization_->groupSize});
  }
  std::vector<mx::array> out;
  if (weights.size() != layers.size()) {
    const mx::array in = norm ? (*norm)(x) : x;
    for (const Linear* l : layers) out.push_back((*l)(in));
    return out;
  }
  out = norm ? engine::fastNormQuantizedMatmuls(x, norm->weight(), norm->eps(), weights)
             : engine::fastQuantizedMatmuls(x, weights);
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i]->bias_) out[i] = mx::add(out[i], *layers[i]->bias_);
  return out;
}

mx::array Linear::applyGated(const Linear& gate, const Linear& up, const mx::array& x, const RMSNorm& norm) {
  auto eightBit = [](const Linear& l) { return l.quantization_ && l.quantization_->bits == 8 && !l.bias_; };
  if (!eightBit(gate) || !eightBit(up)) {
    auto both = applyAll({&gate, &up}, x, &norm);
    return engine::fastSwiglu(both[0], both[1]);
  }
  return engine::fastNormQuantizedSwiglu(x, norm.weight(), norm.eps(),
                                         {gate.weight_, *gate.scales_, *gate.biases_, gate.quantization_->groupSize},
                                         {up.weight_, *up.scales_, *up.biases_, up.quantization_->groupSize});
}

mx::array Linear::applyAdd(const mx::array& x, const mx::array& residual) const {
  if (!quantization_ || quantization_->bits != 8 || bias_) return mx::add(residual, (*this)(x));
  return engine::fastQuantizedMatmulAdd(x, {weight_, *scales_, *biases_, quantization_->groupSize}, residual);
}

void Linear::appendParameters(std::vector<mx::array>& out) const {
  out.push_back(weight_);
  for (const auto* p : {&bias_, &scales_, &biases_})
    if (*p) out.push_back(**p);
}

Embedding Embedding::load(const Weights& weights, const std::string& prefix, const ModelConfig& config) {
  Embedding layer(weights.get(prefix + ".weight"));
  layer.quantization_ = affineQuantization(weights, prefix, config);
  if (layer.quantization_) {
    layer.scales_ = weights.get(prefix + ".scales");
    layer.biases_ = weights.get(prefix + ".biases");
  }
  return layer;
}

mx::array Embedding::operator()(const mx::array& ids) const {
  if (!quantization_) return mx::take(weight_, ids, 0);
  return mx::dequantize(mx::take(weight_, ids, 0), mx::take(*scales_, ids, 0), mx::take(*biases_, ids, 0),
                        quantization_->groupSize, quantization_->bits, "affine");
}

mx::array Embedding::asLinear(const mx::array& x) const {
  if (quantization_)
    return quantizedLinear(x, weight_, *scales_, *biases_, quantization_->groupSize, quantization_->bits);
  return mx::matmul(x, mx::transpose(weight_));
}

void Embedding::appendParameters(std::vector<mx::array>& out) const {
  out.push_back(weight_);
  for (const auto* p : {&scales_, &biases_})
    if (*p) out.push_back(**p);
}

}  // namespace quen::models
