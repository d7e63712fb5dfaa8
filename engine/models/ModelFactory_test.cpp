#include "engine/models/ModelFactory.h"

#include "engine/models/Bert.h"
#include "engine/models/ModelError.h"
#include "engine/testing/LimitedChild.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace mx = mlx::core;
using namespace quen::models;

namespace {

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ModelError& e) {
    return e.what();
  }
  return "no error";
}

class ModelFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("quen-model-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void writeConfig(const nlohmann::json& j) { std::ofstream(folder / "config.json") << j.dump(); }

  // A one-layer Llama: hidden 8, 2 heads of 4 over 1 KV head, vocabulary 16.
  std::unordered_map<std::string, mx::array> tinyLlama() {
    std::unordered_map<std::string, mx::array> w;
    auto add = [&](const std::string& name, mx::Shape shape) {
      w.insert_or_assign(name, mx::random::normal(shape, mx::float32, 0.0f, 0.3f, mx::random::key(w.size())));
    };
    add("model.embed_tokens.weight", {16, 8});
    const std::string p = "model.layers.0.";
    add(p + "self_attn.q_proj.weight", {8, 8});
    add(p + "self_attn.k_proj.weight", {4, 8});
    add(p + "self_attn.v_proj.weight", {4, 8});
    add(p + "self_attn.o_proj.weight", {8, 8});
    add(p + "mlp.gate_proj.weight", {12, 8});
    add(p + "mlp.up_proj.weight", {12, 8});
    add(p + "mlp.down_proj.weight", {8, 12});
    add(p + "input_layernorm.weight", {8});
    add(p + "post_attention_layernorm.weight", {8});
    add("model.norm.weight", {8});
    return w;
  }

  nlohmann::json tinyConfig() {
    return {{"model_type", "llama"},   {"hidden_size", 8},          {"num_hidden_layers", 1},
            {"num_attention_heads", 2}, {"num_key_value_heads", 1},  {"intermediate_size", 12},
            {"vocab_size", 16},         {"rms_norm_eps", 1e-5},      {"tie_word_embeddings", true}};
  }

  std::filesystem::path folder;
};

TEST_F(ModelFolder, LoadErrorsSayWhatIsWrong) {
  EXPECT_NE(errorOf([&] { loadModel(folder / "absent"); }).find("config.json"), std::string::npos);
  writeConfig(tinyConfig());
  EXPECT_NE(errorOf([&] { loadModel(folder); }).find("no model*.safetensors"), std::string::npos);

  auto weights = tinyLlama();
  weights.erase("model.layers.0.mlp.up_proj.weight");
  mx::save_safetensors((folder / "model.safetensors").string(), weights);
  EXPECT_EQ(errorOf([&] { loadModel(folder); }),
            "the checkpoint has no tensor \"model.layers.0.mlp.up_proj.weight\"");

  auto config = tinyConfig();
  config["model_type"] = "gpt9";
  EXPECT_EQ(errorOf([&] { makeModel(parseConfig(config), Weights(tinyLlama())); }),
            "model type \"gpt9\" is not supported");
}

// Hostile numbers in config.json: each fails with an error naming its field,
// for every architecture, instead of a division by zero, an undefined
// conversion or an allocation sized by the number.
TEST_F(ModelFolder, ConfigNumbersOutOfRangeNameTheirField) {
  struct Case {
    const char* field;
    nlohmann::json value;
  };
  const std::vector<Case> cases = {
      {"num_attention_heads", 0},        {"num_attention_heads", -3},     {"num_key_value_heads", 0},
      {"hidden_size", 1e12},             {"hidden_size", 0},              {"hidden_size", 8.5},
      {"num_hidden_layers", 1e9},        {"num_hidden_layers", -5},       {"num_hidden_layers", 0},
      {"head_dim", -1},                  {"head_dim", 1e10},              {"max_position_embeddings", 1e30},
      {"rms_norm_eps", -1.0},            {"rope_theta", 0},
  };
  const std::vector<std::string> types = {"llama", "mistral3", "qwen3_5", "gemma4_text", "gemma4", "lfm2", "bert"};
  for (const auto& type : types) {
    for (const auto& c : cases) {
      const std::string field = c.field;
      // Fields an architecture does not read cannot fail.
      if (type == "lfm2" && (field == "head_dim" || field == "rms_norm_eps" || field == "max_position_embeddings"))
        continue;
      if (type == "bert" && (field == "num_key_value_heads" || field == "head_dim" || field == "rms_norm_eps"))
        continue;
      // These take RoPE's base from "rope_parameters" alone.
      if ((type == "gemma4_text" || type == "gemma4" || type == "qwen3_5" || type == "bert") && field == "rope_theta")
        continue;
      SCOPED_TRACE(type + " " + field + " = " + c.value.dump());
      nlohmann::json config = tinyConfig();
      config["model_type"] = type;
      config["layer_types"] = {"full_attention"};
      config[field] = c.value;
      if (type == "lfm2") config["norm_eps"] = config["rms_norm_eps"];
      if (type == "mistral3" || type == "gemma4") {
        nlohmann::json text = config;
        text["model_type"] = type == "gemma4" ? "gemma4_text" : "llama";
        config = {{"model_type", type}, {"text_config", text}};
      }
      std::string error;
      if (type == "bert") {
        writeConfig(config);
        mx::save_safetensors((folder / "model.safetensors").string(), {{"x", mx::array(0.0f)}});
        error = errorOf([&] { BertEncoder::load(folder); });
      } else {
        error = errorOf([&] { makeModel(parseConfig(config), Weights(tinyLlama())); });
      }
      EXPECT_NE(error.find("\"" + field + "\""), std::string::npos) << error;
    }
  }
  // RoPE scaling parameters of every kind.
  for (const nlohmann::json& scaling : {nlohmann::json{{"type", "linear"}, {"factor", 0}},
                                        nlohmann::json{{"rope_type", "llama3"}, {"factor", -2}},
                                        nlohmann::json{{"rope_type", "yarn"}, {"factor", 1e300}}}) {
    nlohmann::json config = tinyConfig();
    config["rope_scaling"] = scaling;
    const std::string error = errorOf([&] { makeModel(parseConfig(config), Weights(tinyLlama())); });
    EXPECT_NE(error.find("\"factor\""), std::string::npos) << scaling.dump() << ": " << error;
  }
}

// A weights file or config.json that is a pipe once made the load wait for
// a writer forever.
TEST_F(ModelFolder, WeightsOrConfigThatAreNoFileFailAtOnce) {
  writeConfig(tinyConfig());
  ::mkfifo((folder / "model.safetensors").c_str(), 0644);
  const std::filesystem::path f = folder;
  EXPECT_TRUE(quen::engine::testing::inLimitedChild([&] {
    return errorOf([&] { loadModel(f); }).find("not a regular file") != std::string::npos;
  }, 10, 1ull << 30));
  std::filesystem::remove(folder / "config.json");
  ::mkfifo((folder / "config.json").c_str(), 0644);
  EXPECT_TRUE(quen::engine::testing::inLimitedChild([&] {
    return errorOf([&] { loadModel(f); }).find("not a regular file") != std::string::npos;
  }, 10, 1ull << 30));
}

TEST_F(ModelFolder, TinyLlamaRunsWithItsCaches) {
  writeConfig(tinyConfig());
  mx::save_safetensors((folder / "model.safetensors").string(), tinyLlama());
  LoadedModel loaded = loadModel(folder);
  EXPECT_EQ(loaded.model->parameters().size(), 11u);

  Caches caches = loaded.model->makeCaches();
  ASSERT_EQ(caches.size(), 1u);
  auto logits = (*loaded.model)(mx::array({1, 2, 3}, {1, 3}, mx::int32), caches);
  EXPECT_EQ(logits.shape(), (mx::Shape{1, 3, 16}));
  EXPECT_EQ(caches[0]->offset(), 3);
  (*loaded.model)(mx::array({4}, {1, 1}, mx::int32), caches);
  EXPECT_EQ(caches[0]->offset(), 4);
}

// Both layouts of a vision-language checkpoint end in the converter's names,
// without the other towers' tensors.
TEST(LanguageModelWeights, RenamesAndDropsTowers) {
  std::unordered_map<std::string, mx::array> in;
  for (const char* name : {"model.language_model.layers.0.mlp.up_proj.weight", "lm_head.weight", "lm_head.scales",
                           "language_model.model.norm.weight", "language_model.lm_head.biases",
                           "model.vision_tower.patch.weight", "vision_tower.blocks.0.weight",
                           "model.multi_modal_projector.linear.weight", "model.audio_tower.conv.weight"})
    in.insert_or_assign(name, mx::array(0.0f));
  const Weights out = languageModelWeights(Weights(in), {"vision_tower", "multi_modal_projector"});
  std::set<std::string> names;
  for (const auto& [name, value] : out.all()) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"language_model.model.layers.0.mlp.up_proj.weight",
                                          "language_model.lm_head.weight", "language_model.lm_head.scales",
                                          "language_model.model.norm.weight", "language_model.lm_head.biases",
                                          "model.audio_tower.conv.weight"}));
}

}  // namespace
