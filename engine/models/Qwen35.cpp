#include "engine/models/Qwen35.h"

#include "engine/kernels/RowKernels.h"
#include "engine/models/Attention.h"
#include "engine/models/GatedDelta.h"
#include "engine/models/Linear.h"
#include "engine/models/ModelError.h"
#include "engine/models/RMSNorm.h"
#include "engine/models/Rope.h"
#include "engine/models/StateCache.h"

#include <mlx/fast.h>
#include <mlx/ops.h>

#include <cmath>
#include <optional>
#include <string>

namespace mx = mlx::core;

namespace quen::models {

namespace {

const std::string prefix = "language_model.";

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool endsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

struct FullAttention {
  Linear q, k, v, o;  // q emits queries and their gate, interleaved per head
  RMSNorm qNorm, kNorm;
};

struct LinearAttention {
  Linear qkv, z, b, a, out;
  mx::array conv;    // [convDim, K, 1]
  mx::array dtBias;  // [Hv]
  mx::array aLog;    // [Hv]
  mx::array norm;    // [Dv], the gated output norm
};

struct Block {
  std::optional<FullAttention> full;
  std::optional<LinearAttention> linear;
  Linear gate, up, down;
  RMSNorm inputNorm, postAttentionNorm;
};

class Qwen35 : public LanguageModel {
 public:
  Qwen35(const ModelConfig& config, const Weights& weights);

  mx::array operator()(const mx::array& ids, Caches& caches) const override { return head(hidden(ids, caches)); }
  mx::array lastLogits(const mx::array& ids, Caches& caches) const override;
  Caches makeCaches() const override;
  std::vector<mx::array> parameters() const override;

 private:
  mx::array attend(const FullAttention& a, const mx::array& x, KVCache& cache) const;
  mx::array recur(const LinearAttention& a, const mx::array& x, StateCache& cache) const;
  mx::array hidden(const mx::array& ids, Caches& caches) const;
  mx::array head(const mx::array& h) const;

  float eps_ = 1e-6f;
  int heads_ = 0, kvHeads_ = 0, headDim_ = 0;
  float scale_ = 1;
  std::optional<Rope> rope_;
  int kHeads_ = 0, vHeads_ = 0, kDim_ = 0, vDim_ = 0;
  std::optional<Embedding> embed_;
  std::vector<Block> blocks_;
  std::optional<RMSNorm> norm_;
  std::optional<Linear> head_;  // none when the output head is the embedding
};

Qwen35::Qwen35(const ModelConfig& outer, const Weights& weights) {
  ModelConfig config = outer;
  if (auto it = outer.json.find("text_config"); it != outer.json.end() && it->is_object()) config.json = *it;
  const int hidden = config.intValue("hidden_size", widthBounds);
  const int layers = config.intValue("num_hidden_layers", layerBounds);
  if (config.intValue("num_experts", 0) > 0) throw ModelError("mixture-of-experts Qwen3.5 is not supported");
  eps_ = static_cast<float>(config.number("rms_norm_eps", 1e-6, epsBounds));
  heads_ = config.intValue("num_attention_heads", headBounds);
  kvHeads_ = config.intValue("num_key_value_heads", 8, headBounds);
  headDim_ = config.intValue("head_dim", 0, {0, widthBounds.max});
  if (headDim_ == 0) headDim_ = hidden / heads_;
  if (headDim_ == 0) throw ModelError("hidden_size is smaller than num_attention_heads");
  if (heads_ % kvHeads_ != 0) throw ModelError("num_attention_heads must be a multiple of num_key_value_heads");
  scale_ = static_cast<float>(std::pow(static_cast<double>(headDim_), -0.5));

  // RoPE comes from rope_parameters alone (defaults when absent).
  nlohmann::json rope = {{"type", "default"}, {"rope_theta", 100000}, {"partial_rotary_factor", 0.25}};
  if (auto it = config.json.find("rope_parameters"); it != config.json.end() && it->is_object()) rope = *it;
  ModelConfig ropeConfig;
  ropeConfig.json = rope;
  const double theta = ropeConfig.number("rope_theta", 100000.0, thetaBounds);
  const double partial = ropeConfig.number("partial_rotary_factor", 0.25, {0, 1});
  const int rotated = static_cast<int>(headDim_ * partial);
  if (rotated < 1) throw ModelError("partial_rotary_factor leaves no dimension to rotate");
  rope_ = makeRope(rotated, static_cast<float>(theta), false, rope,
                   config.intValue("max_position_embeddings", 0, positionBounds));

  kHeads_ = config.intValue("linear_num_key_heads", 16, headBounds);
  vHeads_ = config.intValue("linear_num_value_heads", 64, headBounds);
  kDim_ = config.intValue("linear_key_head_dim", 192, widthBounds);
  vDim_ = config.intValue("linear_value_head_dim", 128, widthBounds);
  if (vHeads_ % kHeads_ != 0) throw ModelError("linear_num_value_heads must be a multiple of linear_num_key_heads");
  // Below 2^31 within the bounds: 3 · 1024 · 2^17 = 3 · 2^27.
  const int convDim = 2 * kHeads_ * kDim_ + vHeads_ * vDim_;
  const int interval = config.intValue("full_attention_interval", 4, layerBounds);

  const std::string m = prefix + "model.";
  embed_ = Embedding::load(weights, m + "embed_tokens", config);
  blocks_.reserve(layers);
  for (int i = 0; i < layers; ++i) {
    const std::string p = m + "layers." + std::to_string(i) + ".";
    Block b{std::nullopt,
            std::nullopt,
            Linear::load(weights, p + "mlp.gate_proj", config),
            Linear::load(weights, p + "mlp.up_proj", config),
            Linear::load(weights, p + "mlp.down_proj", config),
            RMSNorm::load(weights, p + "input_layernorm", eps_),
            RMSNorm::load(weights, p + "post_attention_layernorm", eps_)};
    if ((i + 1) % interval != 0) {
      const std::string a = p + "linear_attn.";
      auto conv = weights.get(a + "conv1d.weight");
      if (conv.ndim() != 3 || conv.shape(0) != convDim || conv.shape(2) != 1)
        throw ModelError("the convolution weight of layer " + std::to_string(i) + " is not [" +
                         std::to_string(convDim) + ", K, 1]");
      b.linear = LinearAttention{Linear::load(weights, a + "in_proj_qkv", config),
                                 Linear::load(weights, a + "in_proj_z", config),
                                 Linear::load(weights, a + "in_proj_b", config),
                                 Linear::load(weights, a + "in_proj_a", config),
                                 Linear::load(weights, a + "out_proj", config),
                                 conv,
                                 weights.get(a + "dt_bias"),
                                 weights.get(a + "A_log"),
                                 weights.get(a + "norm.weight")};
    } else {
      const std::string a = p + "self_attn.";
      b.full = FullAttention{Linear::load(weights, a + "q_proj", config), Linear::load(weights, a + "k_proj", config),
                             Linear::load(weights, a + "v_proj", config), Linear::load(weights, a + "o_proj", config),
                             RMSNorm::load(weights, a + "q_norm", eps_), RMSNorm::load(weights, a + "k_norm", eps_)};
    }
    blocks_.push_back(std::move(b));
  }
  norm_ = RMSNorm::load(weights, m + "norm", eps_);
  if (!config.flag("tie_word_embeddings", false)) head_ = Linear::load(weights, prefix + "lm_head", config);
}

mx::array Qwen35::attend(const FullAttention& a, const mx::array& x, KVCache& cache) const {
  const int B = x.shape(0), L = x.shape(1);
  auto qkv = Linear::applyAll({&a.q, &a.k, &a.v}, x);
  auto qg = mx::split(mx::reshape(qkv[0], {B, L, heads_, -1}), 2, -1);
  auto gate = mx::reshape(qg[1], {B, L, -1});
  auto q = mx::transpose(a.qNorm(qg[0]), {0, 2, 1, 3});
  auto k = mx::transpose(a.kNorm(mx::reshape(qkv[1], {B, L, kvHeads_, -1})), {0, 2, 1, 3});
  auto v = mx::transpose(mx::reshape(qkv[2], {B, L, kvHeads_, -1}), {0, 2, 1, 3});
  q = (*rope_)(q, cache.offset());
  k = (*rope_)(k, cache.offset());
  auto [keys, values] = cache.update(k, v);
  auto out = mx::reshape(mx::transpose(attention(q, keys, values, scale_), {0, 2, 1, 3}), {B, L, -1});
  return a.o(mx::multiply(out, mx::sigmoid(gate)));
}

mx::array Qwen35::recur(const LinearAttention& a, const mx::array& x, StateCache& cache) const {
  const int B = x.shape(0), L = x.shape(1);
  auto proj = Linear::applyAll({&a.qkv, &a.z, &a.b, &a.a}, x);
  auto conv = causalConv(proj[0], a.conv, std::nullopt, cache, 0);
  conv = mx::multiply(conv, mx::sigmoid(conv));
  const int keyDim = kHeads_ * kDim_;
  auto parts = mx::split(conv, mx::Shape{keyDim, 2 * keyDim}, -1);
  auto q = mx::reshape(parts[0], {B, L, kHeads_, kDim_});
  auto k = mx::reshape(parts[1], {B, L, kHeads_, kDim_});
  auto v = mx::reshape(parts[2], {B, L, vHeads_, vDim_});

  // L2 norms of q and k as RMS norms with the epsilon scaled to match, and
  // the read-out scale Dk^-0.5 folded into q.
  const double inv = std::pow(static_cast<double>(kDim_), -0.5);
  const auto eps = static_cast<float>(1e-6 * inv * inv);
  q = mx::multiply(mx::array(static_cast<float>(inv * inv), q.dtype()), mx::fast::rms_norm(q, std::nullopt, eps));
  k = mx::multiply(mx::array(static_cast<float>(inv), k.dtype()), mx::fast::rms_norm(k, std::nullopt, eps));

  auto beta = mx::sigmoid(proj[2]);
  auto softplus = mx::logaddexp(mx::add(proj[3], a.dtBias), mx::array(0.0f, proj[3].dtype()));
  auto g = mx::exp(mx::multiply(mx::negative(mx::exp(mx::astype(a.aLog, mx::float32))), softplus));

  const auto& held = cache.slot(1);
  auto state = held ? *held : mx::zeros({B, vHeads_, vDim_, kDim_}, mx::float32);
  auto [y, next] = gatedDelta(q, k, v, g, beta, state);
  cache.set(1, next);
  cache.advance(L);

  // Gated RMS norm over each value head, the gate's SiLU in float32.
  auto z = mx::astype(mx::reshape(proj[1], {B, L, vHeads_, vDim_}), mx::float32);
  auto normed = mx::fast::rms_norm(y, a.norm, eps_);
  auto gated = mx::astype(mx::multiply(mx::multiply(z, mx::sigmoid(z)), mx::astype(normed, mx::float32)), y.dtype());
  return a.out(mx::reshape(gated, {B, L, -1}));
}

mx::array Qwen35::hidden(const mx::array& ids, Caches& caches) const {
  if (caches.size() != blocks_.size()) throw ModelError("the cache list does not match the model's layers");
  auto h = (*embed_)(ids);
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const Block& b = blocks_[i];
    auto x = b.inputNorm(h);
    if (b.full) {
      auto* cache = dynamic_cast<KVCache*>(caches[i].get());
      if (!cache) throw ModelError("the cache list does not match the model's layers");
      h = mx::add(h, attend(*b.full, x, *cache));
    } else {
      auto* cache = dynamic_cast<StateCache*>(caches[i].get());
      if (!cache) throw ModelError("the cache list does not match the model's layers");
      h = mx::add(h, recur(*b.linear, x, *cache));
    }
    auto y = b.postAttentionNorm(h);
    auto gateUp = Linear::applyAll({&b.gate, &b.up}, y);
    h = mx::add(h, b.down(engine::fastSwiglu(gateUp[0], gateUp[1])));
    settleLayer(h, caches[i].get());
  }
  return h;
}

mx::array Qwen35::head(const mx::array& h) const {
  auto out = (*norm_)(h);
  return head_ ? (*head_)(out) : embed_->asLinear(out);
}

mx::array Qwen35::lastLogits(const mx::array& ids, Caches& caches) const {
  auto h = hidden(ids, caches);
  const int length = h.shape(1);
  return head(mx::slice(h, {0, length - 1, 0}, {1, length, h.shape(2)}));
}

Caches Qwen35::makeCaches() const {
  Caches caches;
  for (const auto& b : blocks_) {
    if (b.full) caches.push_back(std::make_shared<KVCache>());
    else caches.push_back(std::make_shared<StateCache>(2));  // convolution window, recurrent state
  }
  return caches;
}

std::vector<mx::array> Qwen35::parameters() const {
  std::vector<mx::array> out;
  embed_->appendParameters(out);
  for (const auto& b : blocks_) {
    if (b.full) {
      for (const Linear* l : {&b.full->q, &b.full->k, &b.full->v, &b.full->o}) l->appendParameters(out);
      b.full->qNorm.appendParameters(out);
      b.full->kNorm.appendParameters(out);
    } else {
      const auto& a = *b.linear;
      for (const Linear* l : {&a.qkv, &a.z, &a.b, &a.a, &a.out}) l->appendParameters(out);
      out.insert(out.end(), {a.conv, a.dtBias, a.aLog, a.norm});
    }
    for (const Linear* l : {&b.gate, &b.up, &b.down}) l->appendParameters(out);
    b.inputNorm.appendParameters(out);
    b.postAttentionNorm.appendParameters(out);
  }
  norm_->appendParameters(out);
  if (head_) head_->appendParameters(out);
  return out;
}

}  // namespace

Weights sanitizeQwen35(const Weights& weights) {
  bool fromHub = false;
  for (const auto& [name, value] : weights.all())
    if (name.find("conv1d.weight") != std::string::npos && value.ndim() == 3 && value.shape(2) != 1) fromHub = true;
  static const char* const shiftedNorms[] = {".input_layernorm.weight", ".post_attention_layernorm.weight",
                                             "model.norm.weight", ".q_norm.weight", ".k_norm.weight"};
  Weights out;
  for (const auto& [original, v] : weights.all()) {
    std::string name = original;
    if (startsWith(name, "vision_tower") || startsWith(name, "model.visual")) continue;
    if (startsWith(name, "model.language_model")) name = prefix + "model" + name.substr(20);
    else if (!startsWith(name, prefix)) name = prefix + name;
    if (name.find("mtp.") != std::string::npos) continue;
    mx::array value = v;
    if (name.find("conv1d.weight") != std::string::npos && value.ndim() == 3 && value.shape(2) != 1)
      value = mx::swapaxes(value, 1, 2);
    if (fromHub && value.ndim() == 1)
      for (const char* suffix : shiftedNorms)
        if (endsWith(name, suffix)) value = mx::add(value, mx::array(1.0f, value.dtype()));
    out.insert(name, value);
  }
  return out;
}

std::unique_ptr<LanguageModel> makeQwen35(const ModelConfig& config, const Weights& weights) {
  return std::make_unique<Qwen35>(config, sanitizeQwen35(weights));
}

}  // namespace quen::models
