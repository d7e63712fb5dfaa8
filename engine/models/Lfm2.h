#pragma once
// LFM2: a hybrid of short causal convolution blocks and grouped-query
// attention blocks with q/k norms, each followed by a SwiGLU MLP.

#include "engine/models/Config.h"
#include "engine/models/LanguageModel.h"
#include "engine/models/Weights.h"

#include <memory>

namespace quen::models {

// model_type "lfm2". Fails with ModelError on a missing tensor or an
// unsupported setting.
std::unique_ptr<LanguageModel> makeLfm2(const ModelConfig& config, const Weights& weights);

// The checkpoint's tensors as the model reads them: convolution weights in
// MLX's [C, K, 1] layout (Hugging Face stores [C, 1, K]).
Weights sanitizeLfm2(const Weights& weights);

}  // namespace quen::models
