#include "engine/download/ShardPlan.h"

#include "engine/DunmarrowError.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quen::engine {
namespace {

constexpr int64_t MiB = 1024 * 1024;

nlohmann::json entry(int64_t start, int64_t end) {
  return {{"dtype", "BF16"}, {"shape", {2, 3}}, {"data_offsets", {start, end}}};
}

Tensor tensor(const std::string& key, int64_t start, int64_t end) { return {key, "U8", {end - start}, start, end}; }

std::vector<int64_t> counts(const ShardLayout& layout) {
  std::vector<int64_t> out;
  for (const auto& p : layout.pieces) out.push_back(p.count);
  return out;
}

TEST(ShardPlan, DropsOtherModalitiesAndMalformedEntriesByName) {
  const char* dropped[] = {"vision_tower.encoder.x", "multi_modal_projector.w", "model.visual.blocks.0",
                           "visual.merger",          "mtp.fc",                  "model.mtp.layers.0",
                           "audio_tower.conv",       "embed_vision.w",          "__metadata__"};
  for (const char* name : dropped) EXPECT_FALSE(parseTensor(name, entry(0, 4))) << name;
  const char* kept[] = {"language_model.model.layers.0.mlp", "model.layers.0.self_attn", "visualizer"};
  for (const char* name : kept) EXPECT_TRUE(parseTensor(name, entry(0, 4))) << name;

  const nlohmann::json malformed[] = {
      nlohmann::json::array(),
      {{"dtype", "F32"}},
      {{"data_offsets", {1}}},
      {{"data_offsets", {0, 4, 8}}},
      {{"data_offsets", {"0", "4"}}},
      {{"data_offsets", {0.5, 4}}},
      {{"data_offsets", {8, 4}}},
      {{"data_offsets", {-4, 4}}},
  };
  for (const auto& value : malformed) EXPECT_FALSE(parseTensor("model.w", value)) << value.dump();

  const auto bare = parseTensor("model.w", {{"data_offsets", {4, 10}}, {"shape", {"x"}}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->dtype, "");
  EXPECT_TRUE(bare->shape.empty());
  EXPECT_EQ(bare->start, 4);
  EXPECT_EQ(bare->end, 10);
}

TEST(ShardPlan, ContiguousTensorsShareRequestsOfAtMostEightMiB) {
  struct Case {
    const char* what;
    std::vector<Tensor> tensors;
    std::vector<int64_t> pieces;
  };
  const Case cases[] = {
      {"1, 3 and 6 MiB back to back",
       {tensor("a", 0, MiB), tensor("b", MiB, 4 * MiB), tensor("c", 4 * MiB, 10 * MiB)},
       {4 * MiB, 6 * MiB}},
      {"20 MiB then 1 MiB", {tensor("a", 0, 20 * MiB), tensor("b", 20 * MiB, 21 * MiB)}, {8 * MiB, 8 * MiB, 5 * MiB}},
      {"a dropped tensor between two small ones", {tensor("a", 0, 10), tensor("b", 20, 30)}, {10, 10}},
      {"an empty tensor", {tensor("a", 0, 0), tensor("b", 0, 10)}, {10}},
  };
  for (const auto& c : cases) {
    const auto planned = planShards({{"s.safetensors", 64, c.tensors, std::nullopt}});
    ASSERT_EQ(planned.layouts.size(), 1u);
    EXPECT_EQ(counts(planned.layouts[0]), c.pieces) << c.what;
    // Pieces lie back to back after the header and read from the source's data section.
    const auto& layout = planned.layouts[0];
    int64_t at = static_cast<int64_t>(layout.header.size());
    for (const auto& p : layout.pieces) {
      EXPECT_EQ(p.at, at) << c.what;
      at += p.count;
    }
    EXPECT_EQ(layout.pieces.front().source, 64) << c.what;
  }
}

TEST(ShardPlan, HeadersArePaddedDeterministicAndDense) {
  // {"NAME":{"data_offsets":[0,4],"dtype":"U8","shape":[4]}} is 52 bytes plus the name.
  const std::string name(1001 - 52, 'n');
  const auto planned = planShards({{"s.safetensors", 8, {tensor(name, 100, 104)}, std::nullopt}});
  const std::string& header = planned.layouts[0].header;
  ASSERT_EQ(header.size(), 1016u);
  EXPECT_EQ(readHeaderLength(header), 1008u);
  EXPECT_EQ(header.substr(1009), std::string(7, ' '));
  EXPECT_EQ(header.find("__metadata__"), std::string::npos);
  EXPECT_EQ(planned.layouts[0].pieces[0].at, 1016);
  EXPECT_EQ(planned.layouts[0].pieces[0].source, 108);

  const std::vector<ShardPlan> plans = {
      {"a.safetensors", 8, {tensor("x", 10, 14), tensor("y", 30, 38)}, nlohmann::json{{"format", "pt"}}},
      {"b.safetensors", 8, {tensor("z", 0, 2)}, std::nullopt}};
  const auto first = planShards(plans);
  EXPECT_EQ(first.layouts[0].header, planShards(plans).layouts[0].header);
  EXPECT_EQ(first.total, 14);
  EXPECT_EQ(first.weightMap, (std::map<std::string, std::string>{
                                 {"x", "a.safetensors"}, {"y", "a.safetensors"}, {"z", "b.safetensors"}}));
  const auto json = nlohmann::json::parse(first.layouts[0].header.substr(8));
  EXPECT_EQ(json["x"]["data_offsets"], nlohmann::json::array({0, 4}));
  EXPECT_EQ(json["y"]["data_offsets"], nlohmann::json::array({4, 12}));
  EXPECT_EQ(json["__metadata__"], (nlohmann::json{{"format", "pt"}}));
}

class MergeQuantization : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quen-merge-XXXXXX";
    folder_ = ::mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  nlohmann::json local() const {
    std::ifstream in(folder_ / "config.json");
    return nlohmann::json::parse(in);
  }
  std::filesystem::path folder_;
};

TEST_F(MergeQuantization, TakesOnlyTheWeightsQuantizationEntries) {
  std::ofstream(folder_ / "config.json") << R"({"model_type":"llama","quantization_config":{"bits":4}})";
  mergeQuantization(R"({"model_type":"other","quantization":{"bits":8,"group_size":64}})", folder_);
  EXPECT_EQ(local(), (nlohmann::json{{"model_type", "llama"},
                                     {"quantization", {{"bits", 8}, {"group_size", 64}}},
                                     {"quantization_config", {{"bits", 4}}}}));
  mergeQuantization("[1]", folder_);
  EXPECT_EQ(local()["quantization"]["bits"], 8);
}

TEST_F(MergeQuantization, AMissingLocalConfigOrBadRemoteJsonFails) {
  EXPECT_THROW(mergeQuantization(R"({"quantization":{}})", folder_), DunmarrowError);
  std::ofstream(folder_ / "config.json") << "{}";
  EXPECT_THROW(mergeQuantization("{", folder_), nlohmann::json::exception);
}

}  // namespace
}  // namespace quen::engine
