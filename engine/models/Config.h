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

// The inclusive range a config.json number must fall in.
struct Bounds {
  double min;
  double max;
};

// Ranges of the shapes every architecture reads, wide enough for any real
// checkpoint and narrow enough that sizes derived from them fit an int.
inline constexpr Bounds widthBounds{1, 1 << 17};        // hidden and feed-forward widths, head sizes
inline constexpr Bounds layerBounds{1, 1024};
inline constexpr Bounds headBounds{1, 1024};
inline constexpr Bounds positionBounds{0, 1 << 26};     // context lengths and windows; 0: not given
inline constexpr Bounds epsBounds{0, 1};
inline constexpr Bounds thetaBounds{1e-3, 1e15};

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

  // Whole numbers; a field that is absent or not a number gives the fallback,
  // or fails without one. Fail with ModelError naming the field when the
  // number is not whole or outside `bounds` (the int range when none is given).
  int intValue(const char* key) const;
  int intValue(const char* key, int fallback) const;
  int intValue(const char* key, Bounds bounds) const;
  int intValue(const char* key, int fallback, Bounds bounds) const;
  // Finite numbers, else as intValue.
  double number(const char* key, double fallback) const;
  double number(const char* key, double fallback, Bounds bounds) const;
  bool flag(const char* key, bool fallback) const;
};

// The language model's part of a vision-language config: its "text_config"
// with the checkpoint's quantization. Fails with ModelError when absent.
ModelConfig textConfig(const ModelConfig& config);

// Reads <folder>/config.json; fails with ModelError.
ModelConfig readConfig(const std::filesystem::path& folder);
ModelConfig parseConfig(const nlohmann::json& json);

// `value` read from the field `key`; fails with ModelError naming the field
// when it is not a finite number in `bounds` (or, with `whole`, not whole).
double checkedNumber(const char* key, const nlohmann::json& value, Bounds bounds, bool whole);

}  // namespace quen::models
