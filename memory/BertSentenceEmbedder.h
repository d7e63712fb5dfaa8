#pragma once
// Sentence vectors from a BERT encoder in a model folder laid out as the
// hub's sentence-transformers repositories are (config.json, the
// safetensors, tokenizer.json, sentence_bert_config.json, modules.json):
// WordPiece tokens with [CLS] and [SEP], cut to the model's sequence limit,
// the mean of the last layer's token vectors, normalised when the model's
// modules say so. The worker thread of a WindowEmbedder calls it.

#include "memory/SentenceEmbedder.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace quen {

class BertSentenceEmbedder : public SentenceEmbedder {
 public:
  static constexpr const char* defaultRepo = "sentence-transformers/all-MiniLM-L6-v2";

  // `modelID` names the model in the folder (repository "#" revision).
  // While the folder has no model, `downloading` tells whether one is on
  // its way.
  BertSentenceEmbedder(std::filesystem::path folder, QString modelID, std::function<bool()> downloading = {});
  ~BertSentenceEmbedder() override;

  QString load() override;
  std::optional<Vector> embed(const QString& text) override;

  // The loaded model's token limit per text, [CLS] and [SEP] included.
  int maxTokens() const;

 private:
  struct Loaded;
  std::filesystem::path folder_;
  QString modelID_;
  std::function<bool()> downloading_;
  std::unique_ptr<Loaded> loaded_;
};

}  // namespace quen
