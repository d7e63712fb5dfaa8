#include "engine/tokenizer/Tokenizer.h"

namespace quen::engine::tok {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Tokens decoded past a split point to show that the split changes no text:
// a decoder's reach across a token boundary (a character's bytes, a clean-up
// of the space before punctuation) is far shorter.
constexpr size_t kLookahead = 8;

// Byte-fallback tokens ("<0xE2>") are read by the decoder a whole run at a
// time, and a run reaches across tokens that decode to nothing (skipped
// special tokens): no cut goes next to either.
bool joinsRuns(const Tokenizer& tokenizer, int32_t id, bool skipSpecial) {
  const std::optional<std::string> token = tokenizer.idToToken(id);
  if (token && token->size() == 6 && token->compare(0, 3, "<0x") == 0 && token->back() == '>') return true;
  return skipSpecial && tokenizer.isSpecial(id);
}

bool endsWithReplacement(const std::string& s) {
  return s.size() >= kReplacement.size() && s.compare(s.size() - kReplacement.size(), kReplacement.size(), kReplacement) == 0;
}

}  // namespace

StreamingDetokenizer::StreamingDetokenizer(std::shared_ptr<const Tokenizer> tokenizer, bool skipSpecialTokens)
    : tokenizer_(std::move(tokenizer)), skipSpecial_(skipSpecialTokens) {}

// Decoded behind the context token, so that decoders that drop a leading
// space at the start of a text keep it here.
std::string StreamingDetokenizer::decodeAfter(std::optional<int32_t> context, std::span<const int32_t> ids) const {
  idsDecoded_ += ids.size();
  if (!context) return tokenizer_->decode(ids, skipSpecial_);
  std::vector<int32_t> joined;
  joined.reserve(ids.size() + 1);
  joined.push_back(*context);
  joined.insert(joined.end(), ids.begin(), ids.end());
  idsDecoded_ += 2;
  const std::string whole = tokenizer_->decode(joined, skipSpecial_);
  const std::string head = tokenizer_->decode(std::span<const int32_t>(joined.data(), 1), skipSpecial_);
  if (whole.compare(0, head.size(), head) == 0) return whole.substr(head.size());
  idsDecoded_ += ids.size();
  return tokenizer_->decode(ids, skipSpecial_);
}

std::string StreamingDetokenizer::decodeSegment() const { return decodeAfter(context_, segment_); }

// The segment is cut `kLookahead` tokens from its end when its text is
// exactly the text of the part before the cut followed by the text of the
// part after it decoded behind the cut's last token, and the part before
// has been emitted whole. Later decoding then gives the same text as the
// whole segment would, in a time that does not grow with the line.
void StreamingDetokenizer::shortenSegment(const std::string& text) {
  if (segment_.size() < 2 * kLookahead) return;
  const size_t cut = segment_.size() - kLookahead;
  if (joinsRuns(*tokenizer_, segment_[cut - 1], skipSpecial_) || joinsRuns(*tokenizer_, segment_[cut], skipSpecial_))
    return;
  const std::span<const int32_t> ids(segment_);
  const std::string before = decodeAfter(context_, ids.first(cut));
  // A line's end starts a segment anyway; one inside `before` is left to
  // that rule, as a later token that decodes to nothing would end it there.
  if (before.size() > segmentEmitted_ || (!before.empty() && before.back() == '\n') ||
      text.compare(0, before.size(), before) != 0)
    return;
  const std::string after = decodeAfter(segment_[cut - 1], ids.subspan(cut));
  if (text.size() != before.size() + after.size() || text.compare(before.size(), std::string::npos, after) != 0)
    return;
  context_ = segment_[cut - 1];
  segment_.erase(segment_.begin(), segment_.begin() + std::ptrdiff_t(cut));
  segmentEmitted_ -= before.size();
}

void StreamingDetokenizer::add(int32_t id) {
  segment_.push_back(id);
  const std::string text = decodeSegment();
  // Hold back a trailing U+FFFD: it stands for a character whose remaining
  // bytes are still to come.
  if (endsWithReplacement(text)) return shortenSegment(text);
  if (text.size() > segmentEmitted_) emitted_.append(text, segmentEmitted_, std::string::npos);
  segmentEmitted_ = std::max(segmentEmitted_, text.size());
  // A finished line starts a new segment.
  if (!text.empty() && text.back() == '\n') {
    context_ = segment_.back();
    segment_.clear();
    segmentEmitted_ = 0;
    return;
  }
  shortenSegment(text);
}

std::string StreamingDetokenizer::takeText() {
  std::string out = emitted_.substr(taken_);
  taken_ = emitted_.size();
  return out;
}

std::string StreamingDetokenizer::finish() {
  if (!segment_.empty()) {
    const std::string text = decodeSegment();
    if (text.size() > segmentEmitted_) emitted_.append(text, segmentEmitted_, std::string::npos);
    segment_.clear();
    segmentEmitted_ = 0;
  }
  return takeText();
}

void StreamingDetokenizer::reset() {
  segment_.clear();
  context_.reset();
  segmentEmitted_ = 0;
  emitted_.clear();
  taken_ = 0;
  idsDecoded_ = 0;
}

}  // namespace quen::engine::tok
