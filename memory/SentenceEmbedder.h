#pragma once
// A sentence-embedding model as the memories use it: loaded once, then asked
// for the mean of each text's token vectors. Implementations are called on
// the window embedder's worker thread only, one call at a time.

#include "memory/Vector.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace quen {

// Thrown by `load` when no model can be used; the text is shown to the user
// as it stands ("No on-device embedding model for English", "The on-device
// embedding model is still downloading"). Any other exception from `load`
// is a failed load.
class EmbedderUnavailable : public std::runtime_error {
 public:
  explicit EmbedderUnavailable(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class SentenceEmbedder {
 public:
  virtual ~SentenceEmbedder() = default;

  // Loads the model and answers its identifier (the model's id, "#" and its
  // revision). Called again after a failure; never after a success.
  virtual QString load() = 0;
  // The text's vector, or none when it yields none (empty text, no tokens).
  // May throw: that text then has no vector. Only called after `load`.
  virtual std::optional<Vector> embed(const QString& text) = 0;
};

}  // namespace quen
