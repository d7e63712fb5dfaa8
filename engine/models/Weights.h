#pragma once
// The tensors of a model folder's safetensors files, by name. Loading is lazy:
// MLX reads a tensor from its file when the tensor is first evaluated.

#include <mlx/array.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace quen::models {

class Weights {
 public:
  Weights() = default;
  explicit Weights(std::unordered_map<std::string, mlx::core::array> tensors) : tensors_(std::move(tensors)) {}

  bool has(const std::string& name) const { return tensors_.count(name) != 0; }
  // Fails with ModelError naming the missing tensor.
  mlx::core::array get(const std::string& name) const;
  void erase(const std::string& name) { tensors_.erase(name); }
  void insert(const std::string& name, mlx::core::array value);
  const std::unordered_map<std::string, mlx::core::array>& all() const { return tensors_; }

 private:
  std::unordered_map<std::string, mlx::core::array> tensors_;
};

// The language model's tensors of a vision-language checkpoint, named as
// MLX's converter writes them ("language_model.model.…",
// "language_model.lm_head.…"), from that layout or the Hugging Face one
// ("model.language_model.…", "lm_head.…"). Tensors whose name, without a
// leading "model.", begins with one of `dropped` (other towers) are left out.
Weights languageModelWeights(const Weights& weights, const std::vector<std::string>& dropped);

// Every "model*.safetensors" of the folder (a single file or the shards of an
// index), merged. Fails with ModelError when there is none or one is unreadable.
Weights loadWeights(const std::filesystem::path& folder);

}  // namespace quen::models
