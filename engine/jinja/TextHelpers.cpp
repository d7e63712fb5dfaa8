#include "engine/jinja/TextHelpers.h"

#include "engine/tokenizer/Unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quen::engine::jinja {

using tok::appendUtf8;
using tok::toCodePoints;

Value arg(const CallArgs& a, size_t index, const char* name, Value fallback) {
  if (index < a.positional.size()) return a.positional[index];
  for (const auto& [k, v] : a.keyword)
    if (k == name) return v;
  return fallback;
}

std::string upper(const std::string& s) {
  auto u = icu::UnicodeString::fromUTF8(s);
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string lower(const std::string& s) {
  auto u = icu::UnicodeString::fromUTF8(s);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string charText(char32_t c) {
  std::string s;
  appendUtf8(s, c);
  return s;
}

static bool isCased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }

std::string strip(const std::string& s, const Value& chars, bool left, bool right) {
  const auto cps = toCodePoints(s);
  std::u32string set;
  const bool whitespace = chars.isUndefined() || chars.isNone();
  if (!whitespace) set = toCodePoints(chars.str());
  auto drop = [&](char32_t c) { return whitespace ? tok::isWhitespace(c) : set.find(c) != std::u32string::npos; };
  size_t b = 0, e = cps.size();
  if (left) while (b < e && drop(cps[b])) ++b;
  if (right) while (e > b && drop(cps[e - 1])) --e;
  return tok::toUtf8(std::u32string_view(cps).substr(b, e - b));
}

std::vector<Value> split(const std::string& s, const Value& sep, int64_t maxsplit, Interpreter& in) {
  std::vector<Value> out;
  if (sep.isUndefined() || sep.isNone()) {
    const auto cps = toCodePoints(s);
    size_t i = 0;
    while (i < cps.size()) {
      while (i < cps.size() && tok::isWhitespace(cps[i])) ++i;
      if (i >= cps.size()) break;
      if (maxsplit >= 0 && static_cast<int64_t>(out.size()) == maxsplit) {
        size_t e = cps.size();
        while (e > i && tok::isWhitespace(cps[e - 1])) --e;
        out.emplace_back(tok::toUtf8(std::u32string_view(cps).substr(i, e - i)));
        break;
      }
      size_t j = i;
      while (j < cps.size() && !tok::isWhitespace(cps[j])) ++j;
      out.emplace_back(tok::toUtf8(std::u32string_view(cps).substr(i, j - i)));
      i = j;
    }
    return out;
  }
  const std::string d = sep.str();
  if (d.empty()) in.fail("empty separator");
  size_t last = 0;
  for (size_t pos = s.find(d); pos != std::string::npos && (maxsplit < 0 || static_cast<int64_t>(out.size()) < maxsplit);
       pos = s.find(d, last)) {
    out.emplace_back(s.substr(last, pos - last));
    last = pos + d.size();
  }
  out.emplace_back(s.substr(last));
  return out;
}

std::string replaceAll(const std::string& s, const std::string& from, const std::string& to, int64_t count) {
  std::string out;
  if (from.empty()) {
    // Python inserts `to` between every character and at both ends.
    const auto cps = toCodePoints(s);
    int64_t done = 0;
    for (size_t i = 0; i <= cps.size(); ++i) {
      if (count < 0 || done < count) {
        out += to;
        ++done;
        RenderBudget::checkTextSize(out.size());
      }
      if (i < cps.size()) appendUtf8(out, cps[i]);
    }
    return out;
  }
  size_t last = 0;
  int64_t done = 0;
  for (size_t pos = s.find(from); pos != std::string::npos && (count < 0 || done < count); pos = s.find(from, last)) {
    out.append(s, last, pos - last);
    out += to;
    RenderBudget::checkTextSize(out.size());
    last = pos + from.size();
    ++done;
  }
  out.append(s, last, std::string::npos);
  return out;
}

std::string capitalize(const std::string& s) {
  const auto cps = toCodePoints(s);
  if (cps.empty()) return s;
  std::string rest;
  for (size_t i = 1; i < cps.size(); ++i) appendUtf8(rest, cps[i]);
  return upper(charText(cps[0])) + lower(rest);
}

// Python's str.title: a cased character after an uncased one starts a word.
std::string pyTitle(const std::string& s) {
  std::string out;
  bool previousCased = false;
  for (char32_t c : toCodePoints(s)) {
    const std::string t = charText(c);
    out += previousCased ? lower(t) : upper(t);
    previousCased = isCased(c);
  }
  return out;
}

// The reference engine's title filter: words begin after spaces, '-', and opening brackets.
std::string jinjaTitle(const std::string& s) {
  std::string out;
  bool wordStart = true;
  for (char32_t c : toCodePoints(s)) {
    const bool boundary = c == '-' || c == '(' || c == '{' || c == '[' || c == '<' || tok::isWhitespace(c);
    const std::string t = charText(c);
    if (boundary) {
      out += t;
      wordStart = true;
    } else {
      out += wordStart ? upper(t) : lower(t);
      wordStart = false;
    }
  }
  return out;
}

bool startsWith(const std::string& s, const Value& prefix, bool atEnd) {
  auto one = [&](const std::string& p) {
    if (p.size() > s.size()) return false;
    return atEnd ? s.compare(s.size() - p.size(), p.size(), p) == 0 : s.compare(0, p.size(), p) == 0;
  };
  if (prefix.isList()) {
    for (const auto& p : prefix.items())
      if (p.isString() && one(p.asString())) return true;
    return false;
  }
  return one(prefix.str());
}

}  // namespace quen::engine::jinja
