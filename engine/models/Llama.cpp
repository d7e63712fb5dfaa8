#include "engine/models/Llama.h"

#include "engine/models/Attention.h"
#include "engine/models/Linear.h"
#include "engine/models/ModelError.h"
#include "engine/models/RMSNorm.h"
#include "engine/models/Rope.h"

#include <mlx/ops.h>

#include <cmath>
#include <optional>
#include <string>

namespace mx = mlx::core;

namespace quen::models {

namespace {

struct Block {
  Linear q, k, v, o;
  Linear gate, up, down;
  RMSNorm inputNorm, postAttentionNorm;
  std::optional<Rope> rope;  // none for a layer without positions (SmolLM3)
  bool sliding = false;      // attends to the last `sliding_window` positions only
};

// Ministral 3 scales queries by 1 + beta * log(1 + floor(position / original)),
// which is 1 within the original context.
struct QueryScaling {
  float beta = 0;
  int original = 1;
};

class Llama : public LanguageModel {
 public:
  Llama(const ModelConfig& config, const Weights& weights, const std::string& prefix);

  mx::array operator()(const mx::array& ids, Caches& caches) const override;
  mx::array lastLogits(const mx::array& ids, Caches& caches) const override;
  Caches makeCaches() const override;
  std::vector<mx::array> parameters() const override;

 private:
  // h plus the attention of block b over norm(h).
  mx::array attend(const Block& b, const mx::array& h, LayerCache& cache,
                   const std::optional<mx::array>& queryScale) const;
  // The hidden states after the last block, [1, L, hidden].
  mx::array hidden(const mx::array& ids, Caches& caches) const;
  mx::array head(const mx::array& h) const;

  int heads_;
  int kvHeads_;
  int headDim_;
  float scale_;
  std::optional<QueryScaling> queryScaling_;
  int window_ = 0;
  std::optional<Embedding> embed_;
  std::vector<Block> blocks_;
  std::optional<RMSNorm> norm_;
  std::optional<Linear> head_;  // none when the output head is the embedding
};

Llama::Llama(const ModelConfig& config, const Weights& weights, const std::string& prefix) {
  const int hidden = config.intValue("hidden_size", widthBounds);
  const int layers = config.intValue("num_hidden_layers", layerBounds);
  heads_ = config.intValue("num_attention_heads", headBounds);
  kvHeads_ = config.intValue("num_key_value_heads", heads_, headBounds);
  headDim_ = config.intValue("head_dim", 0, {0, widthBounds.max});
  if (headDim_ == 0) headDim_ = hidden / heads_;
  if (headDim_ == 0) throw ModelError("hidden_size is smaller than num_attention_heads");
  if (heads_ % kvHeads_ != 0) throw ModelError("num_attention_heads must be a multiple of num_key_value_heads");
  scale_ = static_cast<float>(std::pow(static_cast<double>(headDim_), -0.5));
  const float eps = static_cast<float>(config.number("rms_norm_eps", 1e-5, epsBounds));
  float theta = static_cast<float>(config.number("rope_theta", 10000, thetaBounds));
  const bool traditional = config.flag("rope_traditional", false);
  const int maxPositions = config.intValue("max_position_embeddings", 0, positionBounds);
  const auto& json = config.json;
  nlohmann::json scaling = json.contains("rope_scaling") ? json["rope_scaling"] : nlohmann::json();
  if (config.modelType == "ministral3") {
    // RoPE and the query scaling both come from "rope_parameters".
    scaling = json.value("rope_parameters", nlohmann::json());
    auto number = [&](const char* key, Bounds bounds, bool whole) {
      auto it = scaling.find(key);
      if (it == scaling.end() || !it->is_number()) throw ModelError(std::string("rope_parameters has no \"") + key + "\"");
      return checkedNumber(key, *it, bounds, whole);
    };
    theta = static_cast<float>(number("rope_theta", thetaBounds, false));
    queryScaling_ = QueryScaling{static_cast<float>(number("llama_4_scaling_beta", {-1e6, 1e6}, false)),
                                 static_cast<int>(number("original_max_position_embeddings",
                                                         {1, positionBounds.max}, true))};
  }

  std::vector<bool> sliding(layers, false);
  if (auto it = json.find("layer_types"); it != json.end() && it->is_array()) {
    if (static_cast<int>(it->size()) != layers) throw ModelError("layer_types does not list every layer");
    for (int i = 0; i < layers; ++i) {
      const auto& t = (*it)[i];
      if (t == "sliding_attention") {
        sliding[i] = true;
        window_ = config.intValue("sliding_window", 0, positionBounds);
        if (window_ <= 0) throw ModelError("sliding layers need a positive \"sliding_window\"");
      } else if (t != "full_attention") {
        throw ModelError("layer type " + t.dump() + " is not supported");
      }
    }
  }

  // SmolLM3: no_rope_layers[i] is 0 for a layer without RoPE; by default every
  // no_rope_layer_interval-th layer.
  std::vector<bool> usesRope(layers, true);
  if (config.modelType == "smollm3") {
    if (auto it = json.find("no_rope_layers"); it != json.end() && it->is_array()) {
      if (static_cast<int>(it->size()) != layers) throw ModelError("no_rope_layers does not list every layer");
      for (int i = 0; i < layers; ++i) usesRope[i] = (*it)[i].get<int>() != 0;
    } else {
      const int interval = config.intValue("no_rope_layer_interval", 4, layerBounds);
      for (int i = 0; i < layers; ++i) usesRope[i] = (i + 1) % interval != 0;
    }
  }

  embed_ = Embedding::load(weights, prefix + "model.embed_tokens", config);
  blocks_.reserve(layers);
  for (int i = 0; i < layers; ++i) {
    const std::string p = prefix + "model.layers." + std::to_string(i) + ".";
    std::optional<Rope> rope;
    if (usesRope[i]) rope = makeRope(headDim_, theta, traditional, scaling, maxPositions);
    blocks_.push_back(Block{
        Linear::load(weights, p + "self_attn.q_proj", config), Linear::load(weights, p + "self_attn.k_proj", config),
        Linear::load(weights, p + "self_attn.v_proj", config), Linear::load(weights, p + "self_attn.o_proj", config),
        Linear::load(weights, p + "mlp.gate_proj", config), Linear::load(weights, p + "mlp.up_proj", config),
        Linear::load(weights, p + "mlp.down_proj", config), RMSNorm::load(weights, p + "input_layernorm", eps),
        RMSNorm::load(weights, p + "post_attention_layernorm", eps), rope, sliding[i]});
  }
  norm_ = RMSNorm::load(weights, prefix + "model.norm", eps);
  if (!config.flag("tie_word_embeddings", true)) head_ = Linear::load(weights, prefix + "lm_head", config);
}

mx::array Llama::attend(const Block& b, const mx::array& h, LayerCache& cache,
                        const std::optional<mx::array>& queryScale) const {
  const int B = h.shape(0), L = h.shape(1);
  // One position needs no transpose: [B, 1, n, D] is [B, n, 1, D] in memory.
  auto heads = [&](const mx::array& a, int n) {
    return L == 1 ? mx::reshape(a, {B, n, 1, -1}) : mx::transpose(mx::reshape(a, {B, L, n, -1}), {0, 2, 1, 3});
  };
  auto qkv = Linear::applyAll({&b.q, &b.k, &b.v}, h, &b.inputNorm);
  if (L == 1 && !queryScale) {
    if (auto out = attendStep(qkv[0], qkv[1], qkv[2], cache, kvHeads_, scale_, b.rope ? &*b.rope : nullptr))
      return b.o.applyAdd(*out, h);
  }
  auto q = heads(qkv[0], heads_);
  if (b.rope) q = (*b.rope)(q, cache.offset());
  if (queryScale) q = mx::multiply(q, *queryScale);
  auto read = appendRows(qkv[1], qkv[2], cache, kvHeads_, b.rope ? &*b.rope : nullptr);
  if (!read) {
    auto k = heads(qkv[1], kvHeads_);
    if (b.rope) k = (*b.rope)(k, cache.offset());
    read = appendKV(cache, k, heads(qkv[2], kvHeads_));
  }
  return b.o.applyAdd(attentionMerged(q, read->keys, read->values, scale_, read->mask), h);
}

mx::array Llama::hidden(const mx::array& ids, Caches& caches) const {
  if (caches.size() != blocks_.size()) throw ModelError("the cache list does not match the model's layers");
  auto h = (*embed_)(ids);
  std::optional<mx::array> queryScale;
  if (queryScaling_) {
    const int length = ids.shape(1);
    auto positions = mx::arange(caches[0]->offset(), caches[0]->offset() + length, mx::float32);
    auto steps = mx::floor(mx::divide(positions, mx::array(static_cast<float>(queryScaling_->original))));
    auto scale = mx::add(mx::array(1.0f), mx::multiply(mx::array(queryScaling_->beta), mx::log(mx::add(mx::array(1.0f), steps))));
    queryScale = mx::astype(mx::reshape(scale, {length, 1}), h.dtype());
  }
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const Block& b = blocks_[i];
    h = attend(b, h, *caches[i], queryScale);
    h = b.down.applyAdd(Linear::applyGated(b.gate, b.up, h, b.postAttentionNorm), h);
    settleLayer(h, caches[i].get());
  }
  return h;
}

mx::array Llama::head(const mx::array& h) const {
  auto out = (*norm_)(h);
  return head_ ? (*head_)(out) : embed_->asLinear(out);
}

mx::array Llama::operator()(const mx::array& ids, Caches& caches) const { return head(hidden(ids, caches)); }

mx::array Llama::lastLogits(const mx::array& ids, Caches& caches) const {
  auto h = hidden(ids, caches);
  const int length = h.shape(1);
  return head(mx::slice(h, {0, length - 1, 0}, {1, length, h.shape(2)}));
}

Caches Llama::makeCaches() const {
  Caches caches;
  for (const auto& b : blocks_) {
    if (b.sliding)
      caches.push_back(std::make_shared<RotatingKVCache>(window_));
    else
      caches.push_back(std::make_shared<KVCache>());
  }
  return caches;
}

std::vector<mx::array> Llama::parameters() const {
  std::vector<mx::array> out;
  embed_->appendParameters(out);
  for (const auto& b : blocks_) {
    for (const Linear* l : {&b.q, &b.k, &b.v, &b.o, &b.gate, &b.up, &b.down}) l->appendParameters(out);
    b.inputNorm.appendParameters(out);
    b.postAttentionNorm.appendParameters(out);
  }
  norm_->appendParameters(out);
  if (head_) head_->appendParameters(out);
  return out;
}

}  // namespace

std::unique_ptr<LanguageModel> makeLlama(const ModelConfig& config, const Weights& weights, const std::string& prefix) {
  return std::make_unique<Llama>(config, weights, prefix);
}

}  // namespace quen::models
