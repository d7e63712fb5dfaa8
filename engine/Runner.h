#pragma once
// One loaded open-weight model: the language model, its tokenizer, chat
// template and end tokens, the vocabulary prefix index and a prompt cache of
// up to 8 heads whose key-value caches are filled. It is the ReplyModel that
// Suggest::run drives.
//
// A head is read in segments, each cached as an entry of its own: the
// instructions' prefix (the rendered text before the user's turn), the part
// up to the last "<now>" and the rest. The cuts depend on the text alone, so
// a warm read gives the same tokens as a cold one. Segments are read in
// chunks; when the interrupt check stops a read between two chunks, the
// chunks read so far stay in the prompt cache and the next read of that
// segment goes on from them.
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

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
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

  // Thrown when the interrupt check stopped a prompt read.
  struct Interrupted : std::exception {
    const char* what() const noexcept override { return "the prompt read was interrupted"; }
  };

  // Small enough that a cancelled or overtaken read stops within a few
  // seconds on a 3B model on a CPU.
  static constexpr int prefillChunk = 128;
  static constexpr int maxPrefixes = 8;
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

  // Asked before each prefill chunk; true stops the read with Interrupted.
  // None (the default) never stops.
  void setInterrupt(std::function<bool()> interrupt) { interrupt_ = std::move(interrupt); }
  // Prompt tokens run through the model so far, over all calls; generated
  // tokens are not counted. Readable from any thread.
  int64_t tokensRead() const { return tokensRead_->load(); }
  std::shared_ptr<const std::atomic<int64_t>> tokenCounter() const { return tokensRead_; }
  // Greedy sampling in place of the fixed settings, for every runner of the
  // process (tests compare outputs).
  static void setGreedy(bool greedy);
  // Called on the reading thread after every prefill chunk of every runner
  // with that runner's tokensRead; tests time cancellations with it. None
  // by default.
  static void setChunkHook(std::function<void(int64_t)> hook);

  // The rendered prompt of `instructions` before the user's text; empty when
  // the template does not render it as a prefix. Known prefixes are where
  // heads are cut (the most recent 8).
  QString instructionPrefix(const QString& instructions);

  // The caches after reading `text` from an empty start, from the prompt
  // cache or newly filled. With `split`, a text is read as the part before
  // its last "<now>" (itself cached) and the rest.
  Context context(const QString& text, bool split);
  // Reads `tokens` into `caches` in chunks, evaluating the caches' state
  // after each chunk. Throws Interrupted (caches advanced by the chunks read).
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
  // Reads tokens[from...) chunk by chunk while the interrupt check allows;
  // returns how far it got.
  size_t readChunks(const std::vector<int32_t>& tokens, size_t from, models::Caches& caches);
  // Where `text` is cut into the cached part before and its own segment: the
  // longest known instruction prefix, or with `split` its last "<now>" when
  // that comes later; 0 for no cut.
  qsizetype cutOf(const QString& text, bool split) const;
  void store(const QString& text, models::Caches caches, std::optional<size_t> partial);
  mlx::core::array lastLogits(const std::vector<int32_t>& ids, models::Caches& caches) const;

  struct Entry {
    QString text;
    models::Caches caches;
    // Set while only the first tokens of the text's own segment are read.
    std::optional<size_t> partial;
  };

  std::unique_ptr<models::LanguageModel> model_;
  std::shared_ptr<TokenizerBridge> tokenizer_;
  std::optional<ChatTemplate> template_;
  std::set<int32_t> eos_;
  std::shared_ptr<const VocabIndex> vocab_;
  double loadSeconds_ = 0;
  std::list<Entry> contexts_;  // oldest first
  std::list<std::pair<QString, QString>> prefixes_;  // (instructions, prefix), most recent first
  std::function<bool()> interrupt_;
  std::shared_ptr<std::atomic<int64_t>> tokensRead_ = std::make_shared<std::atomic<int64_t>>(0);
};

}  // namespace quen::engine
