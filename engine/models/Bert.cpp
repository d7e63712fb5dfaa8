#include "engine/models/Bert.h"

#include "engine/kernels/DenseMatmul.h"
#include "engine/kernels/EncoderAttention.h"
#include "engine/kernels/EncoderNorm.h"
#include "engine/models/Config.h"
#include "engine/models/ModelError.h"

#include <mlx/fast.h>
#include <mlx/ops.h>

#include <cmath>

namespace mx = mlx::core;

namespace quen::models {
namespace {

// Drops the "bert." prefix some checkpoints put before every name.
Weights withoutPrefix(const Weights& weights) {
  std::unordered_map<std::string, mx::array> out;
  for (const auto& [name, value] : weights.all())
    out.insert_or_assign(name.rfind("bert.", 0) == 0 ? name.substr(5) : name, value);
  return Weights(std::move(out));
}

mx::array gelu(const mx::array& x) {
  return x * mx::array(0.5f) * (mx::array(1.0f) + mx::erf(x * mx::array(float(M_SQRT1_2))));
}

}  // namespace

BertEncoder::Dense BertEncoder::Dense::load(const Weights& weights, const std::string& prefix,
                                            const ModelConfig& config) {
  Dense d;
  const mx::array w = weights.get(prefix + ".weight");
  d.outputs = w.shape(0);
  if (weights.has(prefix + ".scales") || !mx::issubdtype(w.dtype(), mx::floating)) {
    d.linear = Linear::load(weights, prefix, config);
    return d;
  }
  d.packed = engine::packDenseWeight(w);
  if (weights.has(prefix + ".bias")) d.bias = mx::astype(weights.get(prefix + ".bias"), mx::float32);
  return d;
}

mx::array BertEncoder::Dense::operator()(const mx::array& x, bool withGelu) const {
  if (linear) return withGelu ? gelu((*linear)(x)) : (*linear)(x);
  return engine::fastDenseLinear(x, *packed, outputs, bias, withGelu);
}

BertEncoder BertEncoder::load(const std::filesystem::path& folder) {
  const ModelConfig config = readConfig(folder);
  if (config.modelType != "bert")
    throw ModelError("not a BERT encoder: model_type \"" + config.modelType + "\"");
  const std::string act = config.json.value("hidden_act", std::string("gelu"));
  if (act != "gelu") throw ModelError("unsupported hidden_act \"" + act + "\"");
  const int hidden = config.intValue("hidden_size", widthBounds);
  const int heads = config.intValue("num_attention_heads", headBounds);
  if (hidden % heads != 0) throw ModelError("hidden_size is not a multiple of num_attention_heads");
  const int count = config.intValue("num_hidden_layers", layerBounds);
  const int maxPositions = config.intValue("max_position_embeddings", 512, positionBounds);
  const float eps = float(config.number("layer_norm_eps", 1e-12, epsBounds));
  const Weights weights = withoutPrefix(loadWeights(folder));
  auto norm = [&](const std::string& prefix) { return Norm{weights.get(prefix + ".weight"), weights.get(prefix + ".bias")}; };
  auto linear = [&](const std::string& prefix) { return Dense::load(weights, prefix, config); };
  std::vector<Layer> layers;
  for (int i = 0; i < count; ++i) {
    const std::string p = "encoder.layer." + std::to_string(i) + ".";
    layers.push_back(Layer{linear(p + "attention.self.query"), linear(p + "attention.self.key"),
                           linear(p + "attention.self.value"), linear(p + "attention.output.dense"),
                           norm(p + "attention.output.LayerNorm"), linear(p + "intermediate.dense"),
                           linear(p + "output.dense"), norm(p + "output.LayerNorm")});
  }
  return BertEncoder(Embedding::load(weights, "embeddings.word_embeddings", config),
                     weights.get("embeddings.position_embeddings.weight"),
                     weights.get("embeddings.token_type_embeddings.weight"), norm("embeddings.LayerNorm"),
                     std::move(layers), hidden, heads, maxPositions, eps);
}

BertEncoder::BertEncoder(Embedding words, mx::array positions, mx::array segments, Norm embeddingNorm,
                         std::vector<Layer> layers, int hidden, int heads, int maxPositions, float eps)
    : words_(std::move(words)),
      positions_(std::move(positions)),
      segments_(std::move(segments)),
      embeddingNorm_(std::move(embeddingNorm)),
      layers_(std::move(layers)),
      hidden_(hidden),
      heads_(heads),
      maxPositions_(maxPositions),
      eps_(eps) {}

mx::array BertEncoder::norm(const mx::array& x, const Norm& n, const std::optional<mx::array>& residual) const {
  return engine::fastLayerNorm(x, residual, n.weight, n.bias, eps_);
}

mx::array BertEncoder::encode(const std::vector<int32_t>& ids) const {
  const int length = int(ids.size());
  if (length == 0 || length > maxPositions_)
    throw ModelError("a BERT sequence holds 1 to " + std::to_string(maxPositions_) + " tokens, not " +
                     std::to_string(length));
  const mx::array tokens(ids.data(), {1, length}, mx::int32);
  const mx::array positions = mx::arange(0, length, mx::int32);
  mx::array x = words_(tokens) + mx::take(positions_, positions, 0) +
                mx::take(segments_, mx::zeros({length}, mx::int32), 0);
  x = norm(x, embeddingNorm_);
  const int headDim = hidden_ / heads_;
  const float scale = 1.0f / std::sqrt(float(headDim));
  for (const Layer& layer : layers_) {
    // No mask: every token attends to every other one.
    const mx::array merged = engine::fastEncoderAttention(layer.query(x), layer.key(x), layer.value(x), heads_, scale);
    x = norm(layer.attentionOut(merged), layer.attentionNorm, x);
    x = norm(layer.output(layer.intermediate(x, true)), layer.outputNorm, x);
  }
  return mx::reshape(x, {length, hidden_});
}

}  // namespace quen::models
