#include "engine/tokenizer/Components.h"
#include "engine/tokenizer/Unicode.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <queue>
#include <unordered_map>

namespace quen::engine::tok {

namespace {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using VocabMap = std::unordered_map<std::string, int32_t, StringHash, std::equal_to<>>;

class Vocabulary {
 public:
  void load(const Json& vocab) {
    if (!vocab.is_object()) throw TokenizerError("tokenizer.json: the model's vocab is not an object");
    map_.reserve(vocab.size());
    // Ids are dense in real vocabularies; the table by id covers at most
    // twice the entries (plus some), and ids past it, which the format
    // allows, go to a map, so that one large id cannot size the table.
    const size_t tableLimit = 2 * vocab.size() + 1024;
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
      if (!it->is_number_integer()) throw TokenizerError("tokenizer.json: a vocab id is not an integer");
      const auto id = it->get<int64_t>();
      if (id < 0 || id >= std::numeric_limits<int32_t>::max())
        throw TokenizerError("tokenizer.json: vocab id out of range");
      map_.emplace(it.key(), static_cast<int32_t>(id));
      size_ = std::max(size_, static_cast<int32_t>(id + 1));
      if (static_cast<size_t>(id) >= tableLimit) {
        far_[static_cast<int32_t>(id)] = it.key();
        continue;
      }
      if (static_cast<size_t>(id) >= tokens_.size()) tokens_.resize(id + 1), present_.resize(id + 1, false);
      tokens_[id] = it.key();
      present_[id] = true;
    }
  }
  std::optional<int32_t> find(std::string_view s) const {
    auto it = map_.find(s);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  const std::string* token(int32_t id) const {
    if (id >= 0 && static_cast<size_t>(id) < tokens_.size()) return present_[id] ? &tokens_[id] : nullptr;
    auto it = far_.find(id);
    return it == far_.end() ? nullptr : &it->second;
  }
  int32_t size() const { return size_; }

 private:
  VocabMap map_;
  std::vector<std::string> tokens_;
  std::vector<bool> present_;
  std::unordered_map<int32_t, std::string> far_;
  int32_t size_ = 0;
};

class BpeModel : public Model {
 public:
  explicit BpeModel(const Json& j) {
    vocab_.load(member(j, "vocab"));
    if (auto it = j.find("dropout"); it != j.end() && !it->is_null() && it->get<double>() != 0.0)
      unsupported("BPE dropout");
    prefix_ = stringOr(j, "continuing_subword_prefix", "");
    suffix_ = stringOr(j, "end_of_word_suffix", "");
    fuseUnk_ = boolOr(j, "fuse_unk", false);
    byteFallback_ = boolOr(j, "byte_fallback", false);
    ignoreMerges_ = boolOr(j, "ignore_merges", false);
    if (auto it = j.find("unk_token"); it != j.end() && it->is_string()) {
      unk_ = vocab_.find(it->get<std::string>());
      if (!unk_) throw TokenizerError("tokenizer.json: the BPE unk_token is not in the vocab");
    }
    const Json& merges = member(j, "merges");
    merges_.reserve(merges.size());
    int32_t rank = 0;
    for (const auto& m : merges) {
      std::string a, b;
      if (m.is_string()) {
        const auto s = m.get<std::string>();
        const auto sp = s.find(' ');
        if (sp == std::string::npos || s.find(' ', sp + 1) != std::string::npos)
          throw TokenizerError("tokenizer.json: malformed merge \"" + s + "\"");
        a = s.substr(0, sp);
        b = s.substr(sp + 1);
      } else if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
        a = m[0].get<std::string>();
        b = m[1].get<std::string>();
      } else {
        throw TokenizerError("tokenizer.json: malformed merge " + m.dump());
      }
      auto ia = vocab_.find(a), ib = vocab_.find(b);
      const bool prefixed = !prefix_.empty() && b.compare(0, prefix_.size(), prefix_) == 0;
      auto joined = vocab_.find(a + (prefixed ? b.substr(prefix_.size()) : b));
      if (!ia || !ib || !joined) throw TokenizerError("tokenizer.json: merge \"" + a + " " + b + "\" uses tokens outside the vocab");
      merges_.emplace(key(*ia, *ib), std::pair{rank++, *joined});
    }
  }

  void tokenize(std::string_view w, std::vector<int32_t>& out) const override {
    if (w.empty()) return;
    if (ignoreMerges_)
      if (auto id = vocab_.find(w)) {
        out.push_back(*id);
        return;
      }
    struct Symbol {
      int32_t id;
      int32_t prev, next;
      bool alive;
    };
    std::vector<Symbol> syms;
    syms.reserve(w.size());
    bool lastUnk = false;
    auto push = [&](int32_t id) {
      const auto n = static_cast<int32_t>(syms.size());
      syms.push_back({id, n - 1, n + 1, true});
    };
    for (size_t i = 0; i < w.size();) {
      const size_t n = utf8SequenceLength(w, i);
      std::string piece(w.substr(i, n));
      if (i > 0 && !prefix_.empty()) piece = prefix_ + piece;
      if (i + n == w.size() && !suffix_.empty()) piece += suffix_;
      i += n;
      if (auto id = vocab_.find(piece)) {
        push(*id);
        lastUnk = false;
        continue;
      }
      if (byteFallback_) {
        std::vector<int32_t> bytes;
        bool all = true;
        for (unsigned char b : w.substr(i - n, n)) {
          char name[8];
          std::snprintf(name, sizeof name, "<0x%02X>", b);
          auto id = vocab_.find(name);
          if (!id) { all = false; break; }
          bytes.push_back(*id);
        }
        if (all) {
          for (auto id : bytes) push(id);
          lastUnk = false;
          continue;
        }
      }
      if (unk_) {
        if (!(fuseUnk_ && lastUnk)) push(*unk_);
        lastUnk = true;
      }
    }
    if (syms.empty()) return;
    syms.back().next = -1;

    struct Merge {
      int32_t rank, pos, newId;
      bool operator>(const Merge& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
    };
    std::priority_queue<Merge, std::vector<Merge>, std::greater<>> queue;
    auto consider = [&](int32_t pos) {
      if (pos < 0) return;
      const int32_t nx = syms[pos].next;
      if (nx < 0) return;
      auto it = merges_.find(key(syms[pos].id, syms[nx].id));
      if (it != merges_.end()) queue.push({it->second.first, pos, it->second.second});
    };
    for (int32_t p = 0; p + 1 < static_cast<int32_t>(syms.size()); ++p) consider(p);
    while (!queue.empty()) {
      const Merge top = queue.top();
      queue.pop();
      Symbol& s = syms[top.pos];
      if (!s.alive || s.next < 0) continue;
      auto it = merges_.find(key(s.id, syms[s.next].id));
      if (it == merges_.end() || it->second.second != top.newId) continue;
      Symbol& right = syms[s.next];
      s.id = top.newId;
      right.alive = false;
      s.next = right.next;
      if (s.next >= 0) syms[s.next].prev = top.pos;
      consider(s.prev);
      consider(top.pos);
    }
    for (int32_t p = 0; p >= 0; p = syms[p].next) out.push_back(syms[p].id);
  }

  std::optional<int32_t> tokenToId(std::string_view token) const override { return vocab_.find(token); }
  const std::string* idToToken(int32_t id) const override { return vocab_.token(id); }
  int32_t size() const override { return vocab_.size(); }

 private:
  static uint64_t key(int32_t a, int32_t b) { return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b); }
  Vocabulary vocab_;
  std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> merges_;  // pair -> (rank, merged id)
  std::string prefix_, suffix_;
  std::optional<int32_t> unk_;
  bool fuseUnk_ = false, byteFallback_ = false, ignoreMerges_ = false;
};

class WordPieceModel : public Model {
 public:
  explicit WordPieceModel(const Json& j) {
    vocab_.load(member(j, "vocab"));
    prefix_ = stringOr(j, "continuing_subword_prefix", "##");
    maxChars_ = j.value("max_input_chars_per_word", 100);
    const auto unk = stringOr(j, "unk_token", "[UNK]");
    auto id = vocab_.find(unk);
    if (!id) throw TokenizerError("tokenizer.json: the WordPiece unk_token is not in the vocab");
    unk_ = *id;
  }

  void tokenize(std::string_view w, std::vector<int32_t>& out) const override {
    if (w.empty()) return;
    if (toCodePoints(w).size() > maxChars_) {
      out.push_back(unk_);
      return;
    }
    std::vector<int32_t> subs;
    size_t start = 0;
    while (start < w.size()) {
      size_t end = w.size();
      std::optional<int32_t> found;
      while (start < end) {
        std::string sub(w.substr(start, end - start));
        if (start > 0) sub = prefix_ + sub;
        if ((found = vocab_.find(sub))) break;
        do --end;
        while (end > start && (static_cast<unsigned char>(w[end]) & 0xC0) == 0x80);
      }
      if (!found) {
        out.push_back(unk_);
        return;
      }
      subs.push_back(*found);
      start = end;
    }
    out.insert(out.end(), subs.begin(), subs.end());
  }

  std::optional<int32_t> tokenToId(std::string_view token) const override { return vocab_.find(token); }
  const std::string* idToToken(int32_t id) const override { return vocab_.token(id); }
  int32_t size() const override { return vocab_.size(); }

 private:
  Vocabulary vocab_;
  std::string prefix_;
  size_t maxChars_ = 100;
  int32_t unk_ = 0;
};

}  // namespace

std::unique_ptr<Model> makeModel(const Json& j) {
  std::string type = stringOr(j, "type", "");
  // Older files leave the type out; the reference library tells the models apart by their fields.
  if (type.empty() && !j.contains("type")) {
    if (j.contains("merges")) type = "BPE";
    else if (j.contains("max_input_chars_per_word")) type = "WordPiece";
  }
  if (type == "BPE") return std::make_unique<BpeModel>(j);
  if (type == "WordPiece") return std::make_unique<WordPieceModel>(j);
  throw TokenizerError("Unsupported tokenizer model: " + (type.empty() ? std::string("(no type)") : type));
}

}  // namespace quen::engine::tok
