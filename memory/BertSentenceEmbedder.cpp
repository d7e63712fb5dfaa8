#include "memory/BertSentenceEmbedder.h"

#include "engine/TokenizerBridge.h"
#include "engine/models/Bert.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>

namespace mx = mlx::core;

namespace quen {

struct BertSentenceEmbedder::Loaded {
  std::shared_ptr<engine::TokenizerBridge> tokenizer;
  models::BertEncoder encoder;
  int maxTokens;
  bool normalize;
};

namespace {

nlohmann::json readJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return nlohmann::json();
  return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace

BertSentenceEmbedder::BertSentenceEmbedder(std::filesystem::path folder, QString modelID,
                                           std::function<bool()> downloading)
    : folder_(std::move(folder)), modelID_(std::move(modelID)), downloading_(std::move(downloading)) {}

BertSentenceEmbedder::~BertSentenceEmbedder() = default;

QString BertSentenceEmbedder::load() {
  if (!std::filesystem::exists(folder_ / "config.json")) {
    if (downloading_ && downloading_()) throw EmbedderUnavailable("The on-device embedding model is still downloading");
    throw EmbedderUnavailable("No on-device embedding model for English");
  }
  // sentence-transformers cuts at its own sequence limit, not at the one
  // tokenizer.json may carry, so the file's truncation is dropped here.
  nlohmann::json tokenizerJson = readJson(folder_ / "tokenizer.json");
  if (!tokenizerJson.is_object()) throw std::runtime_error("tokenizer.json cannot be read");
  tokenizerJson["truncation"] = nullptr;
  std::ifstream configFile(folder_ / "tokenizer_config.json");
  const std::string config((std::istreambuf_iterator<char>(configFile)), std::istreambuf_iterator<char>());
  auto tokenizer = std::make_shared<engine::TokenizerBridge>(
      engine::tok::Tokenizer::fromJson(tokenizerJson.dump(), config));
  auto encoder = models::BertEncoder::load(folder_);
  int maxTokens = encoder.maxPositions();
  const nlohmann::json sentence = readJson(folder_ / "sentence_bert_config.json");
  if (sentence.is_object() && sentence.contains("max_seq_length") && sentence["max_seq_length"].is_number_integer())
    maxTokens = std::min(maxTokens, sentence["max_seq_length"].get<int>());
  bool normalize = false;
  const nlohmann::json modules = readJson(folder_ / "modules.json");
  if (modules.is_array())
    for (const auto& m : modules)
      if (m.is_object() && m.value("type", std::string()).ends_with(".Normalize")) normalize = true;
  loaded_ = std::make_unique<Loaded>(Loaded{std::move(tokenizer), std::move(encoder), std::max(2, maxTokens), normalize});
  return modelID_;
}

int BertSentenceEmbedder::maxTokens() const { return loaded_ ? loaded_->maxTokens : 0; }

std::optional<Vector> BertSentenceEmbedder::embed(const QString& text) {
  if (!loaded_ || text.isEmpty()) return std::nullopt;
  std::vector<int32_t> ids = loaded_->tokenizer->encode(text.toStdString(), true);
  if (ids.empty()) return std::nullopt;
  if (int(ids.size()) > loaded_->maxTokens) {
    // Keep the closing [SEP] after the cut, as the model saw in training.
    const int32_t last = ids.back();
    ids.resize(size_t(loaded_->maxTokens - 1));
    ids.push_back(last);
  }
  mx::array hidden = mx::astype(loaded_->encoder.encode(ids), mx::float32);
  mx::eval(hidden);
  const int rows = hidden.shape(0), dims = hidden.shape(1);
  const float* data = hidden.data<float>();
  std::vector<double> sums(size_t(dims), 0.0);
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < dims; ++k) sums[size_t(k)] += data[size_t(r) * size_t(dims) + size_t(k)];
  double norm = 0;
  for (double& s : sums) {
    s /= rows;
    norm += s * s;
  }
  norm = loaded_->normalize ? std::max(std::sqrt(norm), 1e-12) : 1.0;
  Vector out(static_cast<size_t>(dims));
  for (int k = 0; k < dims; ++k) out[size_t(k)] = float(sums[size_t(k)] / norm);
  return out;
}

}  // namespace quen
