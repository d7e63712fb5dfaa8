#include "engine/tokenizer/Tokenizer.h"

#include "engine/testing/LimitedChild.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>
#include <thread>

using namespace quen::engine::tok;
using Json = nlohmann::json;

namespace {

// A byte-level BPE over the letters of "hello" with a few merges, plus one
// special added token.
Json byteLevelFixture() {
  Json vocab = Json::object();
  int id = 0;
  for (const char* t : {"h", "e", "l", "o", "Ġ", "he", "ll", "hell", "hello", "Ġhello", "Ã", "©", "Ã©"}) vocab[t] = id++;
  return Json{{"model",
               {{"type", "BPE"}, {"vocab", vocab}, {"merges", {"h e", "l l", "he ll", "hell o", "Ġ hello", "Ã ©"}}}},
              {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}},
              {"decoder", {{"type", "ByteLevel"}}},
              {"added_tokens",
               {{{"id", 13}, {"content", "<|end|>"}, {"special", true}, {"normalized", false}}}}};
}

}  // namespace

TEST(Tokenizer, MergesByRankAndRecognisesAddedTokens) {
  auto tok = Tokenizer::fromJson(byteLevelFixture().dump());
  EXPECT_EQ(tok->encode("hello hello<|end|>", false), (std::vector<int32_t>{8, 9, 13}));
  EXPECT_EQ(tok->decode(std::vector<int32_t>{8, 9, 13}, false), "hello hello<|end|>");
  EXPECT_EQ(tok->decode(std::vector<int32_t>{8, 9, 13}, true), "hello hello");
  EXPECT_EQ(tok->tokenToId("<|end|>"), 13);
  EXPECT_EQ(tok->idToToken(9), "Ġhello");
  EXPECT_FALSE(tok->idToToken(99).has_value());
  EXPECT_EQ(tok->vocabSize(), 14);
}

TEST(Tokenizer, StrictModeRejectsUnknownComponents) {
  struct Case {
    const char* name;
    Json patch;
    const char* expected;
  };
  const Case cases[] = {
      {"model class", {{"model", {{"type", "Unigram"}, {"vocab", Json::array()}}}}, "Unsupported tokenizer model: Unigram"},
      {"normaliser", {{"normalizer", {{"type", "Precompiled"}}}}, "Unsupported tokenizer component: normalizer Precompiled"},
      {"pre-tokenizer", {{"pre_tokenizer", {{"type", "UnicodeScripts"}}}}, "Unsupported tokenizer component: pre-tokenizer UnicodeScripts"},
      {"decoder", {{"decoder", {{"type", "CTC"}}}}, "Unsupported tokenizer component: decoder CTC"},
  };
  for (const auto& c : cases) {
    Json j = byteLevelFixture();
    j.update(c.patch);
    try {
      Tokenizer::fromJson(j.dump());
      ADD_FAILURE() << c.name << " loaded";
    } catch (const TokenizerError& e) {
      EXPECT_STREQ(e.what(), c.expected) << c.name;
    }
  }
  EXPECT_THROW(Tokenizer::fromJson("[1, 2]"), TokenizerError);
  EXPECT_THROW(Tokenizer::fromJson("{"), TokenizerError);
}

TEST(Tokenizer, SpecialTokensComeFromTheConfig) {
  const Json config{{"bos_token", {{"content", "<|end|>"}, {"lstrip", false}}}, {"eos_token", "<|end|>"}, {"unk_token", nullptr}};
  auto tok = Tokenizer::fromJson(byteLevelFixture().dump(), config.dump());
  EXPECT_EQ(tok->bosToken(), "<|end|>");
  EXPECT_EQ(tok->eosTokenId(), 13);
  EXPECT_FALSE(tok->unkToken().has_value());
}

TEST(StreamingDetokenizer, HoldsBackIncompleteCharacters) {
  auto tok = Tokenizer::fromJson(byteLevelFixture().dump());
  StreamingDetokenizer d(tok);
  d.add(8);
  EXPECT_EQ(d.takeText(), "hello");
  d.add(10);  // first byte of "é"
  EXPECT_EQ(d.takeText(), "");
  d.add(11);
  EXPECT_EQ(d.takeText(), "é");
  d.add(9);
  d.add(10);
  EXPECT_EQ(d.takeText(), " hello");
  EXPECT_EQ(d.finish(), "\xEF\xBF\xBD");
  EXPECT_EQ(d.text(), "helloé hello\xEF\xBF\xBD");
}

TEST(Tokenizer, ConcurrentEncodeAndDecodeAgree) {
  auto tok = Tokenizer::fromJson(byteLevelFixture().dump());
  const std::string text = "hello hello<|end|>hello ";
  const auto want = tok->encode(text, true);
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (tok->encode(text, true) != want) ++bad[t];
        if (tok->decode(want, false) != text) ++bad[t];
      }
    });
  for (auto& t : threads) t.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

// One vocab id of 2^30 once sized a table of 2^30 strings (34 GiB); the
// format allows such ids, so the tokenizer keeps them without the table.
TEST(Tokenizer, AFarVocabIdDoesNotSizeATable) {
  Json j = byteLevelFixture();
  j["model"]["vocab"]["Ã©"] = 1 << 30;
  const std::string text = j.dump();
  EXPECT_TRUE(quen::engine::testing::inLimitedChild([&] {
    auto tok = Tokenizer::fromJson(text);
    return tok->tokenToId("Ã©") == (1 << 30) && tok->idToToken(1 << 30) == "Ã©" && tok->idToToken(12) == std::nullopt &&
           tok->idToToken(9) == "Ġhello" && tok->vocabSize() == (1 << 30) + 1 && tok->decode(std::vector<int32_t>{1 << 30}, false) == "é";
  }, 10, 256 << 20));
  for (int64_t id : {int64_t{-1}, int64_t{1} << 31, int64_t{1} << 40}) {
    j["model"]["vocab"]["Ã©"] = id;
    EXPECT_THROW(Tokenizer::fromJson(j.dump()), TokenizerError) << id;
  }
}

TEST(Tokenizer, ATokenizerFileThatIsNoFileFailsAtOnce) {
  char name[] = "/tmp/quen-tokenizer-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(name);
  std::filesystem::create_symlink("/dev/zero", folder / "tokenizer.json");
  EXPECT_TRUE(quen::engine::testing::inLimitedChild([&] {
    try {
      Tokenizer::fromFolder(folder);
    } catch (const std::system_error& e) {
      return std::string(e.what()).find("not a regular file") != std::string::npos;
    }
    return false;
  }, 10, 512 << 20));
  std::filesystem::remove_all(folder);
}
