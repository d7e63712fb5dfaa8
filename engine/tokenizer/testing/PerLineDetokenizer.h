#pragma once
// The streaming detokenizer's text by the plain rule it must match: each
// line's tokens decoded again whole after every token (behind the last
// token of the line before), a trailing U+FFFD held back. Quadratic in a
// line's length; for tests.

#include "engine/tokenizer/Tokenizer.h"

#include <optional>
#include <string>
#include <vector>

namespace quen::engine::tok::testing {

// What takeText gives after each id, and what finish gives at the end.
struct StreamedPieces {
  std::vector<std::string> pieces;
  std::string rest;
  friend bool operator==(const StreamedPieces&, const StreamedPieces&) = default;
};

// `idsDecoded`, when given, gets the ids handed to the decoder, counted as
// StreamingDetokenizer::idsDecoded counts them.
inline StreamedPieces perLinePieces(const Tokenizer& tokenizer, const std::vector<int32_t>& ids, bool skipSpecial,
                                    size_t* idsDecoded = nullptr) {
  size_t decoded = 0;
  const std::string replacement = "\xEF\xBF\xBD";
  std::vector<int32_t> segment;
  std::optional<int32_t> context;
  size_t segmentEmitted = 0;
  std::string emitted;
  size_t taken = 0;
  auto decodeSegment = [&] {
    decoded += segment.size() + (context ? 2 : 0);
    if (!context) return tokenizer.decode(segment, skipSpecial);
    std::vector<int32_t> joined{*context};
    joined.insert(joined.end(), segment.begin(), segment.end());
    const std::string whole = tokenizer.decode(joined, skipSpecial);
    const std::string head = tokenizer.decode(std::vector<int32_t>{*context}, skipSpecial);
    if (whole.compare(0, head.size(), head) == 0) return whole.substr(head.size());
    return tokenizer.decode(segment, skipSpecial);
  };
  auto take = [&] {
    std::string out = emitted.substr(taken);
    taken = emitted.size();
    return out;
  };
  StreamedPieces out;
  for (int32_t id : ids) {
    segment.push_back(id);
    const std::string text = decodeSegment();
    const bool held = text.size() >= 3 && text.compare(text.size() - 3, 3, replacement) == 0;
    if (!held) {
      if (text.size() > segmentEmitted) emitted.append(text, segmentEmitted, std::string::npos);
      segmentEmitted = std::max(segmentEmitted, text.size());
      if (!text.empty() && text.back() == '\n') {
        context = segment.back();
        segment.clear();
        segmentEmitted = 0;
      }
    }
    out.pieces.push_back(take());
  }
  if (!segment.empty()) {
    const std::string text = decodeSegment();
    if (text.size() > segmentEmitted) emitted.append(text, segmentEmitted, std::string::npos);
  }
  out.rest = take();
  if (idsDecoded) *idsDecoded = decoded;
  return out;
}

inline StreamedPieces streamedPieces(std::shared_ptr<const Tokenizer> tokenizer, const std::vector<int32_t>& ids,
                                     bool skipSpecial, size_t* idsDecoded = nullptr) {
  StreamingDetokenizer stream(std::move(tokenizer), skipSpecial);
  StreamedPieces out;
  for (int32_t id : ids) {
    stream.add(id);
    out.pieces.push_back(stream.takeText());
  }
  if (idsDecoded) *idsDecoded = stream.idsDecoded();
  out.rest = stream.finish();
  return out;
}

}  // namespace quen::engine::tok::testing
