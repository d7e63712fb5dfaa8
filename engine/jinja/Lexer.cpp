#include "engine/jinja/Lexer.h"

#include "engine/tokenizer/Unicode.h"

#include <cerrno>
#include <cstdlib>

namespace quen::engine::jinja {

[[noreturn]] void fail(int line, const std::string& message) {
  throw TemplateError("line " + std::to_string(line) + ": " + message);
}

namespace {

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of the whitespace run starting at `i` (Unicode White_Space).
size_t whitespaceRun(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size()) {
    const size_t n = tok::utf8SequenceLength(s, j);
    if (n == 1 && !isSpaceByte(s[j]) && static_cast<unsigned char>(s[j]) < 0x80) break;
    if (!tok::isWhitespace(tok::toCodePoints(s.substr(j, n))[0])) break;
    j += n;
  }
  return j - i;
}

std::string rstripWhitespace(std::string_view s) {
  auto cps = tok::toCodePoints(s);
  while (!cps.empty() && tok::isWhitespace(cps.back())) cps.pop_back();
  return tok::toUtf8(cps);
}

class Lexer {
 public:
  Lexer(std::string_view source, const Options& options) : opt_(options) {
    src_.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
      if (source[i] == '\r') {
        src_ += '\n';
        if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
      } else {
        src_ += source[i];
      }
    }
    if (!opt_.keepTrailingNewline && !src_.empty() && src_.back() == '\n') src_.pop_back();
  }

  std::vector<Token> run() {
    bool lineStarting = true;
    while (pos_ < src_.size()) {
      size_t start = findTagStart(pos_);
      std::string data = src_.substr(pos_, (start == std::string::npos ? src_.size() : start) - pos_);
      if (start == std::string::npos) {
        emitData(std::move(data));
        advanceTo(src_.size());
        break;
      }
      const char kind = src_[start + 1];  // '{', '%' or '#'
      const char sign = start + 2 < src_.size() ? src_[start + 2] : 0;
      if (sign == '-') {
        data = rstripWhitespace(data);
      } else if (sign != '+' && opt_.lstripBlocks && kind != '{') {
        const size_t lpos = data.rfind('\n') + 1;  // 0 when there is none
        if (lpos > 0 || lineStarting) {
          const std::string_view tail = std::string_view(data).substr(lpos);
          if (!tail.empty() && whitespaceRun(tail, 0) == tail.size()) data.resize(lpos);
        }
      }
      emitData(std::move(data));
      advanceTo(start);
      pos_ = start + 2 + ((sign == '-' || sign == '+') ? 1 : 0);
      if (kind == '#') {
        lineStarting = comment();
      } else if (kind == '%' && rawBlock()) {
        lineStarting = lastConsumedNewline_;
      } else {
        lineStarting = tag(kind == '{');
      }
    }
    tokens_.push_back({Token::Type::eof, "", line_, {}});
    return std::move(tokens_);
  }

 private:
  size_t findTagStart(size_t from) const {
    for (size_t i = src_.find('{', from); i != std::string::npos; i = src_.find('{', i + 1))
      if (i + 1 < src_.size() && (src_[i + 1] == '{' || src_[i + 1] == '%' || src_[i + 1] == '#')) return i;
    return std::string::npos;
  }

  void advanceTo(size_t p) {
    for (size_t i = lineCounted_; i < p && i < src_.size(); ++i)
      if (src_[i] == '\n') ++line_;
    lineCounted_ = std::max(lineCounted_, p);
  }

  void emitData(std::string data) {
    const int line = line_;
    if (!data.empty()) tokens_.push_back({Token::Type::data, std::move(data), line, {}});
  }

  // After an end delimiter at pos_: '-' strips all following whitespace;
  // trim_blocks drops one newline after block and comment tags.
  bool afterEnd(char sign, bool block) {
    if (sign == '-') {
      const size_t n = whitespaceRun(src_, pos_);
      const bool nl = n > 0 && src_[pos_ + n - 1] == '\n';
      pos_ += n;
      advanceTo(pos_);
      return nl || (n == 0 && pos_ > 0 && src_[pos_ - 1] == '\n');
    }
    if (sign != '+' && block && opt_.trimBlocks && pos_ < src_.size() && src_[pos_] == '\n') {
      ++pos_;
      advanceTo(pos_);
      return true;
    }
    return false;
  }

  bool comment() {
    const int line = line_;
    const size_t end = src_.find("#}", pos_);
    // The reference engine lets a comment opener at the very end pass.
    if (end == std::string::npos && pos_ >= src_.size()) return false;
    if (end == std::string::npos) fail(line, "unterminated comment");
    const char sign = end > pos_ && (src_[end - 1] == '-' || src_[end - 1] == '+') ? src_[end - 1] : 0;
    pos_ = end + 2;
    advanceTo(pos_);
    return afterEnd(sign, true);
  }

  // {% raw %} ... {% endraw %}: the text between is data as it stands.
  bool rawBlock() {
    size_t p = pos_;
    while (p < src_.size() && isSpaceByte(src_[p])) ++p;
    if (src_.compare(p, 3, "raw") != 0) return false;
    p += 3;
    while (p < src_.size() && isSpaceByte(src_[p])) ++p;
    // The reference engine knows no '+' before the end of a raw tag, and
    // trims no newline after it (only '-' strips).
    char sign = 0;
    if (p < src_.size() && src_[p] == '-') sign = src_[p++];
    if (src_.compare(p, 2, "%}") != 0) return false;
    pos_ = p + 2;
    advanceTo(pos_);
    const bool rawLineStarting = afterEnd(sign, false);
    const int line = line_;
    for (size_t s = src_.find("{%", pos_); s != std::string::npos; s = src_.find("{%", s + 2)) {
      size_t q = s + 2;
      const char open = q < src_.size() ? src_[q] : 0;
      if (open == '-' || open == '+') ++q;
      while (q < src_.size() && isSpaceByte(src_[q])) ++q;
      if (src_.compare(q, 6, "endraw") != 0) continue;
      q += 6;
      while (q < src_.size() && isSpaceByte(src_[q])) ++q;
      char endSign = 0;
      if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) endSign = src_[q++];
      if (src_.compare(q, 2, "%}") != 0) continue;
      std::string data = src_.substr(pos_, s - pos_);
      if (open == '-') {
        data = rstripWhitespace(data);
      } else if (open != '+' && opt_.lstripBlocks) {
        const size_t lpos = data.rfind('\n') + 1;
        if (lpos > 0 || rawLineStarting) {
          const std::string_view tail = std::string_view(data).substr(lpos);
          if (!tail.empty() && whitespaceRun(tail, 0) == tail.size()) data.resize(lpos);
        }
      }
      tokens_.push_back({Token::Type::data, std::move(data), line, {}});
      pos_ = q + 2;
      advanceTo(pos_);
      lastConsumedNewline_ = afterEnd(endSign, true);
      return true;
    }
    fail(line, "missing endraw");
  }

  bool tag(bool variable) {
    tokens_.push_back({variable ? Token::Type::varBegin : Token::Type::blockBegin, "", line_, {}});
    const char close = variable ? '}' : '%';
    while (true) {
      while (pos_ < src_.size() && isSpaceByte(src_[pos_])) ++pos_;
      advanceTo(pos_);
      if (pos_ >= src_.size()) fail(line_, variable ? "unexpected end of template, expected '}}'" : "unexpected end of template, expected '%}'");
      char sign = 0;
      size_t p = pos_;
      if (src_[p] == '-' || (!variable && src_[p] == '+')) sign = src_[p++];
      if (p + 1 < src_.size() && src_[p] == close && src_[p + 1] == '}') {
        tokens_.push_back({variable ? Token::Type::varEnd : Token::Type::blockEnd, "", line_, {}});
        pos_ = p + 2;
        return afterEnd(sign, !variable);
      }
      lexToken();
    }
  }

  void lexToken() {
    const char c = src_[pos_];
    const int line = line_;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t e = pos_;
      while (e < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[e])) || src_[e] == '_')) ++e;
      tokens_.push_back({Token::Type::name, src_.substr(pos_, e - pos_), line, {}});
      pos_ = e;
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t e = pos_;
      while (e < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[e])) || src_[e] == '_')) ++e;
      bool isFloat = false;
      if (e + 1 < src_.size() && src_[e] == '.' && std::isdigit(static_cast<unsigned char>(src_[e + 1]))) {
        isFloat = true;
        ++e;
        while (e < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[e])) || src_[e] == '_')) ++e;
      }
      if (e < src_.size() && (src_[e] == 'e' || src_[e] == 'E')) {
        size_t f = e + 1;
        if (f < src_.size() && (src_[f] == '+' || src_[f] == '-')) ++f;
        if (f < src_.size() && std::isdigit(static_cast<unsigned char>(src_[f]))) {
          isFloat = true;
          e = f;
          while (e < src_.size() && std::isdigit(static_cast<unsigned char>(src_[e]))) ++e;
        }
      }
      std::string text;
      for (size_t i = pos_; i < e; ++i)
        if (src_[i] != '_') text += src_[i];
      Value v;
      if (isFloat) {
        v = Value(std::strtod(text.c_str(), nullptr));
      } else {
        errno = 0;
        const long long n = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE) fail(line, "integer literal " + text + " does not fit in 64 bits");
        v = Value(static_cast<int64_t>(n));
      }
      tokens_.push_back({isFloat ? Token::Type::floating : Token::Type::integer, text, line, v});
      pos_ = e;
      return;
    }
    if (c == '"' || c == '\'') {
      tokens_.push_back({Token::Type::string, "", line, Value(lexString(c))});
      return;
    }
    static const char* ops[] = {"//", "**", "==", "!=", "<=", ">=", "+", "-", "*", "/", "%", "~", "<", ">",
                                "=", ".", ",", ":", "|", "(", ")", "[", "]", "{", "}"};
    for (const char* op : ops) {
      const size_t n = std::char_traits<char>::length(op);
      if (src_.compare(pos_, n, op) == 0) {
        tokens_.push_back({Token::Type::op, op, line, {}});
        pos_ += n;
        return;
      }
    }
    fail(line, std::string("unexpected character '") + c + "'");
  }

  std::string lexString(char quote) {
    const int line = line_;
    std::string out;
    size_t i = pos_ + 1;
    auto hex = [&](size_t at, size_t n) -> char32_t {
      if (at + n > src_.size()) fail(line, "truncated escape in string");
      char32_t v = 0;
      for (size_t k = 0; k < n; ++k) {
        const char h = src_[at + k];
        if (!std::isxdigit(static_cast<unsigned char>(h))) fail(line, "malformed escape in string");
        v = v * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
      }
      return v;
    };
    while (true) {
      if (i >= src_.size()) fail(line, "unterminated string");
      const char c = src_[i];
      if (c == quote) break;
      if (c != '\\') {
        out += c;
        ++i;
        continue;
      }
      if (i + 1 >= src_.size()) fail(line, "unterminated string");
      const char e = src_[i + 1];
      i += 2;
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case '\n': break;
        case 'x': tok::appendUtf8(out, hex(i, 2)); i += 2; break;
        case 'u': tok::appendUtf8(out, hex(i, 4)); i += 4; break;
        case 'U': tok::appendUtf8(out, hex(i, 8)); i += 8; break;
        default:
          if (e >= '0' && e <= '7') {
            char32_t v = static_cast<char32_t>(e - '0');
            for (int k = 0; k < 2 && i < src_.size() && src_[i] >= '0' && src_[i] <= '7'; ++k) v = v * 8 + static_cast<char32_t>(src_[i++] - '0');
            tok::appendUtf8(out, v);
          } else {
            out += '\\';
            out += e;
          }
      }
    }
    pos_ = i + 1;
    advanceTo(pos_);
    return out;
  }

  std::string src_;
  Options opt_;
  size_t pos_ = 0;
  size_t lineCounted_ = 0;
  int line_ = 1;
  bool lastConsumedNewline_ = false;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> lex(std::string_view source, const Options& options) { return Lexer(source, options).run(); }

}  // namespace quen::engine::jinja
