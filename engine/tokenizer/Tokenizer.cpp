#include "engine/tokenizer/Tokenizer.h"

#include "engine/ModelFiles.h"
#include "engine/tokenizer/Components.h"
#include "engine/tokenizer/Unicode.h"

#include <cerrno>
#include <limits>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_map>

namespace quen::engine::tok {

namespace {

struct AddedToken {
  int32_t id;
  std::string content;
  bool special, lstrip, rstrip, singleWord, normalized;
};

// A stretch of the input: either plain text or one added token.
struct Segment {
  std::string text;
  std::optional<int32_t> id;
  bool atStart;
};

bool wordChar(char32_t c) { return c == '_' || isAlphanumeric(c); }

}  // namespace

struct Pipeline {
  std::unique_ptr<Normalizer> normalizer;
  std::unique_ptr<PreTokenizer> preTokenizer;
  std::unique_ptr<Model> model;
  std::unique_ptr<PostProcessor> postProcessor;
  std::unique_ptr<Decoder> decoder;
  std::vector<AddedToken> added;
  std::unordered_map<std::string, size_t> addedByContent;
  std::unordered_map<int32_t, size_t> addedById;
  // Indices of added tokens by the first byte of their content, longest first,
  // for raw (matched before normalising) and normalised matching.
  std::vector<std::vector<size_t>> rawByByte = std::vector<std::vector<size_t>>(256);
  std::vector<std::vector<size_t>> normByByte = std::vector<std::vector<size_t>>(256);
  std::optional<size_t> truncateTo;
  bool truncateLeft = false;

  // Splits every plain segment of `segs` around the added tokens of `index`.
  void splitAdded(std::vector<Segment>& segs, const std::vector<std::vector<size_t>>& index) const {
    std::vector<Segment> out;
    for (auto& seg : segs) {
      if (seg.id) {
        out.push_back(std::move(seg));
        continue;
      }
      const std::string& s = seg.text;
      size_t plainStart = 0;  // start of the text not yet emitted
      size_t i = 0;
      while (i < s.size()) {
        const AddedToken* hit = nullptr;
        for (size_t k : index[static_cast<unsigned char>(s[i])]) {
          const auto& t = added[k];
          if (s.compare(i, t.content.size(), t.content) != 0) continue;
          if (t.singleWord) {
            const auto before = toCodePoints(std::string_view(s).substr(plainStart, i - plainStart));
            const auto after = toCodePoints(std::string_view(s).substr(i + t.content.size(), 4));
            if ((!before.empty() && wordChar(before.back())) || (!after.empty() && wordChar(after.front()))) continue;
          }
          hit = &t;
          break;
        }
        if (!hit) {
          i += utf8SequenceLength(s, i);
          continue;
        }
        size_t begin = i, end = i + hit->content.size();
        if (hit->lstrip) {
          auto cps = toCodePoints(std::string_view(s).substr(plainStart, begin - plainStart));
          while (!cps.empty() && isWhitespace(cps.back())) {
            std::string last;
            appendUtf8(last, cps.back());
            begin -= last.size();
            cps.pop_back();
          }
        }
        if (hit->rstrip) {
          while (end < s.size()) {
            const size_t n = utf8SequenceLength(s, end);
            if (!isWhitespace(toCodePoints(std::string_view(s).substr(end, n))[0])) break;
            end += n;
          }
        }
        if (begin > plainStart) out.push_back({s.substr(plainStart, begin - plainStart), std::nullopt, seg.atStart && plainStart == 0});
        out.push_back({hit->content, hit->id, false});
        plainStart = i = end;
      }
      if (plainStart < s.size()) out.push_back({s.substr(plainStart), std::nullopt, seg.atStart && plainStart == 0});
    }
    segs = std::move(out);
  }

  std::vector<int32_t> encode(std::string_view text) const {
    std::vector<Segment> segs{{std::string(text), std::nullopt, true}};
    splitAdded(segs, rawByByte);
    for (auto& seg : segs)
      if (!seg.id && normalizer) seg.text = normalizer->normalize(std::move(seg.text));
    splitAdded(segs, normByByte);
    std::vector<int32_t> ids;
    for (auto& seg : segs) {
      if (seg.id) {
        ids.push_back(*seg.id);
        continue;
      }
      if (seg.text.empty()) continue;
      std::vector<Piece> pieces{{std::move(seg.text), seg.atStart}};
      if (preTokenizer) preTokenizer->split(pieces);
      for (const auto& p : pieces) model->tokenize(p.text, ids);
    }
    return ids;
  }
};

Tokenizer::Tokenizer() = default;
Tokenizer::~Tokenizer() = default;

namespace {

std::string readFile(const std::filesystem::path& path) { return readModelFile(path, maxTokenizerFileBytes); }

std::optional<std::string> tokenText(const Json& config, const char* key) {
  auto it = config.find(key);
  if (it == config.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object())
    if (auto c = it->find("content"); c != it->end() && c->is_string()) return c->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const Tokenizer> Tokenizer::fromFolder(const std::filesystem::path& folder) {
  const std::string json = readFile(folder / "tokenizer.json");
  std::string config;
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder / "tokenizer_config.json", ec)) {
    try {
      config = readFile(folder / "tokenizer_config.json");
    } catch (const std::system_error&) {
      config.clear();
    }
  }
  return fromJson(json, config);
}

std::shared_ptr<const Tokenizer> Tokenizer::fromJson(std::string_view tokenizerJson, std::string_view configJson) {
  Json j = Json::parse(tokenizerJson, nullptr, false);
  if (j.is_discarded()) throw TokenizerError("tokenizer.json is not valid JSON");
  if (!j.is_object()) throw TokenizerError("tokenizer.json is not a JSON object");
  std::shared_ptr<Tokenizer> t(new Tokenizer);
  t->pipeline_ = std::make_unique<Pipeline>();
  Pipeline& p = *t->pipeline_;
  try {
    auto present = [&](const char* key) -> const Json* {
      auto it = j.find(key);
      return it == j.end() || it->is_null() ? nullptr : &*it;
    };
    p.model = makeModel(member(j, "model"));
    if (auto n = present("normalizer")) p.normalizer = makeNormalizer(*n);
    if (auto n = present("pre_tokenizer")) p.preTokenizer = makePreTokenizer(*n);
    if (auto n = present("post_processor")) p.postProcessor = makePostProcessor(*n);
    if (auto n = present("decoder")) p.decoder = makeDecoder(*n);
    if (auto n = present("truncation")) {
      p.truncateTo = n->at("max_length").get<size_t>();
      p.truncateLeft = n->value("direction", std::string("Right")) == "Left";
    }
    if (auto n = present("added_tokens")) {
      for (const auto& a : *n) {
        const auto id = a.at("id").get<int64_t>();
        if (id < 0 || id >= std::numeric_limits<int32_t>::max())
          throw TokenizerError("tokenizer.json: added token id out of range");
        AddedToken tok{static_cast<int32_t>(id), a.at("content").get<std::string>(), boolOr(a, "special", false),
                       boolOr(a, "lstrip", false),    boolOr(a, "rstrip", false),             boolOr(a, "single_word", false),
                       boolOr(a, "normalized", true)};
        if (tok.content.empty()) continue;
        p.addedByContent[tok.content] = p.added.size();
        p.addedById[tok.id] = p.added.size();
        p.added.push_back(std::move(tok));
      }
    }
  } catch (const TokenizerError&) {
    throw;
  } catch (const std::exception& e) {
    throw TokenizerError(std::string("tokenizer.json is malformed: ") + e.what());
  }
  for (size_t k = 0; k < p.added.size(); ++k) {
    // Normalised added tokens are matched after normalising, against their own normalised form.
    const auto& a = p.added[k];
    auto& index = a.normalized ? p.normByByte : p.rawByByte;
    index[static_cast<unsigned char>(a.content[0])].push_back(k);
  }
  for (auto* index : {&p.rawByByte, &p.normByByte})
    for (auto& list : *index)
      std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t b) { return p.added[a].content.size() > p.added[b].content.size(); });

  Json config = configJson.empty() ? Json::object() : Json::parse(configJson, nullptr, false);
  if (config.is_discarded() || !config.is_object()) config = Json::object();
  t->bos_ = tokenText(config, "bos_token");
  t->eos_ = tokenText(config, "eos_token");
  t->unk_ = tokenText(config, "unk_token");
  t->configJson_ = configJson.empty() ? std::string("{}") : std::string(configJson);
  return t;
}

std::vector<int32_t> Tokenizer::encode(std::string_view text, bool addSpecialTokens) const {
  const Pipeline& p = *pipeline_;
  std::vector<int32_t> ids = p.encode(text);
  if (p.truncateTo) {
    const size_t extra = addSpecialTokens && p.postProcessor ? p.postProcessor->addedTokens() : 0;
    const size_t keep = *p.truncateTo > extra ? *p.truncateTo - extra : 0;
    if (ids.size() > keep) {
      if (p.truncateLeft) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(keep));
      else ids.resize(keep);
    }
  }
  if (addSpecialTokens && p.postProcessor) p.postProcessor->process(ids);
  return ids;
}

std::string Tokenizer::decode(std::span<const int32_t> ids, bool skipSpecialTokens) const {
  const Pipeline& p = *pipeline_;
  std::vector<std::string> tokens;
  tokens.reserve(ids.size());
  for (int32_t id : ids) {
    if (auto it = p.addedById.find(id); it != p.addedById.end()) {
      if (skipSpecialTokens && p.added[it->second].special) continue;
      tokens.push_back(p.added[it->second].content);
    } else if (const std::string* s = p.model->idToToken(id)) {
      tokens.push_back(*s);
    }
  }
  if (!p.decoder) {
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) out += (i ? " " : "") + tokens[i];
    return out;
  }
  p.decoder->decodeChain(tokens);
  std::string out;
  for (const auto& t : tokens) out += t;
  return out;
}

std::optional<int32_t> Tokenizer::tokenToId(std::string_view token) const {
  const Pipeline& p = *pipeline_;
  if (auto it = p.addedByContent.find(std::string(token)); it != p.addedByContent.end()) return p.added[it->second].id;
  return p.model->tokenToId(token);
}

std::optional<std::string> Tokenizer::idToToken(int32_t id) const {
  const Pipeline& p = *pipeline_;
  if (auto it = p.addedById.find(id); it != p.addedById.end()) return p.added[it->second].content;
  if (const std::string* s = p.model->idToToken(id)) return *s;
  return std::nullopt;
}

bool Tokenizer::isSpecial(int32_t id) const {
  auto it = pipeline_->addedById.find(id);
  return it != pipeline_->addedById.end() && pipeline_->added[it->second].special;
}

int32_t Tokenizer::vocabSize() const {
  int32_t n = pipeline_->model->size();
  for (const auto& a : pipeline_->added) n = std::max(n, a.id + 1);
  return n;
}

std::optional<int32_t> Tokenizer::bosTokenId() const { return bos_ ? tokenToId(*bos_) : std::nullopt; }
std::optional<int32_t> Tokenizer::eosTokenId() const { return eos_ ? tokenToId(*eos_) : std::nullopt; }

}  // namespace quen::engine::tok
