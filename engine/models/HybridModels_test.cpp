// The hybrid architectures, whose layers keep a convolution window and a
// recurrent state besides keys and values (LFM2, Qwen3.5), against mlx-lm on
// small random-weight checkpoints that mlx-lm itself builds, quantizes and
// saves: logits at every position of a prompt read at once, read in chunks
// through the caches as the runner reads a prompt, and read on from copies
// of a stored cache, which must not change it.
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/models/ModelFactory.h"
#include "engine/models/testing/ReferenceModels.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace mx = mlx::core;
using namespace quen::models;
using namespace quen::models::testing;

namespace {

const char* const lfm2Base = R"({"model_type": "lfm2", "vocab_size": 96, "hidden_size": 64,
    "num_hidden_layers": 4, "num_attention_heads": 4, "num_key_value_heads": 2, "max_position_embeddings": 256,
    "norm_eps": 1e-5, "conv_bias": false, "conv_L_cache": 3, "block_dim": 64, "block_ff_dim": 200,
    "block_multiple_of": 64, "block_ffn_dim_multiplier": 1.0, "block_auto_adjust_ff_dim": true,
    "rope_theta": 1000000.0, "layer_types": ["conv", "full_attention", "conv", "conv"]})";

const char* const qwen35Text = R"({"model_type": "qwen3_5_text", "vocab_size": 96, "hidden_size": 64,
    "num_hidden_layers": 4, "num_attention_heads": 4, "num_key_value_heads": 2, "head_dim": 32,
    "intermediate_size": 128, "rms_norm_eps": 1e-6, "max_position_embeddings": 256,
    "linear_num_key_heads": 2, "linear_num_value_heads": 4, "linear_key_head_dim": 32,
    "linear_value_head_dim": 16, "linear_conv_kernel_dim": 4, "full_attention_interval": 4,
    "tie_word_embeddings": true, "rope_parameters": {"rope_type": "default", "rope_theta": 10000,
    "partial_rotary_factor": 0.25, "mrope_section": [1, 1, 2]}})";

const char* const eightBit = R"({"quantization": {"group_size": 64, "bits": 8}})";

struct Case {
  const char* name;
  nlohmann::json config;
  bool hubLayout = false;  // saved as the Hugging Face checkpoint, which the loader sanitizes
};

nlohmann::json merged(const char* base, const char* extra) {
  auto out = nlohmann::json::parse(base);
  out.merge_patch(nlohmann::json::parse(extra));
  return out;
}

std::vector<Case> cases() {
  auto nested = [](const char* text, const char* extra) {
    auto config = merged(R"({"model_type": "qwen3_5"})", extra);
    config["text_config"] = merged(qwen35Text, text);
    return config;
  };
  return {
      // As the catalogue's: 8-bit, layer types listed, feed-forward width adjusted (200 -> 192).
      {"Lfm2EightBit", merged(lfm2Base, eightBit)},
      {"Lfm2HubLayoutWithConvBias",
       merged(lfm2Base, R"({"conv_bias": true, "layer_types": null, "full_attn_idxs": [0, 2],
           "rope_parameters": {"rope_theta": 5000.0}, "block_ffn_dim_multiplier": 1.5})"),
       true},
      // As the catalogue's: text model under "text_config", 8-bit, tied head, two value heads per key head.
      {"Qwen35EightBit", nested("{}", eightBit)},
      {"Qwen35HubLayoutUntied", nested(R"({"tie_word_embeddings": false, "num_hidden_layers": 8})", "{}"), true},
      {"Qwen35TopLevelEightBitUntied",
       merged(qwen35Text, R"({"model_type": "qwen3_5", "tie_word_embeddings": false, "linear_num_value_heads": 2, "linear_value_head_dim": 32,
           "quantization": {"group_size": 64, "bits": 8}})")},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

mx::array idArray(const std::vector<int32_t>& ids, size_t from, size_t to) {
  return mx::array(ids.data() + from, {1, static_cast<int>(to - from)}, mx::int32);
}

std::vector<float> values(const mx::array& a) {
  auto f = mx::astype(a, mx::float32);
  mx::eval(f);
  return std::vector<float>(f.data<float>(), f.data<float>() + f.size());
}

class HybridArchitecture : public ::testing::TestWithParam<Case> {
 protected:
  // MLX's own kernels, as in mlx-lm.
  quen::engine::FastKernelsScope mlxKernels_{false};
  const std::vector<int32_t> ids_ = {1, 5, 9, 33, 2, 71, 14, 90, 3, 3, 60, 8};
  Synthetic ref_;
  float scale_ = 1;

  // Rows [from, to) of `logits` ([1, to - from, width]) against mlx-lm's.
  void expectRows(const mx::array& logits, size_t from, size_t to, float tolerance, const char* what) {
    ASSERT_EQ(logits.shape(), (mx::Shape{1, static_cast<int>(to - from), ref_.width})) << what;
    const auto ours = values(logits);
    for (size_t pos = from; pos < to; ++pos) {
      float worst = 0;
      for (int j = 0; j < ref_.width; ++j)
        worst = std::max(worst, std::abs(ours[(pos - from) * ref_.width + j] - ref_.logits[pos * ref_.width + j]));
      EXPECT_LE(worst, tolerance * scale_) << what << ", position " << pos;
    }
  }
};

TEST_P(HybridArchitecture, LogitsMatchMlxLmThroughChunksAndCopiedCaches) {
  QTemporaryDir dir;
  ref_ = syntheticReference(dir.path(), GetParam().config.dump(), ids_,
                            GetParam().hubLayout ? QStringList{"--hub-layout"} : QStringList{});
  ASSERT_TRUE(ref_.error.isEmpty()) << ref_.error.toStdString();
  for (float v : ref_.logits) scale_ = std::max(scale_, std::abs(v));
  LoadedModel loaded = loadModel(dir.path().toStdString());
  LanguageModel& model = *loaded.model;
  const size_t n = ids_.size();

  Caches once = model.makeCaches();
  expectRows(model(idArray(ids_, 0, n), once), 0, n, 1e-4f, "at once");
  Caches lastOnly = model.makeCaches();
  auto last = model.lastLogits(idArray(ids_, 0, n), lastOnly);
  expectRows(last, n - 1, n, 1e-4f, "last position only");

  // The fast kernels (the recurrence and convolution primitives, float32
  // sums in matrix products) stay within rounding of mlx-lm.
  {
    quen::engine::FastKernelsScope fast(true);
    Caches caches = model.makeCaches();
    expectRows(model(idArray(ids_, 0, 1), caches), 0, 1, 1e-3f, "fast kernels");
    expectRows(model(idArray(ids_, 1, n), caches), 1, n, 1e-3f, "fast kernels");
  }

  // Chunks as the runner's prefill reads them, state evaluated after each;
  // the first a single token from the empty state.
  Caches chunked = model.makeCaches();
  size_t from = 0;
  for (size_t size : {1, 4, 4}) {
    expectRows(model(idArray(ids_, from, from + size), chunked), from, from + size, 1e-3f, "chunk");
    evalCaches(chunked);
    from += size;
  }
  for (const auto& c : chunked) EXPECT_EQ(c->offset(), static_cast<int>(from));

  // `chunked` is now a stored head of n - 3 tokens: copies read on from it.
  std::vector<std::vector<float>> stored;
  for (const auto& c : chunked)
    for (const auto& a : c->state()) stored.push_back(values(a));
  Caches first = copyCaches(chunked);
  expectRows(model(idArray(ids_, from, n), first), from, n, 1e-3f, "first copy");
  for (int t : {42, 43, 44}) model(mx::array({t}, {1, 1}, mx::int32), first);
  evalCaches(first);
  Caches second = copyCaches(chunked);
  for (size_t i = from; i < n; ++i)
    expectRows(model(idArray(ids_, i, i + 1), second), i, i + 1, 1e-3f, "second copy, one token at a time");

  size_t k = 0;
  for (const auto& c : chunked) {
    EXPECT_EQ(c->offset(), static_cast<int>(from));
    for (const auto& a : c->state()) EXPECT_EQ(values(a), stored.at(k++)) << "the stored head changed";
  }
  EXPECT_EQ(k, stored.size());
  EXPECT_EQ(first[0]->offset(), static_cast<int>(n) + 3);
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, HybridArchitecture, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
