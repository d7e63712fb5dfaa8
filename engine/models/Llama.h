#pragma once
// The Llama family: pre-norm decoder blocks of grouped-query attention with
// RoPE and a SwiGLU MLP. Also SmolLM3, whose every n-th layer has no RoPE,
// and Ministral 3 (YaRN RoPE, queries scaled by position), each optionally
// with sliding-window layers.

#include "engine/models/Config.h"
#include "engine/models/LanguageModel.h"
#include "engine/models/Weights.h"

#include <memory>
#include <string>

namespace quen::models {

// model_type "llama", "smollm3" or "ministral3", with every tensor name
// beginning with `prefix`. Fails with ModelError on a missing tensor or an
// unsupported setting.
std::unique_ptr<LanguageModel> makeLlama(const ModelConfig& config, const Weights& weights,
                                         const std::string& prefix = {});

}  // namespace quen::models
