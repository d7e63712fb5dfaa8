// Every architecture of the catalogue opened as the application opens a
// model: a small random-weight checkpoint that mlx-lm builds and quantizes
// to 8 bits (reference.py synthetic), with SmolLM2's tokenizer and chat
// template beside it, placed in the models folder, loaded by the local engine
// on its loading thread and asked one request on the server's worker. The
// RoPE scalings with computed periods (llama3, YaRN, proportional) are among
// them.
#include "engines/LocalModelEngine.h"

#include "core/testing/TestModels.h"
#include "engine/models/testing/ReferenceModels.h"
#include "engines/testing/EngineFixture.h"
#include "engines/testing/SmolLM2Install.h"
#include "prompt/PromptBuilder.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace quen;
using namespace quen::testing;

namespace {

constexpr int modelWaitMs = 300000;
// SmolLM2's vocabulary, so every id its tokenizer gives has a row.
constexpr int vocab = 49152;

struct Case {
  const char* name;
  const char* config;
};

const Case cases[] = {
    {"Llama", R"({"model_type": "llama", "rope_theta": 100000})"},
    // Llama 3.2's frequency bands.
    {"LlamaLlama3Scaling", R"({"model_type": "llama", "rope_theta": 500000, "rope_scaling": {"rope_type": "llama3",
        "factor": 32.0, "low_freq_factor": 1.0, "high_freq_factor": 4.0, "original_max_position_embeddings": 8192}})"},
    {"LlamaYarnScaling", R"({"model_type": "llama", "rope_scaling": {"type": "yarn", "factor": 4.0,
        "original_max_position_embeddings": 64, "beta_fast": 32, "beta_slow": 1, "mscale": 1.0, "mscale_all_dim": 0}})"},
    {"SmolLM3", R"({"model_type": "smollm3", "num_hidden_layers": 4})"},
    // Ministral 3 inside its vision-language wrapper: YaRN and the scaled queries.
    {"Ministral3", R"({"model_type": "mistral3", "text_config": {"model_type": "ministral3",
        "rope_parameters": {"rope_type": "yarn", "rope_theta": 1000000.0, "factor": 16.0,
        "original_max_position_embeddings": 8, "beta_fast": 32.0, "beta_slow": 1.0, "mscale": 1.0,
        "mscale_all_dim": 1.0, "llama_4_scaling_beta": 0.1}}})"},
    // Gemma 4 shaped like E2B: proportional RoPE on the full layers, sliding
    // windows, shared keys and values, per-layer embeddings.
    {"Gemma4", R"({"model_type": "gemma4", "text_config": {"model_type": "gemma4_text", "num_hidden_layers": 6,
        "num_attention_heads": 4, "num_key_value_heads": 1, "head_dim": 32, "global_head_dim": 64,
        "num_kv_shared_layers": 3, "hidden_size_per_layer_input": 64, "sliding_window": 8, "rms_norm_eps": 1e-6,
        "layer_types": ["sliding_attention", "sliding_attention", "full_attention", "sliding_attention",
                        "sliding_attention", "full_attention"]}})"},
    {"Lfm2", R"({"model_type": "lfm2", "num_hidden_layers": 4, "norm_eps": 1e-5, "conv_bias": false,
        "conv_L_cache": 3, "block_dim": 64, "block_ff_dim": 200, "block_multiple_of": 64,
        "block_ffn_dim_multiplier": 1.0, "block_auto_adjust_ff_dim": true, "rope_theta": 1000000.0,
        "layer_types": ["conv", "full_attention", "conv", "conv"]})"},
    {"Qwen35", R"({"model_type": "qwen3_5", "text_config": {"model_type": "qwen3_5_text", "num_hidden_layers": 4,
        "head_dim": 32, "rms_norm_eps": 1e-6, "linear_num_key_heads": 2, "linear_num_value_heads": 4,
        "linear_key_head_dim": 32, "linear_value_head_dim": 16, "linear_conv_kernel_dim": 4,
        "full_attention_interval": 4, "tie_word_embeddings": true, "rope_parameters": {"rope_type": "default",
        "rope_theta": 10000, "partial_rotary_factor": 0.25, "mrope_section": [1, 1, 2]}}})"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The sizes every case shares; a wrapper's text model gets them under
// "text_config".
nlohmann::json fullConfig(const Case& c) {
  const nlohmann::json sizes = {{"hidden_size", 64},         {"num_hidden_layers", 2},    {"num_attention_heads", 4},
                                {"num_key_value_heads", 2},  {"intermediate_size", 128}, {"vocab_size", vocab},
                                {"rms_norm_eps", 1e-5},      {"max_position_embeddings", 4096}};
  nlohmann::json config = nlohmann::json::parse(c.config);
  nlohmann::json& text = config.contains("text_config") ? config["text_config"] : config;
  nlohmann::json merged = sizes;
  merged.merge_patch(text);
  if (merged.value("model_type", "") == "gemma4_text") merged["vocab_size_per_layer_input"] = vocab;
  text = merged;
  if (&text != &config) config["vocab_size"] = vocab;
  config["quantization"] = {{"group_size", 64}, {"bits", 8}};
  return config;
}

LocalModel tinyModel(const Case& c) {
  LocalModel m = smolLM2Model();
  m.id = QStringLiteral("tiny-") + QString::fromLatin1(c.name).toLower();
  m.name = QStringLiteral("Tiny ") + QString::fromLatin1(c.name);
  return m;
}

class CatalogueArchitecture : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { qunsetenv("QUENBROOK_HOME"); }

  static bool useHome(const QTemporaryDir& dir) { return qputenv("QUENBROOK_HOME", dir.path().toUtf8()); }

  QTemporaryDir home;
  bool homeSet = useHome(home);
  RequestLog log;
};

TEST_P(CatalogueArchitecture, LoadsOffTheMainThreadAndAnswersOnTheWorker) {
  QUEN_REQUIRE_MODEL(smolLM2, models::testing::smolLM2Repo);
  ASSERT_TRUE(home.isValid());
  log.setDiskSwitch([] { return false; });
  const LocalModel model = tinyModel(GetParam());
  const QString folder = modelFolder(model);
  const QString error = models::testing::runReference(
      {"synthetic", folder, "--config", QString::fromStdString(fullConfig(GetParam()).dump()), "--ids", "1,2,3"});
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  for (const QString& name : QDir(smolLM2.folder).entryList(QDir::Files)) {
    if (name == "config.json" || name.endsWith(".safetensors") || name == "README.md") continue;
    ASSERT_TRUE(QFile::copy(QFileInfo(smolLM2.folder + "/" + name).canonicalFilePath(), folder + "/" + name)) << name.toStdString();
  }
  ASSERT_TRUE(isInstalled(model));

  LocalModelEngine engine{dunmarrowOpener(), log};
  engine.select(model);
  engine.setEnabled(true);
  engine.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.status().kind != LocalModelEngine::Status::Kind::starting; },
                              modelWaitMs));
  ASSERT_TRUE(engine.status() == LocalModelEngine::Status::ready()) << engine.status().text.toStdString();

  PromptContext context;
  context.app = "Mail";
  context.title = "Slides for Friday";
  context.excerpt = "Ana: can you send the slides for the review by Friday?";
  const QString prefix = "Hi Ana, I will send the slides";
  auto future = engine.generate(CompleteMode::complete, prefix, PromptBuilder::instructions(CompleteMode::complete, {}),
                                PromptBuilder::sections(context).join('\n') + '\n',
                                PromptBuilder::prompt(CompleteMode::complete, prefix, context), context, {}, {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, modelWaitMs));
  const LocalModelEngine::Reply reply = future.result();
  EXPECT_EQ(reply.error, std::nullopt) << reply.error.value_or(QString()).toStdString();
  EXPECT_FALSE(reply.cancelled);
  EXPECT_FALSE(reply.reply.isEmpty()) << "the model wrote nothing";
  engine.stop();
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueArchitecture, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
