#include "engine/models/Weights.h"

#include "engine/ModelFiles.h"
#include "engine/models/ModelError.h"

#include <mlx/io.h>

#include <algorithm>
#include <vector>

namespace mx = mlx::core;

namespace quen::models {

mx::array Weights::get(const std::string& name) const {
  auto it = tensors_.find(name);
  if (it == tensors_.end()) throw ModelError("the checkpoint has no tensor \"" + name + "\"");
  return it->second;
}

void Weights::insert(const std::string& name, mx::array value) {
  tensors_.insert_or_assign(name, std::move(value));
}

Weights languageModelWeights(const Weights& weights, const std::vector<std::string>& dropped) {
  auto startsWith = [](const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; };
  std::unordered_map<std::string, mx::array> out;
  for (const auto& [name, value] : weights.all()) {
    const std::string bare = startsWith(name, "model.") ? name.substr(6) : name;
    if (std::any_of(dropped.begin(), dropped.end(), [&](const std::string& d) { return startsWith(bare, d); }))
      continue;
    std::string renamed = name;
    if (startsWith(name, "model.language_model."))
      renamed = "language_model.model." + name.substr(21);
    else if (startsWith(name, "lm_head."))
      renamed = "language_model." + name;
    out.insert_or_assign(renamed, value);
  }
  return Weights(std::move(out));
}

Weights loadWeights(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("model", 0) == 0 && entry.path().extension() == ".safetensors") files.push_back(entry.path());
  }
  if (ec) throw ModelError("cannot read the folder " + folder.string() + ": " + ec.message());
  if (files.empty()) throw ModelError("no model*.safetensors in " + folder.string());
  std::sort(files.begin(), files.end());
  std::unordered_map<std::string, mx::array> tensors;
  for (const auto& file : files) {
    try {
      // MLX would wait forever reading a pipe.
      engine::checkRegularFile(file);
      auto [loaded, metadata] = mx::load_safetensors(file.string(), mx::Device::cpu);
      for (auto& [name, value] : loaded) tensors.insert_or_assign(name, value);
    } catch (const std::exception& e) {
      throw ModelError("cannot read " + file.filename().string() + ": " + e.what());
    }
  }
  return Weights(std::move(tensors));
}

}  // namespace quen::models
