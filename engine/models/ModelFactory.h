#pragma once
// Builds the language model of a model folder from its config.json
// "model_type" and its safetensors weights.

#include "core/CancellationToken.h"
#include "engine/models/Config.h"
#include "engine/models/LanguageModel.h"
#include "engine/models/Weights.h"

#include <filesystem>
#include <memory>

namespace quen::models {

struct LoadedModel {
  std::unique_ptr<LanguageModel> model;
  ModelConfig config;
};

// Reads, builds and evaluates every weight, so that a load either fails here
// with ModelError or leaves the weights in memory. Cancelling `cancel` ends
// it between two slices of the weights with quen::CancelledError.
LoadedModel loadModel(const std::filesystem::path& folder, const CancellationToken& cancel = {});

// The model for a config and weights already read (weights stay lazy).
std::unique_ptr<LanguageModel> makeModel(const ModelConfig& config, const Weights& weights);

}  // namespace quen::models
