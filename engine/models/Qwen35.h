#pragma once
// Qwen3.5: three Gated DeltaNet linear-attention layers (a causal
// convolution and a gated delta recurrence) to one layer of gated full
// attention with q/k norms and partial RoPE; SwiGLU MLPs throughout.

#include "engine/models/Config.h"
#include "engine/models/LanguageModel.h"
#include "engine/models/Weights.h"

#include <memory>

namespace quen::models {

// model_type "qwen3_5" (text model in "text_config" or at the top level).
// Fails with ModelError on a missing tensor or an unsupported setting.
std::unique_ptr<LanguageModel> makeQwen35(const ModelConfig& config, const Weights& weights);

// The checkpoint's tensors under the names the model reads
// ("language_model.model.*", "language_model.lm_head.*"), without vision and
// multi-token-prediction tensors. A Hugging Face checkpoint (convolution
// weights [C, 1, K]) also gets MLX's [C, K, 1] layout and its zero-centred
// norm weights shifted by one.
Weights sanitizeQwen35(const Weights& weights);

}  // namespace quen::models
