#include "engine/models/ModelFactory.h"

#include "engine/models/ModelError.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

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
