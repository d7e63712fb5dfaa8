#pragma once
// One loaded open-weight model: the language model, its tokenizer, chat
// template and end tokens, the vocabulary prefix index and a prompt cache of
// up to 8 heads whose key-value caches are filled. It is the ReplyModel that
// Suggest::run drives.
//
// Not thread-safe: the model server calls it from its worker thread only.

#include "core/CancellationToken.h"
#include "engine/ChatTemplate.h"
#include "engine/TokenizerBridge.h"
#include "engine/VocabIndex.h"
#include "engine/models/LanguageModel.h"
#include "text/ReplyModel.h"

#include <mlx/array.h>

#include <QString>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quen::engine {

class Runner : public ReplyModel {
 public:
  // The state of the "answer must begin with `need`" rule during one
  // generate call.
  struct Held {
    QString need;
    bool extend = false;  // `need` ends inside a word: a token ending exactly there is discouraged
    std::shared_ptr<const VocabIndex> vocab;
    bool done = false;    // the rule no longer applies; never cleared
  };

  struct Context {
    models::Caches caches;  // the stored entry's caches: copy them before reading on
    bool hit = false;
  };

  static constexpr int prefillChunk = 512;
  static constexpr int maxContexts = 8;
  static constexpr float temperature = 0.5f;
  static constexpr float topP = 0.95f;

  // Loads the model, tokenizer and chat template of `folder`; fails with the
  // first of their errors.
  // Cancelling `cancel` ends the load at its next step with
  // quen::CancelledError.
  static std::unique_ptr<Runner> load(const std::filesystem::path& folder, bool fixMistralRegex,
                                      const CancellationToken& cancel = {});

  double loadSeconds() const { return loadSeconds_; }
  // Bytes of all the model's weight arrays.
  int64_t weightBytes() const;
  const std::set<int32_t>& eos() const { return eos_; }
  const TokenizerBridge& tokenizer() const { return *tokenizer_; }
  const std::shared_ptr<const VocabIndex>& vocab() const { return vocab_; }

  // Builds the vocabulary index over the model's output width, once.
  void prepareVocab();

  // The caches after reading `text` from an empty start, from the prompt
  // cache or newly filled. With `split`, a text is read as the part before
  // its last "<now>" (itself cached) and the rest.
  Context context(const QString& text, bool split);
  // Reads `tokens` into `caches` in chunks of 512, evaluating the caches'
  // state after each chunk.
  models::Caches& prefill(const std::vector<int32_t>& tokens, models::Caches& caches);

  // Masks `logits` ([1, width]) so that only tokens that agree with what is
  // still missing of held.need can be chosen; sets held.done once the
  // generated text has covered or left it.
  static mlx::core::array constrain(Held& held, const mlx::core::array& logits, const std::vector<int32_t>& generated);

  Rendered render(const QString& instructions, const QString& shared, const QString& prompt) override;
  bool prime(const QString& head) override;
  void generate(const QString& head, const QString& text, int maxTokens, const QString& need, bool extend,
                const OnText& onText) override;

  // The heads held in the prompt cache, least recently used first.
  std::vector<QString> contextTexts() const;

 private:
  Runner() = default;
  std::vector<int32_t> encode(const QString& text) const;
  mlx::core::array lastLogits(const std::vector<int32_t>& ids, models::Caches& caches) const;

  struct Entry {
    QString text;
    models::Caches caches;
  };

  std::unique_ptr<models::LanguageModel> model_;
  std::shared_ptr<TokenizerBridge> tokenizer_;
  std::optional<ChatTemplate> template_;
  std::set<int32_t> eos_;
  std::shared_ptr<const VocabIndex> vocab_;
  double loadSeconds_ = 0;
  std::list<Entry> contexts_;  // oldest first
};

}  // namespace quen::engine
