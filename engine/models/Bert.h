#pragma once
// A BERT encoder: token, position and segment embeddings, then post-norm
// encoder layers of bidirectional attention and a GELU feed-forward. What
// sentence-embedding models (MiniLM and the like) are built on.

#include "engine/models/Linear.h"

#include <mlx/array.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quen::models {

class BertEncoder {
 public:
  // Reads config.json and model*.safetensors of `folder` (tensor names as
  // the hub's BertModel writes them, with or without a "bert." prefix).
  // Fails with ModelError.
  static BertEncoder load(const std::filesystem::path& folder);

  int hiddenSize() const { return hidden_; }
  int maxPositions() const { return maxPositions_; }

  // The last layer's hidden states, [ids.size(), hiddenSize], for one
  // sequence of at most maxPositions ids (segment 0 throughout). Lazy.
  mlx::core::array encode(const std::vector<int32_t>& ids) const;

 private:
  struct Norm {
    mlx::core::array weight, bias;
  };
  // A linear layer: float weights packed for the float32 product kernels
  // (DenseMatmul.h), quantized ones as Linear holds them.
  struct Dense {
    std::optional<Linear> linear;
    std::optional<mlx::core::array> packed, bias;
    int outputs = 0;
    static Dense load(const Weights& weights, const std::string& prefix, const ModelConfig& config);
    // x @ W.T + bias, then GELU when `gelu`.
    mlx::core::array operator()(const mlx::core::array& x, bool gelu = false) const;
  };
  struct Layer {
    Dense query, key, value, attentionOut;
    Norm attentionNorm;
    Dense intermediate, output;
    Norm outputNorm;
  };

  BertEncoder(Embedding words, mlx::core::array positions, mlx::core::array segments, Norm embeddingNorm,
              std::vector<Layer> layers, int hidden, int heads, int maxPositions, float eps);
  // LayerNorm of x + residual (of x alone without one).
  mlx::core::array norm(const mlx::core::array& x, const Norm& n,
                        const std::optional<mlx::core::array>& residual = std::nullopt) const;

  Embedding words_;
  mlx::core::array positions_;
  mlx::core::array segments_;
  Norm embeddingNorm_;
  std::vector<Layer> layers_;
  int hidden_;
  int heads_;
  int maxPositions_;
  float eps_;
};

}  // namespace quen::models
