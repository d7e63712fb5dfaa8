// Every architecture option of the inference library against mlx-lm, on
// small checkpoints with random weights that mlx-lm itself builds, quantizes
// and saves (reference.py synthetic): RoPE scalings, layers without RoPE,
// untied heads, biases, quantization with per-layer overrides, Ministral 3
// and Gemma 4; read at once, a token at a time, and in chunks on copied
// caches.
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/models/KVCache.h"
#include "engine/models/ModelFactory.h"
#include "engine/models/testing/ReferenceModels.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace mx = mlx::core;
using namespace quen::models;

namespace {

struct Case {
  const char* name;
  const char* family;  // the base config: "llama", "mistral3", "ministral3", "gemma4" or "gemma4_text"
  const char* extra;   // merged into the base config
  bool hubLayout = false;  // saved as the Hugging Face checkpoint, with the other towers' tensors
};

const char* const eightBit = R"({"quantization": {"group_size": 64, "bits": 8}})";

const Case cases[] = {
    {"TiedDefaultRope", "llama", "{}"},
    {"UntiedHeadAndBiases", "llama", R"({"tie_word_embeddings": false, "attention_bias": true, "mlp_bias": true})"},
    {"ExplicitHeadDim", "llama", R"({"head_dim": 32})"},
    {"TraditionalRope", "llama", R"({"rope_traditional": true, "rope_theta": 500000})"},
    {"LinearRope", "llama", R"({"rope_scaling": {"rope_type": "linear", "factor": 4.0}})"},
    {"Llama3Rope", "llama", R"({"rope_theta": 500000, "rope_scaling": {"rope_type": "llama3", "factor": 32.0,
        "low_freq_factor": 1.0, "high_freq_factor": 4.0, "original_max_position_embeddings": 64}})"},
    {"YarnRope", "llama", R"({"rope_scaling": {"type": "yarn", "factor": 4.0, "original_max_position_embeddings": 64,
        "beta_fast": 32, "beta_slow": 1, "mscale": 1.0, "mscale_all_dim": 0}})"},
    {"SmolLM3WithoutRopeEverySecondLayer", "llama", R"({"model_type": "smollm3", "no_rope_layer_interval": 2})"},
    {"SmolLM3ExplicitLayers", "llama", R"({"model_type": "smollm3", "num_hidden_layers": 3, "no_rope_layers": [0, 1, 0]})"},
    {"EightBitGroup64", "llama", eightBit},
    {"EightBitUntied", "llama", R"({"tie_word_embeddings": false, "quantization": {"group_size": 64, "bits": 8, "mode": "affine"}})"},
    {"FourBitWithOverride", "llama", R"({"quantization": {"group_size": 32, "bits": 4,
        "model.layers.0.mlp.down_proj": {"group_size": 64, "bits": 8}}})"},
    // Ministral 3 inside its vision-language wrapper: YaRN, queries scaled
    // from position 8 on, the wrapper's untied head.
    {"Mistral3EightBit", "mistral3", eightBit},
    {"Mistral3HubLayout", "mistral3", "{}", true},
    {"Mistral3SlidingLayers", "mistral3", R"({"text_config": {"num_hidden_layers": 3, "sliding_window": 6,
        "layer_types": ["sliding_attention", "full_attention", "sliding_attention"], "tie_word_embeddings": true}})"},
    {"Ministral3Alone", "ministral3", "{}"},
    // Gemma 4 shaped like E2B: sliding and full layers of their own head
    // sizes, the last three reading earlier layers' keys and values with a
    // double-wide MLP, per-layer embeddings; window 8 of a 24-token prompt.
    {"Gemma4EightBit", "gemma4", eightBit},
    {"Gemma4UntiedWithoutSharingOrPerLayerInputs", "gemma4", R"({"text_config": {"num_kv_shared_layers": 0,
        "hidden_size_per_layer_input": 0, "tie_word_embeddings": false, "layer_types": null,
        "sliding_window_pattern": 3}})"},
    {"Gemma4HubLayout", "gemma4", "{}", true},
    {"Gemma4TextAlone", "gemma4_text", "{}"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

nlohmann::json baseConfig(const std::string& family) {
  const nlohmann::json ministral3 = {
      {"model_type", "ministral3"}, {"hidden_size", 64}, {"num_hidden_layers", 2}, {"num_attention_heads", 4},
      {"num_key_value_heads", 2}, {"intermediate_size", 128}, {"vocab_size", 96}, {"rms_norm_eps", 1e-5},
      {"max_position_embeddings", 256},
      {"rope_parameters", {{"rope_type", "yarn"}, {"rope_theta", 1000000.0}, {"factor", 16.0},
                           {"original_max_position_embeddings", 8}, {"beta_fast", 32.0}, {"beta_slow", 1.0},
                           {"mscale", 1.0}, {"mscale_all_dim", 1.0}, {"llama_4_scaling_beta", 0.1}}}};
  const nlohmann::json gemma4 = {
      {"model_type", "gemma4_text"}, {"hidden_size", 64}, {"num_hidden_layers", 6}, {"intermediate_size", 128},
      {"num_attention_heads", 4}, {"num_key_value_heads", 1}, {"head_dim", 32}, {"global_head_dim", 64},
      {"num_kv_shared_layers", 3}, {"hidden_size_per_layer_input", 64}, {"vocab_size", 96},
      {"vocab_size_per_layer_input", 96}, {"sliding_window", 8}, {"rms_norm_eps", 1e-6},
      {"max_position_embeddings", 256},
      {"layer_types", {"sliding_attention", "sliding_attention", "full_attention", "sliding_attention",
                       "sliding_attention", "full_attention"}}};
  if (family == "mistral3") return {{"model_type", "mistral3"}, {"text_config", ministral3}};
  if (family == "ministral3") return ministral3;
  if (family == "gemma4") return {{"model_type", "gemma4"}, {"vocab_size", 96}, {"text_config", gemma4}};
  if (family == "gemma4_text") return gemma4;
  return {{"model_type", "llama"},       {"hidden_size", 64},         {"num_hidden_layers", 2},
          {"num_attention_heads", 4},    {"num_key_value_heads", 2},  {"intermediate_size", 128},
          {"vocab_size", 96},            {"rms_norm_eps", 1e-5},      {"rope_theta", 10000},
          {"max_position_embeddings", 256}};
}

const int width = 96;

// The largest difference of `logits` ([1, L, width]) from the reference
// rows starting at position `from`.
float worstDifference(const mx::array& logits, const float* theirs, int from) {
  auto ours = mx::astype(logits, mx::float32);
  mx::eval(ours);
  float worst = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    worst = std::max(worst, std::abs(ours.data<float>()[i] - theirs[static_cast<size_t>(from) * width + i]));
  return worst;
}

// Reads ids[from, to) in chunks of `chunk`, evaluating the caches after each
// as the runner does; every position's logits must match.
void readInChunks(const LanguageModel& model, Caches& caches, const std::vector<int32_t>& ids, int from, int to,
                  int chunk, const float* theirs, float tolerance) {
  for (int at = from; at < to; at += chunk) {
    const int count = std::min(chunk, to - at);
    auto logits = model(mx::array(ids.data() + at, {1, count}, mx::int32), caches);
    evalCaches(caches);
    EXPECT_LE(worstDifference(logits, theirs, at), tolerance) << "chunk of " << count << " at " << at;
  }
}

class Architecture : public ::testing::TestWithParam<Case> {};

TEST_P(Architecture, LogitsMatchMlxLm) {
  // MLX's own kernels, as in mlx-lm: the tolerance leaves no room for
  // another summation order.
  quen::engine::FastKernelsScope mlxKernels(false);
  nlohmann::json config = baseConfig(GetParam().family);
  config.merge_patch(nlohmann::json::parse(GetParam().extra));
  const std::vector<int32_t> ids = {1, 5, 9, 33, 2, 71, 14, 90, 3, 3, 60, 8, 17, 44, 95, 0, 26, 26, 81, 7, 52, 38, 11, 64};
  const int n = static_cast<int>(ids.size());
  QStringList idText;
  for (int id : ids) idText << QString::number(id);

  QTemporaryDir dir;
  QStringList arguments{"synthetic", dir.path(), "--config", QString::fromStdString(config.dump()), "--ids",
                        idText.join(',')};
  if (GetParam().hubLayout) arguments << "--hub-layout";
  const QString error = quen::models::testing::runReference(arguments);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  QFile raw(dir.path() + "/logits.f32");
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  ASSERT_EQ(bytes.size(), static_cast<qsizetype>(ids.size() * width * sizeof(float)));
  const auto* theirs = reinterpret_cast<const float*>(bytes.constData());
  float scale = 0;
  for (size_t i = 0; i < ids.size() * width; ++i) scale = std::max(scale, std::abs(theirs[i]));
  const float tight = 1e-4f * std::max(scale, 1.0f);
  const float loose = 1e-3f * std::max(scale, 1.0f);

  LoadedModel loaded = loadModel(dir.path().toStdString());
  const LanguageModel& model = *loaded.model;
  Caches caches = model.makeCaches();
  auto logits = model(mx::array(ids.data(), {1, n}, mx::int32), caches);
  ASSERT_EQ(logits.shape(), (mx::Shape{1, n, width}));
  EXPECT_LE(worstDifference(logits, theirs, 0), tight);

  // The last position alone, as a prompt read at once for sampling wants it.
  Caches once = model.makeCaches();
  auto last = model.lastLogits(mx::array(ids.data(), {1, n}, mx::int32), once);
  ASSERT_EQ(last.shape(), (mx::Shape{1, 1, width}));
  EXPECT_EQ(once[0]->offset(), n);
  EXPECT_LE(worstDifference(last, theirs, n - 1), tight);

  // The same positions read one at a time through the caches.
  Caches stepped = model.makeCaches();
  readInChunks(model, stepped, ids, 0, n, 1, theirs, loose);

  // A prefill in chunks, then the rest read on a copy of its caches, twice:
  // the copy leaves what it was copied from as it was.
  Caches head = model.makeCaches();
  readInChunks(model, head, ids, 0, 13, 5, theirs, loose);
  for (int chunk : {3, 11}) {
    SCOPED_TRACE("rest in chunks of " + std::to_string(chunk));
    Caches copy = copyCaches(head);
    readInChunks(model, copy, ids, 13, n, chunk, theirs, loose);
    EXPECT_EQ(head[0]->offset(), 13);
  }

  // The same through the engine's own kernels, as the application runs:
  // float32 sums in another order.
  quen::engine::FastKernelsScope fastKernels(true);
  Caches fast = model.makeCaches();
  readInChunks(model, fast, ids, 0, 13, 5, theirs, loose);
  Caches fastCopy = copyCaches(fast);
  readInChunks(model, fastCopy, ids, 13, n, 1, theirs, loose);
  readInChunks(model, fast, ids, 13, n, 11, theirs, loose);
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, Architecture, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
