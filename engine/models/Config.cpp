#include "engine/models/Config.h"

#include "engine/ModelFiles.h"
#include "engine/models/ModelError.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace quen::models {

namespace {

constexpr Bounds intBounds{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};

std::string shown(double v) {
  std::ostringstream out;
  out.precision(15);
  out << v;
  return out.str();
}

Quantization readQuantization(const nlohmann::json& block, const Quantization& fallback) {
  Quantization q = fallback;
  // The widths MLX's quantized kernels take.
  if (auto it = block.find("group_size"); it != block.end() && it->is_number())
    q.groupSize = static_cast<int>(checkedNumber("group_size", *it, {1, 1024}, true));
  if (auto it = block.find("bits"); it != block.end() && it->is_number())
    q.bits = static_cast<int>(checkedNumber("bits", *it, {1, 8}, true));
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

double checkedNumber(const char* key, const nlohmann::json& value, Bounds bounds, bool whole) {
  const std::string field = std::string("config.json: \"") + key + "\" ";
  if (!value.is_number()) throw ModelError(field + "is not a number");
  // Read as a double first: a cast of an out-of-range number to int is undefined.
  const double v = value.get<double>();
  if (!std::isfinite(v) || (whole && v != std::floor(v)))
    throw ModelError(field + "is " + value.dump() + ", not a " + (whole ? "whole " : "finite ") + "number");
  if (v < bounds.min || v > bounds.max)
    throw ModelError(field + "is " + value.dump() + "; it must be from " + shown(bounds.min) + " to " +
                     shown(bounds.max));
  return v;
}

int ModelConfig::intValue(const char* key) const { return intValue(key, intBounds); }

int ModelConfig::intValue(const char* key, int fallback) const { return intValue(key, fallback, intBounds); }

int ModelConfig::intValue(const char* key, Bounds bounds) const {
  auto it = json.find(key);
  if (it == json.end() || !it->is_number()) throw ModelError(std::string("config.json has no \"") + key + "\"");
  return static_cast<int>(checkedNumber(key, *it, bounds, true));
}

int ModelConfig::intValue(const char* key, int fallback, Bounds bounds) const {
  auto it = json.find(key);
  if (it == json.end() || !it->is_number()) return fallback;
  return static_cast<int>(checkedNumber(key, *it, bounds, true));
}

double ModelConfig::number(const char* key, double fallback) const {
  return number(key, fallback, {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()});
}

double ModelConfig::number(const char* key, double fallback, Bounds bounds) const {
  auto it = json.find(key);
  if (it == json.end() || !it->is_number()) return fallback;
  return checkedNumber(key, *it, bounds, false);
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
  std::string text;
  try {
    text = engine::readModelFile(path, engine::maxConfigFileBytes);
  } catch (const std::system_error& e) {
    throw ModelError("cannot read " + path.string() + ": " + e.what());
  }
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) throw ModelError(path.string() + " is not valid JSON");
  return parseConfig(json);
}

}  // namespace quen::models
