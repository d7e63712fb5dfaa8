#pragma once
// A tokenizer read from the model hub's "tokenizer.json" (normaliser,
// pre-tokenizer, model, post-processor, decoder, added tokens) and
// "tokenizer_config.json" (the special-token texts).
//
// Supported models: BPE (byte-level as in GPT-2 and Llama 3, and
// SentencePiece-style with byte fallback) and WordPiece. Loading is strict:
// a component type or option this library does not implement is an error,
// never a silent stand-in.
//
// Texts are UTF-8. A Tokenizer is immutable once loaded; encode and decode
// may be called from any number of threads at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quen::engine::tok {

class TokenizerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Pipeline;

class Tokenizer {
 public:
  // Reads "tokenizer.json" (required) and "tokenizer_config.json" (optional)
  // from `folder`. Throws std::system_error when tokenizer.json cannot be
  // read and TokenizerError when it is malformed or unsupported.
  static std::shared_ptr<const Tokenizer> fromFolder(const std::filesystem::path& folder);
  // The same from the files' texts; `configJson` may be empty.
  static std::shared_ptr<const Tokenizer> fromJson(std::string_view tokenizerJson, std::string_view configJson = {});

  ~Tokenizer();

  // Added tokens in the text are always recognised; `addSpecialTokens`
  // applies the post-processor's template (e.g. BOS, or [CLS] ... [SEP]).
  // Truncation from tokenizer.json applies; padding does not.
  std::vector<int32_t> encode(std::string_view text, bool addSpecialTokens) const;
  // Unknown ids are left out. Incomplete UTF-8 decodes to U+FFFD.
  std::string decode(std::span<const int32_t> ids, bool skipSpecialTokens) const;

  std::optional<int32_t> tokenToId(std::string_view token) const;
  std::optional<std::string> idToToken(int32_t id) const;
  bool isSpecial(int32_t id) const;
  // One more than the highest id of the model's vocabulary and added tokens.
  int32_t vocabSize() const;

  // From tokenizer_config.json; none when absent.
  const std::optional<std::string>& bosToken() const { return bos_; }
  const std::optional<std::string>& eosToken() const { return eos_; }
  const std::optional<std::string>& unkToken() const { return unk_; }
  std::optional<int32_t> bosTokenId() const;
  std::optional<int32_t> eosTokenId() const;
  // The text of tokenizer_config.json ("{}" when there was none).
  const std::string& configJson() const { return configJson_; }

 private:
  Tokenizer();
  std::unique_ptr<Pipeline> pipeline_;
  std::optional<std::string> bos_, eos_, unk_;
  std::string configJson_;
};

// Turns generated ids into text piece by piece, handing out only complete
// UTF-8: a character split over several tokens appears once all its bytes
// have come. One detokenizer per generation; not shared between threads.
class StreamingDetokenizer {
 public:
  explicit StreamingDetokenizer(std::shared_ptr<const Tokenizer> tokenizer, bool skipSpecialTokens = false);
  void add(int32_t id);
  // Text completed since the last call.
  std::string takeText();
  // All the text still held back, even if incomplete; ends the stream.
  std::string finish();
  // The whole text so far, including what takeText has handed out.
  const std::string& text() const { return emitted_; }
  void reset();
  // Ids handed to the tokenizer's decoder so far: the work done, which
  // grows linearly with the ids added.
  size_t idsDecoded() const { return idsDecoded_; }

 private:
  // `ids` decoded behind `context` (the last token before them, if any).
  std::string decodeAfter(std::optional<int32_t> context, std::span<const int32_t> ids) const;
  std::string decodeSegment() const;
  // Starts a new segment inside a long one where that provably changes no
  // text the segment has decoded to so far.
  void shortenSegment(const std::string& text);
  std::shared_ptr<const Tokenizer> tokenizer_;
  bool skipSpecial_;
  std::vector<int32_t> segment_;
  std::optional<int32_t> context_;  // last token of the previous segment
  size_t segmentEmitted_ = 0;       // bytes of the segment's text already emitted
  std::string emitted_;
  size_t taken_ = 0;
  mutable size_t idsDecoded_ = 0;
};

}  // namespace quen::engine::tok
