#pragma once
// SmolLM2-135M-Instruct as a local model entry, and its repository's files
// placed in the model's folder as a finished download leaves them.

#include "engines/LocalModel.h"

#include <QString>

namespace quen::testing {

LocalModel smolLM2Model();
// Copies the files under `from` (hidden ones left out) into the model's folder.
void placeModel(const QString& from, const LocalModel& model);

}  // namespace quen::testing
