// Our tokenizer against the hub's reference library on real tokenizer files.

#include "engine/tokenizer/Tokenizer.h"
#include "engine/tokenizer/Unicode.h"
#include "engine/tokenizer/testing/PerLineDetokenizer.h"

#include "engine/ChatTemplate.h"
#include "engine/TokenizerBridge.h"
#include "engine/VocabIndex.h"

#include "core/testing/TestModels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QProcess>
#include <QTemporaryDir>

#include <QDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

using quen::engine::tok::Tokenizer;
using Json = nlohmann::json;

namespace {

const std::vector<std::string>& parityTexts() {
  static const std::vector<std::string> texts = {
      "Hello, world!",
      "The quick brown fox jumps over the lazy dog.",
      "def square(x):\n    return x ** 2  # squared\n",
      "for (int i = 0; i < n; ++i) { sum += a[i]; }\n\treturn sum;",
      "I love 🍕 and 👨‍👩‍👧‍👦! 🇬🇧 ❤️",
      "日本語のテキストと中文文本，还有한국어 텍스트。",
      "e\u0301 vs \u00e9, n\u0303, Z\u0351\u0352a\u0300\u0301l\u0327go",
      "1234567890 and 3.14159 and 1,000,000 and ٣٤٥",
      "   leading and trailing spaces   ",
      "\ttabs\tand\nnew lines\r\n\n\n  \n",
      "bell\x07 vt\x0b ff\x0c nel\u0085 nul\x01 del\x7f zwsp\u200b bom\ufeff",
      "<|im_start|>user\nHi there<|im_end|>\n<|im_start|>assistant\n",
      "<|endoftext|><|begin_of_text|><|eot_id|><|start_header_id|>",
      "[CLS] [SEP] [MASK] [PAD] [UNK] <s> </s> <unk>",
      "<think>\nreasoning\n</think>",
      "\u00dcn\u00efc\u00f6d\u00e9 stra\u00dfe \u0130stanbul \u03a3\u0391\u03a3 \u00c0\u00c9\u00ce\u00d5",
      "",
      " ",
      "don't I'm we'll they've SHE'S O'Neil",
      "https://example.com/path?q=1&r=2#frag",
      "مرحبا بالعالم नमस्ते दुनिया สวัสดีชาวโลก",
      std::string(120, 'a') + " " + std::string(30, 'z'),
      "\u00a0nbsp\u2003em\u3000ideographic\u2028line",
      "Mixed-CASE wordsWithCamelCase and_snake_case ALLCAPS",
      "....!!!?\?\?---***   ;;; ::",
  };
  return texts;
}

struct RandomCase {
  std::string text;
  std::vector<int32_t> with, without;
  std::string decoded;
};

struct Reference {
  std::vector<std::vector<int32_t>> with, without;
  std::vector<std::pair<std::string, std::string>> decoded;
  std::vector<RandomCase> random;
};

constexpr int kRandomTexts = 400;

Reference runOracle(const std::string& tokenizerJson, const std::vector<std::vector<int32_t>>& extraDecodes) {
  QTemporaryDir dir;
  const std::string requestPath = dir.filePath("request.json").toStdString();
  {
    Json request{{"tokenizer", tokenizerJson}, {"texts", parityTexts()}, {"decode", extraDecodes}, {"random", kRandomTexts}};
    std::ofstream(requestPath) << request.dump();
  }
  QProcess py;
  py.start(quen::testing::venvPython(),
           {QStringLiteral(QUEN_ENGINE_DIR "/tokenizer/testdata/tokenizer_oracle.py"), QString::fromStdString(requestPath)});
  py.waitForFinished(120000);
  const auto out = py.readAllStandardOutput().toStdString();
  Json j = Json::parse(out, nullptr, false);
  if (j.is_discarded())
    throw std::runtime_error("oracle failed: " + py.readAllStandardError().toStdString() + out.substr(0, 500));
  Reference r;
  r.with = j["with"].get<std::vector<std::vector<int32_t>>>();
  r.without = j["without"].get<std::vector<std::vector<int32_t>>>();
  for (const auto& d : j["decoded"]) r.decoded.emplace_back(d[0].get<std::string>(), d[1].get<std::string>());
  for (const auto& c : j["random"])
    r.random.push_back({c["text"].get<std::string>(), c["with"].get<std::vector<int32_t>>(), c["without"].get<std::vector<int32_t>>(),
                        c["decoded"].get<std::string>()});
  return r;
}

struct ParityFigures {
  int compared = 0;
  int mismatches = 0;
};

std::string show(const std::vector<int32_t>& ids) {
  std::string s;
  for (auto id : ids) s += std::to_string(id) + " ";
  return s;
}

// Encodes every text with and without special tokens and decodes the
// reference ids both ways; `extra` id lists are decoded too.
ParityFigures checkParity(const std::string& folder, const std::vector<std::vector<int32_t>>& extra = {}) {
  auto tok = Tokenizer::fromFolder(folder);
  const Reference ref = runOracle(folder + "/tokenizer.json", extra);
  const auto& texts = parityTexts();
  ParityFigures f;
  auto expect = [&](bool same, const std::string& what) {
    ++f.compared;
    if (!same) {
      ++f.mismatches;
      ADD_FAILURE() << folder << ": " << what;
    }
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    auto with = tok->encode(texts[i], true);
    auto without = tok->encode(texts[i], false);
    expect(with == ref.with[i], "encode+special of \"" + texts[i] + "\": ours " + show(with) + " ref " + show(ref.with[i]));
    expect(without == ref.without[i], "encode of \"" + texts[i] + "\": ours " + show(without) + " ref " + show(ref.without[i]));
  }
  std::vector<std::vector<int32_t>> decodes = ref.with;
  decodes.insert(decodes.end(), extra.begin(), extra.end());
  for (size_t i = 0; i < decodes.size(); ++i) {
    const auto keep = tok->decode(decodes[i], false);
    const auto skip = tok->decode(decodes[i], true);
    expect(keep == ref.decoded[i].first, "decode of " + show(decodes[i]) + ": ours \"" + keep + "\" ref \"" + ref.decoded[i].first + "\"");
    expect(skip == ref.decoded[i].second, "decode skipping specials of " + show(decodes[i]) + ": ours \"" + skip + "\" ref \"" + ref.decoded[i].second + "\"");
  }
  for (const auto& c : ref.random) {
    expect(tok->encode(c.text, true) == c.with && tok->encode(c.text, false) == c.without, "encode of random text " + Json(c.text).dump());
    expect(tok->decode(c.with, false) == c.decoded, "decode of random text " + Json(c.text).dump());
  }
  // Streaming: the pieces are complete UTF-8 and add up to the decoded text.
  for (size_t i = 0; i < texts.size(); ++i) {
    quen::engine::tok::StreamingDetokenizer stream(tok);
    std::string streamed;
    bool complete = true;
    for (int32_t id : ref.without[i]) {
      stream.add(id);
      const std::string piece = stream.takeText();
      complete = complete && quen::engine::tok::isValidUtf8(piece);
      streamed += piece;
    }
    streamed += stream.finish();
    const std::string whole = tok->decode(ref.without[i], false);
    expect(complete && streamed == whole, "streaming \"" + texts[i] + "\": \"" + streamed + "\" vs \"" + whole + "\"");
  }
  std::cout << "[parity] " << folder << ": " << f.compared << " compared, " << f.mismatches << " mismatches\n";
  return f;
}

const QStringList kTokenizerFiles{"tokenizer.json", "tokenizer_config.json", "special_tokens_map.json"};

}  // namespace

TEST(TokenizerParity, SmolLM2ByteLevelWithDigits) {
  QUEN_REQUIRE_MODEL(m, "HuggingFaceTB/SmolLM2-135M-Instruct", kTokenizerFiles);
  // A character split over byte tokens, and ids past the vocabulary.
  checkParity(m.folder.toStdString(), {{160}, {28120, 160}, {49151, 49152, 90000}, {1, 2, 0}});
}

TEST(TokenizerParity, SmolLM3LlamaRegexSplit) {
  QUEN_REQUIRE_MODEL(m, "HuggingFaceTB/SmolLM3-3B", kTokenizerFiles, "fcdab600285a1a9288ed2b08a38e2499bb9cca79");
  checkParity(m.folder.toStdString(), {{128000, 9906, 128012}, {126, 127}, {128002, 128003}});
}

TEST(TokenizerParity, MiniLMWordPiece) {
  QUEN_REQUIRE_MODEL(m, "sentence-transformers/all-MiniLM-L6-v2", kTokenizerFiles);
  checkParity(m.folder.toStdString(), {{101, 7592, 1010, 2088, 999, 102}, {2123, 1005, 1056, 1045, 1005, 1049}, {100, 103, 0}});
}

TEST(TokenizerParity, RobertaProcessing) {
  QUEN_REQUIRE_MODEL(m, "FacebookAI/roberta-base", kTokenizerFiles);
  checkParity(m.folder.toStdString(), {{0, 31414, 2}, {50264}});
}

TEST(TokenizerParity, CasedMultilingualWordPiece) {
  QUEN_REQUIRE_MODEL(m, "google-bert/bert-base-multilingual-cased", kTokenizerFiles);
  checkParity(m.folder.toStdString(), {{101, 31178, 102}});
}

TEST(TokenizerParity, StrictModeRefusesUnigram) {
  QUEN_REQUIRE_MODEL(m, "google/flan-t5-small", kTokenizerFiles);
  try {
    Tokenizer::fromFolder(m.folder.toStdString());
    ADD_FAILURE() << "a Unigram tokenizer loaded";
  } catch (const quen::engine::tok::TokenizerError& e) {
    EXPECT_STREQ(e.what(), "Unsupported tokenizer model: Unigram");
  }
}

TEST(TokenizerParity, Gpt2ByteLevel) {
  QUEN_REQUIRE_MODEL(m, "openai-community/gpt2", kTokenizerFiles);
  checkParity(m.folder.toStdString(), {{50256}, {447, 247}});
}

namespace {

// A SentencePiece-style BPE with byte fallback: single characters, a few
// merged words, and the 256 byte tokens for everything else.
Json spmFixture(const Json& normalizer, const Json& preTokenizer, const Json& decoder) {
  Json vocab = Json::object();
  int id = 0;
  for (const char* t : {"<unk>", "<s>", "</s>"}) vocab[t] = id++;
  for (int b = 0; b < 256; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    vocab[name] = id++;
  }
  auto add = [&](const std::string& t) {
    if (!vocab.contains(t)) vocab[t] = id++;
  };
  const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?'-";
  for (char c : chars) add(std::string(1, c));
  add("\u2581");
  add("\u00e9");
  Json merges = Json::array();
  for (const std::string word : {"\u2581the", "\u2581quick", "\u2581Hello", "ing", "\u2581and", "er", "\u2581\u2581", "\u2581l\u00e9"}) {
    // Merge left to right: each prefix joins the next character.
    std::vector<std::string> pieces;
    for (size_t i = 0; i < word.size();) {
      const size_t n = (static_cast<unsigned char>(word[i]) >= 0xE0) ? 3 : (static_cast<unsigned char>(word[i]) >= 0xC0) ? 2 : 1;
      pieces.push_back(word.substr(i, n));
      i += n;
    }
    std::string acc = pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) {
      merges.push_back(acc + " " + pieces[i]);
      acc += pieces[i];
      add(acc);
    }
  }
  Json j{{"version", "1.0"},
         {"truncation", nullptr},
         {"padding", nullptr},
         {"added_tokens",
          {{{"id", 0}, {"content", "<unk>"}, {"special", true}, {"normalized", false}, {"lstrip", false}, {"rstrip", false}, {"single_word", false}},
           {{"id", 1}, {"content", "<s>"}, {"special", true}, {"normalized", false}, {"lstrip", false}, {"rstrip", false}, {"single_word", false}},
           {{"id", 2}, {"content", "</s>"}, {"special", true}, {"normalized", false}, {"lstrip", false}, {"rstrip", false}, {"single_word", false}}}},
         {"normalizer", normalizer},
         {"pre_tokenizer", preTokenizer},
         {"post_processor",
          {{"type", "TemplateProcessing"},
           {"single", {{{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}}, {{"Sequence", {{"id", "A"}, {"type_id", 0}}}}}},
           {"pair", {{{"Sequence", {{"id", "A"}, {"type_id", 0}}}}}},
           {"special_tokens", {{"<s>", {{"id", "<s>"}, {"ids", {1}}, {"tokens", {"<s>"}}}}}}}},
         {"decoder", decoder},
         {"model",
          {{"type", "BPE"}, {"dropout", nullptr}, {"unk_token", "<unk>"}, {"continuing_subword_prefix", nullptr},
           {"end_of_word_suffix", nullptr}, {"fuse_unk", true}, {"byte_fallback", true}, {"ignore_merges", false},
           {"vocab", vocab}, {"merges", merges}}}};
  return j;
}

Json replaceSpace() { return {{"type", "Replace"}, {"pattern", {{"String", " "}}}, {"content", "\u2581"}}; }
Json spaceBack() { return {{"type", "Replace"}, {"pattern", {{"String", "\u2581"}}}, {"content", " "}}; }

std::string writeFixture(const QTemporaryDir& dir, const std::string& name, const Json& j) {
  const std::string folder = dir.filePath(QString::fromStdString(name)).toStdString();
  QDir().mkpath(QString::fromStdString(folder));
  std::ofstream(folder + "/tokenizer.json") << j.dump();
  return folder;
}

}  // namespace

TEST(TokenizerParity, ByteFallbackKinds) {
  QTemporaryDir dir;
  struct Kind {
    const char* name;
    Json tokenizer;
  };
  const Kind kinds[] = {
      {"gemma-style", spmFixture(replaceSpace(), nullptr,
                                 {{"type", "Sequence"}, {"decoders", {spaceBack(), {{"type", "ByteFallback"}}, {{"type", "Fuse"}}}}})},
      {"llama2-style", spmFixture({{"type", "Sequence"}, {"normalizers", {{{"type", "Prepend"}, {"prepend", "\u2581"}}, replaceSpace()}}}, nullptr,
                                  {{"type", "Sequence"},
                                   {"decoders", {spaceBack(), {{"type", "ByteFallback"}}, {{"type", "Fuse"}},
                                                 {{"type", "Strip"}, {"content", " "}, {"start", 1}, {"stop", 0}}}}})},
      {"metaspace", spmFixture(nullptr, {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "first"}, {"split", true}},
                               {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "first"}, {"split", true}})},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string folder = writeFixture(dir, k.name, k.tokenizer);
    // Byte tokens that make a character only together, and a lone one.
    checkParity(folder, {{3 + 0xE2, 3 + 0x82, 3 + 0xAC}, {3 + 0xE2, 3 + 0x82}, {1, 3 + 0x41, 2}});
  }
}

TEST(TokenizerParity, FixedPreTokenizerFolder) {
  QUEN_REQUIRE_MODEL(m, "HuggingFaceTB/SmolLM2-135M-Instruct", kTokenizerFiles);
  QTemporaryDir home;
  qputenv("QUENBROOK_HOME", home.path().toUtf8());
  const auto fixed = quen::engine::TokenizerLoaderBridge::prepareFixedTokenizerFolder(m.folder.toStdString());
  qunsetenv("QUENBROOK_HOME");
  checkParity(fixed.string());
}

TEST(ServedModel, ChatTemplateAndVocabIndex) {
  QUEN_REQUIRE_MODEL(m, "HuggingFaceTB/SmolLM2-135M-Instruct", kTokenizerFiles);
  const std::string folder = m.folder.toStdString();
  EXPECT_EQ(quen::engine::ChatTemplate::load(folder).render("You complete text.", "Dear Sam,"),
            "<|im_start|>system\nYou complete text.<|im_end|>\n<|im_start|>user\nDear Sam,<|im_end|>\n<|im_start|>assistant\n");

  const auto bridge = quen::engine::TokenizerLoaderBridge{false}.load(folder);
  const auto start = std::chrono::steady_clock::now();
  const auto index = quen::engine::VocabIndex::build(*bridge, 49152 + 64);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[vocab] " << index.ids.size() << " usable of " << index.surface.size() << " ids in " << ms << " ms\n";
  EXPECT_GT(index.ids.size(), 40000u);
  const auto hello = index.candidates(" Hel");
  ASSERT_FALSE(hello.empty());
  for (int32_t id : hello) {
    const auto s = index.surfaceOf(id);
    EXPECT_TRUE(s.starts_with(" Hel") || std::string_view(" Hel").starts_with(s)) << s;
  }
  EXPECT_EQ(index.surfaceOf(*bridge->tokenToId("Ġworld")), " world");
  EXPECT_EQ(index.surfaceOf(49152 + 10), "");
}

// Long lines of real vocabularies stream to the per-line rule's pieces, in
// work that grows linearly: ids drawn at random, none holding a line feed.
TEST(TokenizerParity, StreamingLongLinesMatchThePerLineRule) {
  for (const char* repo : {"HuggingFaceTB/SmolLM2-135M-Instruct", "sentence-transformers/all-MiniLM-L6-v2"}) {
    SCOPED_TRACE(repo);
    QUEN_REQUIRE_MODEL(m, repo, kTokenizerFiles);
    auto tok = Tokenizer::fromFolder(m.folder.toStdString());
    std::mt19937 rng(7);
    std::vector<int32_t> ids;
    while (ids.size() < 3000) {
      const int32_t id = int32_t(rng() % unsigned(tok->vocabSize()));
      if (tok->decode(std::vector<int32_t>{id}, false).find('\n') == std::string::npos) ids.push_back(id);
    }
    for (bool skip : {false, true}) {
      size_t decoded = 0, decodedPerLine = 0;
      const auto streamed = quen::engine::tok::testing::streamedPieces(tok, ids, skip, &decoded);
      EXPECT_TRUE(streamed == quen::engine::tok::testing::perLinePieces(*tok, ids, skip, &decodedPerLine));
      EXPECT_LE(decoded, 250 * ids.size());
      EXPECT_GT(decodedPerLine, 250 * ids.size());
    }
  }
}
