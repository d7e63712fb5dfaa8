#include "engine/models/ModelFactory.h"

#include "engine/models/Lfm2.h"
#include "engine/models/Llama.h"
#include "engine/models/ModelError.h"
#include "engine/models/Qwen35.h"
#include "engine/models/Weights.h"

#include <mlx/transforms.h>

namespace mx = mlx::core;

namespace quen::models {

std::unique_ptr<LanguageModel> makeModel(const ModelConfig& config, const Weights& weights) {
  const std::string& type = config.modelType;
  if (type == "llama" || type == "mistral" || type == "smollm3") return makeLlama(config, weights);
  if (type == "lfm2") return makeLfm2(config, weights);
  if (type == "qwen3_5") return makeQwen35(config, weights);
  if (type.empty()) throw ModelError("config.json has no \"model_type\"");
  throw ModelError("model type \"" + type + "\" is not supported");
}

LoadedModel loadModel(const std::filesystem::path& folder) {
  LoadedModel loaded{nullptr, readConfig(folder)};
  const Weights weights = loadWeights(folder);
  loaded.model = makeModel(loaded.config, weights);
  try {
    mx::eval(loaded.model->parameters());
  } catch (const std::exception& e) {
    throw ModelError(std::string("cannot read the weights: ") + e.what());
  }
  return loaded;
}

}  // namespace quen::models
