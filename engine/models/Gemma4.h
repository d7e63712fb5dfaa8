#pragma once
// Gemma 4 (E2B, E4B): decoder blocks of sliding-window and full attention
// layers, each kind with its own head size and RoPE; q/k norms and a value
// norm without weight; four norms per block and a GELU-gated MLP, twice as
// wide in the layers that read another layer's keys and values; a per-layer
// embedding added after every block; logits soft-capped.

#include "engine/models/Config.h"
#include "engine/models/LanguageModel.h"
#include "engine/models/Weights.h"

#include <memory>

namespace quen::models {

// model_type "gemma4" (the text model of a vision-language checkpoint) or
// "gemma4_text". Fails with ModelError on a missing tensor or an unsupported
// setting (mixture-of-experts blocks, keys used as values).
std::unique_ptr<LanguageModel> makeGemma4(const ModelConfig& config, const Weights& weights);

}  // namespace quen::models
