#pragma once
// A model folder's config.json, with the fields every architecture reads.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace quen::models {

// Affine quantization of one layer, as MLX's converter writes it.
struct Quantization {
  int groupSize = 64;
  int bits = 4;
  std::string mode = "affine";
};

struct ModelConfig {
  nlohmann::json json;   // the whole file
  std::string modelType;
  // The config's "quantization" block: the checkpoint-wide parameters, and
  // per-layer overrides keyed by the layer's weight prefix.
  std::optional<Quantization> quantization;
  nlohmann::json quantizationOverrides = nlohmann::json::object();

  // Quantization of the layer at `prefix` (e.g. "model.layers.0.mlp.up_proj"),
  // given whether its weights carry scales. None for a dense layer.
  std::optional<Quantization> quantizationOf(const std::string& prefix, bool hasScales) const;

  int intValue(const char* key) const;                     // fails when absent
  int intValue(const char* key, int fallback) const;
  double number(const char* key, double fallback) const;
  bool flag(const char* key, bool fallback) const;
};

// The language model's part of a vision-language config: its "text_config"
// with the checkpoint's quantization. Fails with ModelError when absent.
ModelConfig textConfig(const ModelConfig& config);

// Reads <folder>/config.json; fails with ModelError.
ModelConfig readConfig(const std::filesystem::path& folder);
ModelConfig parseConfig(const nlohmann::json& json);

}  // namespace quen::models
