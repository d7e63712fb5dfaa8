#include "engine/models/Config.h"

#include "engine/models/ModelError.h"

#include <fstream>

namespace quen::models {

namespace {

Quantization readQuantization(const nlohmann::json& block, const Quantization& fallback) {
  Quantization q = fallback;
  if (auto it = block.find("group_size"); it != block.end() && it->is_number_integer()) q.groupSize = it->get<int>();
  if (auto it = block.find("bits"); it != block.end() && it->is_number_integer()) q.bits = it->get<int>();
  if (auto it = block.find("mode"); it != block.end() && it->is_string()) q.mode = it->get<std::string>();
  return q;
}

}  // namespace

std::optional<Quantization> ModelConfig::quantizationOf(const std::string& prefix, bool hasScales) const {
  if (!quantization) return std::nullopt;
  if (auto it = quantizationOverrides.find(prefix); it != quantizationOverrides.end()) {
    // An override of `false` keeps the layer dense.
    if (it->is_object()) return readQuantization(*it, *quantization);
    return std::nullopt;
  }
  if (!hasScales) return std::nullopt;
  return quantization;
}

int ModelConfig::intValue(const char* key) const {
  auto it = json.find(key);
  if (it == json.end() || !it->is_number()) throw ModelError(std::string("config.json has no \"") + key + "\"");
  return it->get<int>();
}

int ModelConfig::intValue(const char* key, int fallback) const {
  auto it = json.find(key);
  return it != json.end() && it->is_number() ? it->get<int>() : fallback;
}

double ModelConfig::number(const char* key, double fallback) const {
  auto it = json.find(key);
  return it != json.end() && it->is_number() ? it->get<double>() : fallback;
}

bool ModelConfig::flag(const char* key, bool fallback) const {
  auto it = json.find(key);
  return it != json.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

ModelConfig parseConfig(const nlohmann::json& json) {
  if (!json.is_object()) throw ModelError("config.json is not a JSON object");
  ModelConfig config;
  config.json = json;
  if (auto it = json.find("model_type"); it != json.end() && it->is_string()) config.modelType = it->get<std::string>();
  if (auto it = json.find("quantization"); it != json.end() && it->is_object()) {
    config.quantization = readQuantization(*it, Quantization{});
    for (auto& [key, value] : it->items())
      if (key != "group_size" && key != "bits" && key != "mode") config.quantizationOverrides[key] = value;
  }
  return config;
}

ModelConfig textConfig(const ModelConfig& config) {
  auto it = config.json.find("text_config");
  if (it == config.json.end() || !it->is_object()) throw ModelError("config.json has no \"text_config\"");
  ModelConfig text = config;
  text.json = *it;
  text.modelType = text.json.value("model_type", std::string());
  return text;
}

ModelConfig readConfig(const std::filesystem::path& folder) {
  const auto path = folder / "config.json";
  std::ifstream in(path);
  if (!in) throw ModelError("cannot read " + path.string());
  nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded()) throw ModelError(path.string() + " is not valid JSON");
  return parseConfig(json);
}

}  // namespace quen::models
