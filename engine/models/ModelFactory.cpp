#include "engine/models/ModelFactory.h"

#include "engine/models/Gemma4.h"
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
  if (type == "llama" || type == "mistral" || type == "smollm3" || type == "ministral3") return makeLlama(config, weights);
  if (type == "gemma4" || type == "gemma4_text") return makeGemma4(config, weights);
  if (type == "lfm2") return makeLfm2(config, weights);
  if (type == "qwen3_5") return makeQwen35(config, weights);
  if (type == "mistral3") {
    ModelConfig text = textConfig(config);
    if (text.modelType != "ministral3" && text.modelType != "llama" && text.modelType != "mistral")
      throw ModelError("text model type \"" + text.modelType + "\" of mistral3 is not supported");
    // An untied head unless the text config says otherwise.
    if (!text.json.contains("tie_word_embeddings")) text.json["tie_word_embeddings"] = false;
    return makeLlama(text, languageModelWeights(weights, {"vision_tower", "multi_modal_projector"}), "language_model.");
  }
  if (type.empty()) throw ModelError("config.json has no \"model_type\"");
  throw ModelError("model type \"" + type + "\" is not supported");
}

LoadedModel loadModel(const std::filesystem::path& folder, const CancellationToken& cancel) {
  LoadedModel loaded{nullptr, readConfig(folder)};
  const Weights weights = loadWeights(folder);
  loaded.model = makeModel(loaded.config, weights);
  cancel.throwIfCancelled();
  // In slices of about 16 MB, so that a cancelled load stops soon.
  constexpr size_t sliceBytes = 16 << 20;
  const std::vector<mx::array> parameters = loaded.model->parameters();
  try {
    std::vector<mx::array> slice;
    size_t bytes = 0;
    for (size_t i = 0; i < parameters.size(); ++i) {
      slice.push_back(parameters[i]);
      bytes += parameters[i].nbytes();
      if (bytes < sliceBytes && i + 1 < parameters.size()) continue;
      mx::eval(slice);
      slice.clear();
      bytes = 0;
      cancel.throwIfCancelled();
    }
  } catch (const CancelledError&) {
    throw;
  } catch (const std::exception& e) {
    throw ModelError(std::string("cannot read the weights: ") + e.what());
  }
  return loaded;
}

}  // namespace quen::models
