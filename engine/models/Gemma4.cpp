#include "engine/models/Gemma4.h"

#include "engine/models/Attention.h"
#include "engine/models/Linear.h"
#include "engine/models/ModelError.h"
#include "engine/models/RMSNorm.h"
#include "engine/models/Rope.h"

#include <mlx/fast.h>
#include <mlx/ops.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace mx = mlx::core;

namespace quen::models {

namespace {

// Tensors of the other towers of the vision-and-audio checkpoints.
const std::vector<std::string> otherTowers = {"vision_tower", "multi_modal_projector", "audio_tower",
                                              "embed_audio",  "embed_vision",          "vision_embedder"};

mx::array scaled(const mx::array& x, double factor) { return mx::multiply(x, mx::array(static_cast<float>(factor), x.dtype())); }

// 0.5 x (1 + tanh(sqrt(2 / pi) (x + 0.044715 x^3))), in x's type.
mx::array geluApprox(const mx::array& x) {
  auto c = [&](double v) { return mx::array(static_cast<float>(v), x.dtype()); };
  auto inner = mx::multiply(c(std::sqrt(2.0 / M_PI)), mx::add(x, mx::multiply(c(0.044715), mx::power(x, c(3)))));
  return mx::multiply(mx::multiply(c(0.5), x), mx::add(c(1), mx::tanh(inner)));
}

struct Layer {
  bool full = false;   // full attention, else the sliding window
  int headDim = 0;
  int source = 0;      // the layer whose keys and values it attends to: itself unless shared
  Linear q, o;
  std::optional<Linear> k, v;  // none in a layer that reads another's keys and values
  RMSNorm qNorm;
  std::optional<RMSNorm> kNorm;
  Rope rope;
  Linear gate, up, down;
  RMSNorm inputNorm, postAttentionNorm, preFeedforwardNorm, postFeedforwardNorm;
  std::optional<Linear> perLayerGate, perLayerProjection;
  std::optional<RMSNorm> postPerLayerNorm;
  std::optional<mx::array> layerScalar;
};

class Gemma4 : public LanguageModel {
 public:
  Gemma4(const ModelConfig& config, const Weights& weights, const std::string& prefix);

  mx::array operator()(const mx::array& ids, Caches& caches) const override { return head(hidden(ids, caches)); }
  mx::array lastLogits(const mx::array& ids, Caches& caches) const override;
  Caches makeCaches() const override;
  std::vector<mx::array> parameters() const override;

 private:
  struct Read {
    KVRead kv;
    int offset;
  };
  mx::array attend(const Layer& l, const mx::array& x, LayerCache* cache, std::vector<std::optional<Read>>& reads,
                   size_t index) const;
  mx::array hidden(const mx::array& ids, Caches& caches) const;
  mx::array head(const mx::array& h) const;

  int hidden_ = 0;
  int heads_ = 0;
  int kvHeads_ = 0;
  int perLayerDim_ = 0;  // 0: no per-layer embeddings
  int window_ = 0;
  int cachedLayers_ = 0;  // the layers with keys and values of their own, first in order
  float eps_ = 1e-6f;
  float softcap_ = 0;
  std::optional<Embedding> embed_;
  std::optional<Embedding> embedPerLayer_;
  std::optional<Linear> perLayerModelProjection_;
  std::optional<RMSNorm> perLayerProjectionNorm_;
  std::vector<Layer> layers_;
  std::optional<RMSNorm> norm_;
  std::optional<Linear> head_;
};

nlohmann::json defaultRopeParameters() {
  return {{"full_attention", {{"partial_rotary_factor", 0.25}, {"rope_theta", 1000000.0}, {"rope_type", "proportional"}}},
          {"sliding_attention", {{"partial_rotary_factor", 1.0}, {"rope_theta", 10000.0}, {"rope_type", "default"}}}};
}

Gemma4::Gemma4(const ModelConfig& config, const Weights& weights, const std::string& prefix) {
  const auto& json = config.json;
  if (config.flag("enable_moe_block", false)) throw ModelError("Gemma 4 mixture-of-experts blocks are not supported");
  if (config.flag("attention_k_eq_v", false)) throw ModelError("Gemma 4 keys used as values are not supported");
  hidden_ = config.intValue("hidden_size", 1536, widthBounds);
  const int layers = config.intValue("num_hidden_layers", 35, layerBounds);
  heads_ = config.intValue("num_attention_heads", 8, headBounds);
  kvHeads_ = config.intValue("num_key_value_heads", 1, headBounds);
  if (heads_ % kvHeads_ != 0) throw ModelError("num_attention_heads must be a multiple of num_key_value_heads");
  const int headDim = config.intValue("head_dim", 256, widthBounds);
  const int globalHeadDim = config.intValue("global_head_dim", 512, {0, widthBounds.max});
  const int shared = config.intValue("num_kv_shared_layers", 20, {0, layerBounds.max});
  perLayerDim_ = config.intValue("hidden_size_per_layer_input", 256, {0, widthBounds.max});
  window_ = config.intValue("sliding_window", 512, {1, positionBounds.max});
  eps_ = static_cast<float>(config.number("rms_norm_eps", 1e-6, epsBounds));
  softcap_ = static_cast<float>(config.number("final_logit_softcapping", 30.0, {0, 1e6}));
  const bool traditional = config.flag("rope_traditional", false);
  const int maxPositions = config.intValue("max_position_embeddings", 131072, positionBounds);
  if (shared > layers) throw ModelError("num_kv_shared_layers is more than num_hidden_layers");
  cachedLayers_ = layers - shared;

  std::vector<std::string> types;
  if (auto it = json.find("layer_types"); it != json.end() && it->is_array()) {
    for (const auto& t : *it) types.push_back(t.is_string() ? t.get<std::string>() : std::string());
    if (static_cast<int>(types.size()) != layers) throw ModelError("layer_types does not list every layer");
  } else {
    const int pattern = config.intValue("sliding_window_pattern", 5, layerBounds);
    for (int i = 0; i < layers; ++i)
      types.push_back((i + 1) % pattern == 0 ? "full_attention" : "sliding_attention");
  }
  nlohmann::json ropes = json.value("rope_parameters", nlohmann::json());
  if (!ropes.is_object()) ropes = defaultRopeParameters();

  // A shared layer reads the keys and values of the last layer of its kind
  // that has its own.
  std::map<std::string, int> lastOwn;
  for (int i = 0; i < cachedLayers_; ++i) lastOwn[types[i]] = i;

  const std::string m = prefix + "model.";
  embed_ = Embedding::load(weights, m + "embed_tokens", config);
  if (perLayerDim_ > 0) {
    embedPerLayer_ = Embedding::load(weights, m + "embed_tokens_per_layer", config);
    perLayerModelProjection_ = Linear::load(weights, m + "per_layer_model_projection", config);
    perLayerProjectionNorm_ = RMSNorm::load(weights, m + "per_layer_projection_norm", eps_);
  }
  layers_.reserve(layers);
  for (int i = 0; i < layers; ++i) {
    const std::string& type = types[i];
    if (type != "full_attention" && type != "sliding_attention")
      throw ModelError("layer type \"" + type + "\" is not supported");
    const bool full = type == "full_attention";
    const bool own = i < cachedLayers_;
    int source = i;
    if (!own) {
      auto it = lastOwn.find(type);
      if (it == lastOwn.end()) throw ModelError("a shared " + type + " layer has no earlier layer of its kind");
      source = it->second;
    }
    const int dim = full && globalHeadDim > 0 ? globalHeadDim : headDim;
    const nlohmann::json rope = ropes.value(type, nlohmann::json::object());
    ModelConfig ropeConfig;
    ropeConfig.json = rope;
    const float theta = static_cast<float>(ropeConfig.number("rope_theta", 10000.0, thetaBounds));
    const std::string p = m + "layers." + std::to_string(i) + ".";
    const std::string a = p + "self_attn.";
    Layer layer{full,
                dim,
                source,
                Linear::load(weights, a + "q_proj", config),
                Linear::load(weights, a + "o_proj", config),
                std::nullopt,
                std::nullopt,
                RMSNorm::load(weights, a + "q_norm", eps_),
                std::nullopt,
                makeRope(dim, theta, traditional, rope, maxPositions),
                Linear::load(weights, p + "mlp.gate_proj", config),
                Linear::load(weights, p + "mlp.up_proj", config),
                Linear::load(weights, p + "mlp.down_proj", config),
                RMSNorm::load(weights, p + "input_layernorm", eps_),
                RMSNorm::load(weights, p + "post_attention_layernorm", eps_),
                RMSNorm::load(weights, p + "pre_feedforward_layernorm", eps_),
                RMSNorm::load(weights, p + "post_feedforward_layernorm", eps_),
                std::nullopt,
                std::nullopt,
                std::nullopt,
                std::nullopt};
    if (own) {
      layer.k = Linear::load(weights, a + "k_proj", config);
      layer.v = Linear::load(weights, a + "v_proj", config);
      layer.kNorm = RMSNorm::load(weights, a + "k_norm", eps_);
    }
    if (perLayerDim_ > 0) {
      layer.perLayerGate = Linear::load(weights, p + "per_layer_input_gate", config);
      layer.perLayerProjection = Linear::load(weights, p + "per_layer_projection", config);
      layer.postPerLayerNorm = RMSNorm::load(weights, p + "post_per_layer_input_norm", eps_);
    }
    if (weights.has(p + "layer_scalar")) layer.layerScalar = weights.get(p + "layer_scalar");
    layers_.push_back(std::move(layer));
  }
  norm_ = RMSNorm::load(weights, m + "norm", eps_);
  if (!config.flag("tie_word_embeddings", true)) head_ = Linear::load(weights, prefix + "lm_head", config);
}

mx::array Gemma4::attend(const Layer& l, const mx::array& x, LayerCache* cache, std::vector<std::optional<Read>>& reads,
                         size_t index) const {
  const int B = x.shape(0), L = x.shape(1);
  auto split = [&](const mx::array& a, int n) { return mx::reshape(a, {B, L, n, l.headDim}); };
  auto heads = [](const mx::array& a) { return mx::transpose(a, {0, 2, 1, 3}); };
  std::vector<const Linear*> projections = {&l.q};
  if (l.k) projections.insert(projections.end(), {&*l.k, &*l.v});
  auto out = Linear::applyAll(projections, x);
  auto q = heads(l.qNorm(split(out[0], heads_)));
  if (l.k) {
    const int offset = cache->offset();
    auto k = l.rope(heads((*l.kNorm)(split(out[1], kvHeads_))), offset);
    auto v = split(out[2], kvHeads_);
    v = heads(mx::fast::rms_norm(v, std::nullopt, eps_));  // the value norm has no weight
    reads[index] = Read{appendKV(*cache, k, v), offset};
  }
  const Read& read = *reads[static_cast<size_t>(l.source)];
  q = l.rope(q, read.offset);
  auto attended = attention(q, read.kv.keys, read.kv.values, 1.0f, read.kv.mask);
  return l.o(mx::reshape(mx::transpose(attended, {0, 2, 1, 3}), {B, L, -1}));
}

mx::array Gemma4::hidden(const mx::array& ids, Caches& caches) const {
  if (static_cast<int>(caches.size()) != cachedLayers_)
    throw ModelError("the cache list does not match the model's layers");
  const int B = ids.shape(0), L = ids.shape(1);
  const int layers = static_cast<int>(layers_.size());
  auto h = scaled((*embed_)(ids), std::sqrt(static_cast<double>(hidden_)));

  std::optional<mx::array> perLayer;  // [B, L, layers, perLayerDim]
  if (perLayerDim_ > 0) {
    auto tokens = mx::reshape(scaled((*embedPerLayer_)(ids), std::sqrt(static_cast<double>(perLayerDim_))),
                              {B, L, layers, perLayerDim_});
    auto projected = scaled((*perLayerModelProjection_)(h), std::pow(static_cast<double>(hidden_), -0.5));
    projected = (*perLayerProjectionNorm_)(mx::reshape(projected, {B, L, layers, perLayerDim_}));
    perLayer = scaled(mx::add(projected, tokens), std::pow(2.0, -0.5));
  }

  std::vector<std::optional<Read>> reads(layers_.size());
  for (int i = 0; i < layers; ++i) {
    const Layer& l = layers_[static_cast<size_t>(i)];
    LayerCache* cache = i < cachedLayers_ ? caches[static_cast<size_t>(i)].get() : nullptr;
    h = mx::add(h, l.postAttentionNorm(attend(l, l.inputNorm(h), cache, reads, static_cast<size_t>(i))));
    auto x = l.preFeedforwardNorm(h);
    auto gateUp = Linear::applyAll({&l.gate, &l.up}, x);
    h = mx::add(h, l.postFeedforwardNorm(l.down(mx::multiply(geluApprox(gateUp[0]), gateUp[1]))));
    if (perLayer) {
      auto input = mx::reshape(mx::slice(*perLayer, {0, 0, i, 0}, {B, L, i + 1, perLayerDim_}), {B, L, perLayerDim_});
      auto gate = mx::multiply(geluApprox((*l.perLayerGate)(h)), input);
      h = mx::add(h, (*l.postPerLayerNorm)((*l.perLayerProjection)(gate)));
    }
    if (l.layerScalar) h = mx::multiply(h, *l.layerScalar);
    settleLayer(h, cache);
  }
  return (*norm_)(h);
}

mx::array Gemma4::head(const mx::array& h) const {
  auto logits = head_ ? (*head_)(h) : embed_->asLinear(h);
  if (softcap_ <= 0) return logits;
  return scaled(mx::tanh(mx::divide(logits, mx::array(softcap_, logits.dtype()))), softcap_);
}

mx::array Gemma4::lastLogits(const mx::array& ids, Caches& caches) const {
  auto h = hidden(ids, caches);
  const int length = h.shape(1);
  return head(mx::slice(h, {0, length - 1, 0}, {h.shape(0), length, h.shape(2)}));
}

Caches Gemma4::makeCaches() const {
  Caches caches;
  for (int i = 0; i < cachedLayers_; ++i) {
    if (layers_[static_cast<size_t>(i)].full)
      caches.push_back(std::make_shared<KVCache>());
    else
      caches.push_back(std::make_shared<RotatingKVCache>(window_));
  }
  return caches;
}

std::vector<mx::array> Gemma4::parameters() const {
  std::vector<mx::array> out;
  embed_->appendParameters(out);
  if (embedPerLayer_) {
    embedPerLayer_->appendParameters(out);
    perLayerModelProjection_->appendParameters(out);
    perLayerProjectionNorm_->appendParameters(out);
  }
  for (const auto& l : layers_) {
    for (const Linear* p : {&l.q, &l.o, &l.gate, &l.up, &l.down}) p->appendParameters(out);
    for (const auto* p : {&l.k, &l.v, &l.perLayerGate, &l.perLayerProjection})
      if (*p) (*p)->appendParameters(out);
    for (const RMSNorm* n : {&l.qNorm, &l.inputNorm, &l.postAttentionNorm, &l.preFeedforwardNorm, &l.postFeedforwardNorm})
      n->appendParameters(out);
    for (const auto* n : {&l.kNorm, &l.postPerLayerNorm})
      if (*n) (*n)->appendParameters(out);
    if (l.layerScalar) out.push_back(*l.layerScalar);
  }
  norm_->appendParameters(out);
  if (head_) head_->appendParameters(out);
  return out;
}

}  // namespace

std::unique_ptr<LanguageModel> makeGemma4(const ModelConfig& config, const Weights& weights) {
  if (config.modelType == "gemma4") {
    ModelConfig text = textConfig(config);
    // The wrapper's defaults for its text model.
    if (!text.json.contains("num_attention_heads")) text.json["num_attention_heads"] = 8;
    if (!text.json.contains("num_key_value_heads")) text.json["num_key_value_heads"] = 1;
    return std::make_unique<Gemma4>(text, languageModelWeights(weights, otherTowers), "language_model.");
  }
  return std::make_unique<Gemma4>(config, weights, "");
}

}  // namespace quen::models
