#include "engine/models/Lfm2.h"

#include "engine/kernels/RowKernels.h"
#include "engine/models/Attention.h"
#include "engine/models/Linear.h"
#include "engine/models/ModelError.h"
#include "engine/models/RMSNorm.h"
#include "engine/models/Rope.h"
#include "engine/models/StateCache.h"

#include <mlx/ops.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace mx = mlx::core;

namespace quen::models {

namespace {

struct AttentionPart {
  Linear q, k, v, out;
  RMSNorm qNorm, kNorm;
};

struct ConvPart {
  Linear in, out;
  mx::array weight;
  std::optional<mx::array> bias;
};

struct Block {
  std::optional<AttentionPart> attention;  // else a convolution block
  std::optional<ConvPart> conv;
  Linear w1, w3, w2;
  RMSNorm operatorNorm, ffnNorm;
};

// The feed-forward width: with block_auto_adjust_ff_dim, two thirds of the
// configured width, times the multiplier, rounded up to block_multiple_of.
int feedForwardWidth(const ModelConfig& config) {
  int ff = config.intValue("block_ff_dim", 0, {0, widthBounds.max});
  if (ff == 0) ff = config.intValue("intermediate_size", widthBounds);
  if (!config.flag("block_auto_adjust_ff_dim", true)) return ff;
  ff = static_cast<int>(2.0 * ff / 3.0);
  ff = static_cast<int>(config.number("block_ffn_dim_multiplier", 1.0, {0, 16}) * ff);
  const int multiple = config.intValue("block_multiple_of", 256, widthBounds);
  const int64_t width = int64_t{multiple} * ((ff + multiple - 1) / multiple);
  if (width < 1 || width > widthBounds.max) throw ModelError("the feed-forward width " + std::to_string(width) + " is out of range");
  return static_cast<int>(width);
}

std::vector<bool> attentionLayers(const ModelConfig& config, int layers) {
  std::vector<bool> out(layers, false);
  const auto& json = config.json;
  if (auto it = json.find("full_attn_idxs"); it != json.end() && it->is_array()) {
    for (const auto& i : *it) {
      if (!i.is_number_integer() || i.get<int64_t>() < 0 || i.get<int64_t>() >= layers)
        throw ModelError("full_attn_idxs names a layer the model does not have");
      out[static_cast<size_t>(i.get<int64_t>())] = true;
    }
    return out;
  }
  auto it = json.find("layer_types");
  if (it == json.end() || !it->is_array() || static_cast<int>(it->size()) != layers)
    throw ModelError("config.json lists no type for every layer");
  for (int i = 0; i < layers; ++i) {
    const auto& t = (*it)[i];
    if (t == "full_attention") out[i] = true;
    else if (t != "conv") throw ModelError("layer type " + t.dump() + " is not supported");
  }
  return out;
}

class Lfm2 : public LanguageModel {
 public:
  Lfm2(const ModelConfig& config, const Weights& weights);

  mx::array operator()(const mx::array& ids, Caches& caches) const override { return head(hidden(ids, caches)); }
  mx::array lastLogits(const mx::array& ids, Caches& caches) const override;
  Caches makeCaches() const override;
  std::vector<mx::array> parameters() const override;

 private:
  mx::array attend(const AttentionPart& a, const mx::array& x, KVCache& cache) const;
  mx::array convolve(const ConvPart& c, const mx::array& x, StateCache& cache) const;
  mx::array hidden(const mx::array& ids, Caches& caches) const;
  mx::array head(const mx::array& h) const { return embed_->asLinear((*norm_)(h)); }

  int heads_ = 0;
  int kvHeads_ = 0;
  float scale_ = 1;
  std::optional<Rope> rope_;
  std::optional<Embedding> embed_;
  std::vector<Block> blocks_;
  std::optional<RMSNorm> norm_;
};

Lfm2::Lfm2(const ModelConfig& config, const Weights& weights) {
  const int hidden = config.intValue("hidden_size", widthBounds);
  const int layers = config.intValue("num_hidden_layers", layerBounds);
  heads_ = config.intValue("num_attention_heads", headBounds);
  kvHeads_ = config.intValue("num_key_value_heads", heads_, headBounds);
  if (heads_ % kvHeads_ != 0 || hidden % heads_ != 0)
    throw ModelError("num_attention_heads must be a multiple of num_key_value_heads and divide hidden_size");
  const int headDim = hidden / heads_;
  scale_ = static_cast<float>(std::pow(static_cast<double>(headDim), -0.5));
  const float eps = static_cast<float>(config.number("norm_eps", 1e-5, epsBounds));
  double theta = config.number("rope_theta", 1000000.0, thetaBounds);
  if (auto it = config.json.find("rope_parameters"); it != config.json.end() && it->is_object())
    if (auto t = it->find("rope_theta"); t != it->end() && t->is_number())
      theta = checkedNumber("rope_theta", *t, thetaBounds, false);
  rope_.emplace(headDim, false, static_cast<float>(theta));
  const bool convBias = config.flag("conv_bias", false);
  const int blockDim = config.intValue("block_dim", hidden, widthBounds);
  if (blockDim != hidden) throw ModelError("block_dim other than hidden_size is not supported");
  const int ff = feedForwardWidth(config);
  const auto isAttention = attentionLayers(config, layers);

  embed_ = Embedding::load(weights, "model.embed_tokens", config);
  blocks_.reserve(layers);
  for (int i = 0; i < layers; ++i) {
    const std::string p = "model.layers." + std::to_string(i) + ".";
    // Rows of w1 (packed or not) are the feed-forward width.
    if (weights.get(p + "feed_forward.w1.weight").shape(0) != ff)
      throw ModelError("feed_forward.w1 of layer " + std::to_string(i) + " does not have the configured width " +
                       std::to_string(ff));
    Block b{std::nullopt,
            std::nullopt,
            Linear::load(weights, p + "feed_forward.w1", config),
            Linear::load(weights, p + "feed_forward.w3", config),
            Linear::load(weights, p + "feed_forward.w2", config),
            RMSNorm::load(weights, p + "operator_norm", eps),
            RMSNorm::load(weights, p + "ffn_norm", eps)};
    if (isAttention[i]) {
      const std::string a = p + "self_attn.";
      b.attention = AttentionPart{Linear::load(weights, a + "q_proj", config), Linear::load(weights, a + "k_proj", config),
                                  Linear::load(weights, a + "v_proj", config), Linear::load(weights, a + "out_proj", config),
                                  RMSNorm::load(weights, a + "q_layernorm", eps),
                                  RMSNorm::load(weights, a + "k_layernorm", eps)};
    } else {
      const std::string c = p + "conv.";
      auto weight = weights.get(c + "conv.weight");
      if (weight.ndim() != 3 || weight.shape(0) != hidden || weight.shape(2) != 1)
        throw ModelError("the convolution weight of layer " + std::to_string(i) + " is not [hidden, K, 1]");
      std::optional<mx::array> bias;
      if (convBias) bias = weights.get(c + "conv.bias");
      b.conv = ConvPart{Linear::load(weights, c + "in_proj", config), Linear::load(weights, c + "out_proj", config),
                        weight, bias};
    }
    blocks_.push_back(std::move(b));
  }
  norm_ = RMSNorm::load(weights, "model.embedding_norm", eps);
}

mx::array Lfm2::attend(const AttentionPart& a, const mx::array& x, KVCache& cache) const {
  const int B = x.shape(0), L = x.shape(1);
  auto qkv = Linear::applyAll({&a.q, &a.k, &a.v}, x);
  auto q = mx::transpose(a.qNorm(mx::reshape(qkv[0], {B, L, heads_, -1})), {0, 2, 1, 3});
  auto k = mx::transpose(a.kNorm(mx::reshape(qkv[1], {B, L, kvHeads_, -1})), {0, 2, 1, 3});
  auto v = mx::transpose(mx::reshape(qkv[2], {B, L, kvHeads_, -1}), {0, 2, 1, 3});
  q = (*rope_)(q, cache.offset());
  k = (*rope_)(k, cache.offset());
  auto [keys, values] = cache.update(k, v);
  auto out = attention(q, keys, values, scale_);
  return a.out(mx::reshape(mx::transpose(out, {0, 2, 1, 3}), {B, L, -1}));
}

mx::array Lfm2::convolve(const ConvPart& c, const mx::array& x, StateCache& cache) const {
  auto parts = mx::split(c.in(x), 3, -1);  // B, C, x
  auto bx = mx::multiply(parts[0], parts[2]);
  auto y = causalConv(bx, c.weight, c.bias, cache, 0);
  cache.advance(x.shape(1));
  return c.out(mx::multiply(parts[1], y));
}

mx::array Lfm2::hidden(const mx::array& ids, Caches& caches) const {
  if (caches.size() != blocks_.size()) throw ModelError("the cache list does not match the model's layers");
  auto h = (*embed_)(ids);
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const Block& b = blocks_[i];
    auto x = b.operatorNorm(h);
    if (b.attention) {
      auto* cache = dynamic_cast<KVCache*>(caches[i].get());
      if (!cache) throw ModelError("the cache list does not match the model's layers");
      h = mx::add(h, attend(*b.attention, x, *cache));
    } else {
      auto* cache = dynamic_cast<StateCache*>(caches[i].get());
      if (!cache) throw ModelError("the cache list does not match the model's layers");
      h = mx::add(h, convolve(*b.conv, x, *cache));
    }
    auto y = b.ffnNorm(h);
    auto gateUp = Linear::applyAll({&b.w1, &b.w3}, y);
    h = mx::add(h, b.w2(engine::fastSwiglu(gateUp[0], gateUp[1])));
    settleLayer(h, caches[i].get());
  }
  return h;
}

mx::array Lfm2::lastLogits(const mx::array& ids, Caches& caches) const {
  auto h = hidden(ids, caches);
  const int length = h.shape(1);
  return head(mx::slice(h, {0, length - 1, 0}, {1, length, h.shape(2)}));
}

Caches Lfm2::makeCaches() const {
  Caches caches;
  for (const auto& b : blocks_) {
    if (b.attention) caches.push_back(std::make_shared<KVCache>());
    else caches.push_back(std::make_shared<StateCache>(1));
  }
  return caches;
}

std::vector<mx::array> Lfm2::parameters() const {
  std::vector<mx::array> out;
  embed_->appendParameters(out);
  for (const auto& b : blocks_) {
    if (b.attention) {
      for (const Linear* l : {&b.attention->q, &b.attention->k, &b.attention->v, &b.attention->out})
        l->appendParameters(out);
      b.attention->qNorm.appendParameters(out);
      b.attention->kNorm.appendParameters(out);
    } else {
      b.conv->in.appendParameters(out);
      b.conv->out.appendParameters(out);
      out.push_back(b.conv->weight);
      if (b.conv->bias) out.push_back(*b.conv->bias);
    }
    for (const Linear* l : {&b.w1, &b.w3, &b.w2}) l->appendParameters(out);
    b.operatorNorm.appendParameters(out);
    b.ffnNorm.appendParameters(out);
  }
  norm_->appendParameters(out);
  return out;
}

}  // namespace

Weights sanitizeLfm2(const Weights& weights) {
  Weights out;
  for (const auto& [name, value] : weights.all()) {
    if (name.find("conv.weight") != std::string::npos && value.ndim() == 3 && value.shape(2) > value.shape(1))
      out.insert(name, mx::swapaxes(value, 1, 2));
    else
      out.insert(name, value);
  }
  return out;
}

std::unique_ptr<LanguageModel> makeLfm2(const ModelConfig& config, const Weights& weights) {
  return std::make_unique<Lfm2>(config, sanitizeLfm2(weights));
}

}  // namespace quen::models
