#include "engine/tokenizer/Tokenizer.h"
#include "engine/tokenizer/testing/PerLineDetokenizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

using namespace quen::engine::tok;
using quen::engine::tok::testing::perLinePieces;
using quen::engine::tok::testing::streamedPieces;
using Json = nlohmann::json;

namespace {

// Byte-level BPE: a few letters, the space, the line feed, punctuation and
// the two bytes of "é" (Ã ©), plus a special token.
Json byteLevelTokenizer() {
  Json vocab = Json::object();
  int id = 0;
  for (const char* t : {"h", "e", "l", "o", "Ġ", "Ċ", ",", ".", "he", "ll", "hell", "hello", "Ġhello", "Ã", "©", "Ã©"})
    vocab[t] = id++;
  return Json{{"model",
               {{"type", "BPE"},
                {"vocab", vocab},
                {"merges", {"h e", "l l", "he ll", "hell o", "Ġ hello", "Ã ©"}}}},
              {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}},
              {"decoder", {{"type", "ByteLevel"}}},
              {"added_tokens", {{{"id", id}, {"content", "<|end|>"}, {"special", true}, {"normalized", false}}}}};
}

// SentencePiece-style BPE with byte fallback: <unk> <s> </s>, the 256 byte
// tokens from id 3, then letters, "▁", "▁the" and punctuation.
Json byteFallbackTokenizer(bool stripFirstSpace) {
  Json vocab = Json::object();
  int id = 0;
  for (const char* t : {"<unk>", "<s>", "</s>"}) vocab[t] = id++;
  for (int b = 0; b < 256; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    vocab[name] = id++;
  }
  for (const char* t : {"a", "e", "h", "t", "s", ",", ".", "\u2581", "\u2581t", "\u2581th", "\u2581the"}) vocab[t] = id++;
  Json decoders = {{{"type", "Replace"}, {"pattern", {{"String", "\u2581"}}}, {"content", " "}},
                   {{"type", "ByteFallback"}},
                   {{"type", "Fuse"}}};
  if (stripFirstSpace) decoders.push_back({{"type", "Strip"}, {"content", " "}, {"start", 1}, {"stop", 0}});
  Json added = Json::array();
  for (int i = 0; i < 3; ++i)
    added.push_back({{"id", i}, {"content", i == 0 ? "<unk>" : i == 1 ? "<s>" : "</s>"}, {"special", true},
                     {"normalized", false}});
  return Json{{"added_tokens", added},
              {"normalizer", {{"type", "Replace"}, {"pattern", {{"String", " "}}}, {"content", "\u2581"}}},
              {"decoder", {{"type", "Sequence"}, {"decoders", decoders}}},
              {"model",
               {{"type", "BPE"},
                {"unk_token", "<unk>"},
                {"byte_fallback", true},
                {"fuse_unk", true},
                {"vocab", vocab},
                {"merges", {"\u2581 t", "\u2581t h", "\u2581th e"}}}}};
}

// `count` ids drawn from [0, vocab) (byte tokens and `avoid` left out),
// mixed with runs of byte tokens as a model writes them: whole characters of
// two to four bytes, characters cut short, and stray continuation bytes.
// `byte` maps a byte to its token.
std::vector<int32_t> randomIds(unsigned seed, size_t count, int vocab, const std::function<int32_t(int)>& byte,
                               const std::vector<int32_t>& avoid) {
  std::mt19937 rng(seed);
  const std::vector<std::vector<int>> runs{
      {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x8D, 0x95}, {0xE2, 0x82}, {0x82}, {0xF0, 0x9F}, {0xA9, 0xA9}};
  std::vector<int32_t> ids;
  while (ids.size() < count) {
    if (rng() % 5 == 0) {
      for (int b : runs[rng() % runs.size()]) ids.push_back(byte(b));
      continue;
    }
    const int32_t id = int32_t(rng() % unsigned(vocab));
    // Of the byte tokens only "A" is drawn alone.
    if (id != byte(0x41) && id >= byte(0) && id <= byte(0xFF)) continue;
    if (std::find(avoid.begin(), avoid.end(), id) == avoid.end()) ids.push_back(id);
  }
  ids.resize(count);
  return ids;
}

}  // namespace

TEST(StreamingDetokenizer, LongLinesGiveThePerLineRulesPieces) {
  const Json byteLevel = byteLevelTokenizer();
  // Byte-level pieces for bytes: Ã (C3) and © (A9) only; other bytes come
  // as the pieces of "é" too, which keeps every stream decodable.
  auto byteLevelByte = [](int b) { return b == 0xC3 ? 13 : 14; };
  struct Case {
    const char* name;
    Json tokenizer;
    std::function<int32_t(int)> byte;
    int vocab;
    std::vector<int32_t> lineFeeds;  // ids that end a line, left out of long lines
  };
  const Case cases[] = {
      {"byte-level", byteLevel, byteLevelByte, 17, {5}},
      {"byte fallback, first space stripped", byteFallbackTokenizer(true), [](int b) { return 3 + b; }, 270, {3 + 0x0A}},
      {"byte fallback", byteFallbackTokenizer(false), [](int b) { return 3 + b; }, 270, {3 + 0x0A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tokenizer = Tokenizer::fromJson(c.tokenizer.dump());
    for (unsigned seed = 1; seed <= 6; ++seed) {
      // Odd seeds: one line of 3,000 ids; even seeds: line feeds allowed.
      const bool oneLine = seed % 2 == 1;
      const std::vector<int32_t> ids = randomIds(seed, oneLine ? 3000 : 600, c.vocab, c.byte,
                                                 oneLine ? c.lineFeeds : std::vector<int32_t>{});
      for (bool skip : {false, true}) {
        size_t decoded = 0, decodedPerLine = 0;
        const auto streamed = streamedPieces(tokenizer, ids, skip, &decoded);
        const auto expected = perLinePieces(*tokenizer, ids, skip, &decodedPerLine);
        EXPECT_TRUE(streamed == expected) << "seed " << seed << (skip ? ", specials skipped" : "");
        // The work per id stays bounded however long the line; decoding each
        // line again whole takes far more.
        EXPECT_LE(decoded, 250 * ids.size()) << "seed " << seed;
        if (oneLine) {
          EXPECT_GT(decodedPerLine, 250 * ids.size()) << "seed " << seed;
        }
      }
    }
  }
}
