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

namespace {

// Python's full title-case mapping of one character ('ﬀ' gives "Ff").
std::string titleChar(char32_t c) {
  icu::UnicodeString u(static_cast<UChar32>(c));
  u.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Python's lower-case mapping of text[i] within `text`: a capital sigma
// after a cased letter and not before one is final (Unicode's Final_Sigma,
// skipping case-ignorable characters).
std::string lowerAt(std::u32string_view text, size_t i) {
  if (text[i] != U'\u03A3') return lower(charText(text[i]));
  auto ignorable = [](char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE); };
  size_t j = i;
  while (j > 0 && ignorable(text[j - 1])) --j;
  bool final = j > 0 && isCased(text[j - 1]);
  if (final) {
    size_t k = i + 1;
    while (k < text.size() && ignorable(text[k])) ++k;
    final = k == text.size() || !isCased(text[k]);
  }
  return final ? "\u03C2" : "\u03C3";
}

}  // namespace

// Python's str.capitalize: the first character title-cased, the rest lower.
std::string capitalize(const std::string& s) {
  const auto cps = toCodePoints(s);
  if (cps.empty()) return s;
  std::string out = titleChar(cps[0]);
  for (size_t i = 1; i < cps.size(); ++i) out += lowerAt(cps, i);
  return out;
}

// Python's str.title: a cased character after an uncased one starts a word.
std::string pyTitle(const std::string& s) {
  std::string out;
  bool previousCased = false;
  const auto cps = toCodePoints(s);
  for (size_t i = 0; i < cps.size(); ++i) {
    out += previousCased ? lowerAt(cps, i) : titleChar(cps[i]);
    previousCased = isCased(cps[i]);
  }
  return out;
}

// The reference engine's title filter: the text split at runs of spaces, '-'
// and opening brackets, each piece's first character upper-cased and the
// rest of the piece lower-cased as a text of its own.
std::string jinjaTitle(const std::string& s) {
  auto boundary = [](char32_t c) { return c == '-' || c == '(' || c == '{' || c == '[' || c == '<' || tok::isWhitespace(c); };
  const auto cps = toCodePoints(s);
  std::string out;
  for (size_t i = 0; i < cps.size();) {
    const bool separator = boundary(cps[i]);
    size_t end = i + 1;
    while (end < cps.size() && boundary(cps[end]) == separator) ++end;
    if (separator) {
      out += tok::toUtf8(std::u32string_view(cps).substr(i, end - i));
    } else {
      out += upper(charText(cps[i]));
      out += lower(tok::toUtf8(std::u32string_view(cps).substr(i + 1, end - i - 1)));
    }
    i = end;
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
