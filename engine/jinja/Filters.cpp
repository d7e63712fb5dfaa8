#include "engine/jinja/Interpreter.h"
#include "engine/jinja/TextHelpers.h"

#include "engine/tokenizer/Unicode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

namespace quen::engine::jinja {

namespace {

using tok::toCodePoints;

int64_t length(const Value& v, Interpreter& in) {
  switch (v.kind()) {
    case Value::Kind::undefined: return 0;
    case Value::Kind::string:
      RenderBudget::chargeScan(v.asString().size());
      return static_cast<int64_t>(toCodePoints(v.asString()).size());
    case Value::Kind::list: return static_cast<int64_t>(v.items().size());
    case Value::Kind::object: return static_cast<int64_t>(v.members().size());
    default: in.fail("object of type '" + v.typeName() + "' has no len()");
  }
}

// Attribute lookup for filters such as map(attribute="a.b") and sort(attribute=...).
Value attributePath(const Value& v, const std::string& path) {
  Value cur = v;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (cur.isObject()) {
      const Value* f = cur.members().find(part);
      cur = f ? *f : Value::undefined("'" + cur.typeName() + " object' has no attribute '" + part + "'");
    } else if (cur.isList() && !part.empty() && std::all_of(part.begin(), part.end(), ::isdigit)) {
      const size_t i = part.size() > 18 ? SIZE_MAX : std::stoull(part);
      cur = i < cur.items().size() ? cur.items()[i] : Value::undefined();
    } else {
      return Value::undefined("'" + cur.typeName() + " object' has no attribute '" + part + "'");
    }
    if (dot == std::string::npos) return cur;
    start = dot + 1;
  }
}

// A float cut to a whole number, as Python's int(); fails outside 64 bits.
int64_t wholeNumber(double d, Interpreter& in) {
  if (!std::isfinite(d)) in.fail("cannot convert float " + formatFloat(d) + " to integer");
  const double t = std::trunc(d);
  if (t >= 9223372036854775807.0 || t < -9223372036854775808.0) in.fail("the number " + formatFloat(d) + " does not fit in 64 bits");
  return static_cast<int64_t>(t);
}

Value sortKey(const Value& v, bool caseSensitive) {
  if (!caseSensitive && v.isString()) return Value(lower(v.asString()));
  return v;
}

// Python's %x, %X and %o: a sign and the digits of the magnitude (C's
// conversions print a negative number's two's complement), '#' giving 0x,
// 0X or 0o, and '0' padding after the sign and prefix even with a precision.
std::string integerDigits(const std::string& conversion, char conv, const Value& v, Interpreter& in) {
  if (!(v.isInt() || v.isBool())) in.fail(std::string("%") + conv + " format: an integer is required, not " + v.typeName());
  const std::string flags = conversion.substr(1, conversion.find_first_not_of("-+ #0", 1) - 1);
  const std::string sizes = conversion.substr(1 + flags.size());
  const size_t dot = sizes.find('.');
  const size_t width = std::strtoull(sizes.substr(0, dot).c_str(), nullptr, 10);
  const size_t precision = dot == std::string::npos ? 0 : std::strtoull(sizes.c_str() + dot + 1, nullptr, 10);
  if (std::max(width, precision) > in.options().maxOutputBytes)
    in.fail("the rendered text is larger than " + std::to_string(in.options().maxOutputBytes) + " bytes");
  const int64_t n = v.asInt();
  uint64_t magnitude = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits;
  const unsigned base = conv == 'o' ? 8 : 16;
  const char* alphabet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits.insert(digits.begin(), alphabet[magnitude % base]);
    magnitude /= base;
  } while (magnitude);
  if (digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
  auto has = [&](char f) { return flags.find(f) != std::string::npos; };
  std::string lead = n < 0 ? "-" : has('+') ? "+" : has(' ') ? " " : "";
  if (has('#')) lead += conv == 'o' ? "0o" : conv == 'x' ? "0x" : "0X";
  const size_t length = lead.size() + digits.size();
  if (width <= length) return lead + digits;
  if (has('-')) return lead + digits + std::string(width - length, ' ');
  if (has('0')) return lead + std::string(width - length, '0') + digits;
  return std::string(width - length, ' ') + lead + digits;
}

std::string printfFormat(const std::string& fmt, const std::vector<Value>& values, Interpreter& in) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < fmt.size() && std::strchr("-+ #0123456789.", fmt[j])) ++j;
    if (j >= fmt.size()) in.fail("incomplete format");
    const std::string conversion = fmt.substr(i, j - i);
    // Width and precision come from the template; the C library's handling
    // of one past INT_MAX differs between builds, so refuse large ones here.
    for (size_t k = 1, run = 0; k <= conversion.size(); ++k) {
      const bool digit = k < conversion.size() && std::isdigit(static_cast<unsigned char>(conversion[k]));
      run = digit ? run + 1 : 0;
      if (run > 8) in.fail("the rendered text is larger than " + std::to_string(in.options().maxOutputBytes) + " bytes");
    }
    const char conv = fmt[j];
    if (next >= values.size()) in.fail("not enough arguments for format string");
    const Value& v = values[next++];
    // The width comes from the template: size the output by asking first,
    // and refuse widths past what any output may hold.
    auto formatted = [&](const std::string& f, auto arg) {
      const int n = std::snprintf(nullptr, 0, f.c_str(), arg);
      if (n < 0 || static_cast<size_t>(n) > in.options().maxOutputBytes)
        in.fail("the rendered text is larger than " + std::to_string(in.options().maxOutputBytes) + " bytes");
      std::string piece(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(piece.data(), piece.size(), f.c_str(), arg);
      piece.resize(static_cast<size_t>(n));
      out += piece;
    };
    switch (conv) {
      case 's': {
        const std::string s = v.str();
        if (conversion == "%") out += s;
        else formatted(conversion + "s", s.c_str());
        break;
      }
      case 'r': out += v.repr(); break;
      case 'd': case 'i':
        if (!v.isNumber()) in.fail("%d format: a number is required, not " + v.typeName());
        formatted(conversion + "lld", static_cast<long long>(v.isFloat() ? wholeNumber(v.asDouble(), in) : v.asInt()));
        break;
      case 'f': case 'e': case 'g': case 'F': case 'E': case 'G':
        if (!v.isNumber()) in.fail("must be real number, not " + v.typeName());
        formatted(conversion + conv, v.asDouble());
        break;
      case 'x': case 'X': case 'o':
        out += integerDigits(conversion, conv, v, in);
        break;
      default: in.fail(std::string("unsupported format character '") + conv + "'");
    }
    RenderBudget::checkTextSize(out.size());
    i = j;
  }
  if (next < values.size()) in.fail("not all arguments converted during string formatting");
  return out;
}

using FilterFn = Value (*)(const Value&, CallArgs&, Interpreter&);
using TestFn = bool (*)(const Value&, CallArgs&, Interpreter&);

// Text filters see an undefined value as the empty text, as the reference
// engine's default undefined does.
std::string textOf(const Value& v, Interpreter&) { return v.str(); }

std::vector<Value> sequenceOf(const Value& v, Interpreter& in) { return in.iterate(v); }

Value selectOrReject(const Value& v, CallArgs& a, Interpreter& in, bool select, bool byAttribute) {
  std::vector<Value> out;
  // As the reference engine: nothing to select from none or another false value.
  if (!v.truthy()) return Value::iterator({});
  size_t argStart = byAttribute ? 1 : 0;
  std::string attr = byAttribute ? arg(a, 0, "attribute").str() : "";
  Value testName = arg(a, argStart, "test");
  CallArgs testArgs;
  for (size_t i = argStart + 1; i < a.positional.size(); ++i) testArgs.positional.push_back(a.positional[i]);
  for (const auto& item : sequenceOf(v, in)) {
    in.countIteration();
    const Value subject = byAttribute ? attributePath(item, attr) : item;
    bool ok;
    if (testName.isUndefined()) ok = subject.truthy();
    else ok = in.applyTest(testName.str(), subject, testArgs);
    if (ok == select) out.push_back(item);
  }
  return Value::iterator(std::move(out));
}

const std::map<std::string, FilterFn>& filters() {
  static const std::map<std::string, FilterFn> table = {
      {"abs", [](const Value& v, CallArgs&, Interpreter& in) -> Value {
         if (!v.isNumber()) in.fail("bad operand type for abs(): '" + v.typeName() + "'");
         if (v.isFloat()) return Value(std::fabs(v.asDouble()));
         if (v.asInt() == INT64_MIN) in.fail("integer result of abs does not fit in 64 bits");
         return Value(static_cast<int64_t>(std::llabs(v.asInt())));
       }},
      {"attr", [](const Value& v, CallArgs& a, Interpreter&) -> Value { return attributePath(v, arg(a, 0, "name").str()); }},
      {"capitalize", [](const Value& v, CallArgs&, Interpreter& in) -> Value { return Value(capitalize(textOf(v, in))); }},
      {"count", [](const Value& v, CallArgs&, Interpreter& in) -> Value { return Value(length(v, in)); }},
      {"default", [](const Value& v, CallArgs& a, Interpreter&) -> Value {
         const Value fallback = arg(a, 0, "default_value", Value(""));
         const bool boolean = arg(a, 1, "boolean", Value(false)).truthy();
         if (v.isUndefined() || (boolean && !v.truthy())) return fallback;
         return v;
       }},
      {"dictsort", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         if (!v.isObject()) in.fail("dictsort expects a mapping");
         const bool cs = arg(a, 0, "case_sensitive", Value(false)).truthy();
         const bool byValue = arg(a, 1, "by", Value("key")).str() == "value";
         const bool reverse = arg(a, 2, "reverse", Value(false)).truthy();
         std::vector<Value> pairs;
         for (const auto& [k, val] : v.members().entries()) pairs.push_back(Value::tuple({Object::keyValue(k), val}));
         std::stable_sort(pairs.begin(), pairs.end(), [&](const Value& x, const Value& y) {
           const int c = compareValues(sortKey(x.items()[byValue], cs), sortKey(y.items()[byValue], cs));
           return reverse ? c > 0 : c < 0;
         });
         return Value::list(std::move(pairs));
       }},
      {"escape", [](const Value& v, CallArgs&, Interpreter&) -> Value { return v.isSafe() ? v : Value(htmlEscape(v.str()), true); }},
      {"first", [](const Value& v, CallArgs&, Interpreter& in) -> Value {
         if (v.isIterator()) {
           // Reads one item only.
           auto& items = v.items();
           if (items.empty()) return Value::undefined("No first item, sequence was empty.");
           RenderBudget::chargeItems(items.size());
           Value front = std::move(items.front());
           items.erase(items.begin());
           return front;
         }
         if (v.isString()) {
           // The first character, without splitting the whole text.
           const std::string& s = v.asString();
           if (s.empty()) return Value::undefined("No first item, sequence was empty.");
           size_t end = 1;
           while (end < s.size() && end < 4 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
           return Value(charText(toCodePoints(std::string_view(s).substr(0, end))[0]));
         }
         auto items = sequenceOf(v, in);
         return items.empty() ? Value::undefined("No first item, sequence was empty.") : items.front();
       }},
      {"float", [](const Value& v, CallArgs& a, Interpreter&) -> Value {
         if (v.isNumber()) return Value(v.asDouble());
         if (v.isString()) {
           char* end = nullptr;
           const std::string s = strip(v.asString(), Value::undefined(), true, true);
           const double d = std::strtod(s.c_str(), &end);
           if (!s.empty() && end && *end == 0) return Value(d);
         }
         return arg(a, 0, "default", Value(0.0));
       }},
      {"format", [](const Value& v, CallArgs& a, Interpreter& in) -> Value { return Value(printfFormat(textOf(v, in), a.positional, in)); }},
      {"indent", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         const Value w = arg(a, 0, "width", Value(int64_t{4}));
         const int64_t width = w.isString() ? 0 : std::max<int64_t>(0, w.asInt());
         RenderBudget::checkTextSize(static_cast<size_t>(width));
         const std::string pad = w.isString() ? w.asString() : std::string(static_cast<size_t>(width), ' ');
         const bool first = arg(a, 1, "first", Value(false)).truthy();
         const bool blank = arg(a, 2, "blank", Value(false)).truthy();
         std::string s = textOf(v, in);
         const auto lineCount = static_cast<size_t>(std::count(s.begin(), s.end(), '\n')) + 1;
         if (!pad.empty()) RenderBudget::checkTextSize(lineCount > (SIZE_MAX - s.size()) / pad.size() ? SIZE_MAX : s.size() + lineCount * pad.size());
         std::vector<std::string> lines;
         size_t last = 0;
         for (size_t p = s.find('\n'); p != std::string::npos; p = s.find('\n', last)) {
           lines.push_back(s.substr(last, p - last));
           last = p + 1;
         }
         lines.push_back(s.substr(last));
         std::string out;
         for (size_t i = 0; i < lines.size(); ++i) {
           if (i) out += '\n';
           const bool indentThis = (i == 0 ? first : true) && (blank || !lines[i].empty());
           out += (indentThis ? pad : "") + lines[i];
         }
         return Value(out);
       }},
      {"int", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         if (v.isNumber()) return Value(v.isFloat() ? wholeNumber(v.asDouble(), in) : v.asInt());
         if (v.isString()) {
           const std::string s = strip(v.asString(), Value::undefined(), true, true);
           const int64_t base = arg(a, 1, "base", Value(int64_t{10})).asInt();
           char* end = nullptr;
           errno = 0;
           const long long n = base >= 2 && base <= 36 ? std::strtoll(s.c_str(), &end, static_cast<int>(base)) : 0;
           if (!s.empty() && end && *end == 0) {
             if (errno == ERANGE) in.fail("the number " + s + " does not fit in 64 bits");
             return Value(static_cast<int64_t>(n));
           }
           const double d = std::strtod(s.c_str(), &end);
           if (!s.empty() && end && *end == 0 && std::isfinite(d)) return Value(wholeNumber(d, in));
         }
         return arg(a, 0, "default", Value(int64_t{0}));
       }},
      {"items", [](const Value& v, CallArgs&, Interpreter& in) -> Value {
         if (v.isUndefined()) return Value::iterator({});
         if (!v.isObject()) in.fail("can only get item pairs from a mapping");
         std::vector<Value> pairs;
         for (const auto& [k, val] : v.members().entries()) pairs.push_back(Value::tuple({Object::keyValue(k), val}));
         return Value::iterator(std::move(pairs));
       }},
      {"join", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         const std::string sep = arg(a, 0, "d", Value("")).str();
         const Value attr = arg(a, 1, "attribute");
         std::string out;
         bool first = true;
         for (const auto& item : sequenceOf(v, in)) {
           out += (first ? "" : sep) + (attr.isUndefined() ? item : attributePath(item, attr.str())).str();
           RenderBudget::checkTextSize(out.size());
           first = false;
         }
         return Value(out);
       }},
      {"last", [](const Value& v, CallArgs&, Interpreter& in) -> Value {
         if (v.isIterator()) in.fail("'" + v.typeName() + "' object is not reversible");
         auto items = sequenceOf(v, in);
         return items.empty() ? Value::undefined("No last item, sequence was empty.") : items.back();
       }},
      {"length", [](const Value& v, CallArgs&, Interpreter& in) -> Value { return Value(length(v, in)); }},
      {"list", [](const Value& v, CallArgs&, Interpreter& in) -> Value { return Value::list(sequenceOf(v, in)); }},
      {"lower", [](const Value& v, CallArgs&, Interpreter& in) -> Value { return Value(lower(textOf(v, in))); }},
      {"map", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         std::vector<Value> out;
         if (!v.truthy()) return Value::iterator({});
         const Value attr = arg(a, 99, "attribute");
         for (const auto& item : sequenceOf(v, in)) {
           in.countIteration();
           if (!attr.isUndefined()) {
             Value r = attributePath(item, attr.str());
             if (r.isUndefined())
               for (const auto& [k, d] : a.keyword)
                 if (k == "default") r = d;
             out.push_back(r);
           } else {
             if (a.positional.empty()) in.fail("map requires a filter name or an attribute");
             CallArgs rest;
             rest.positional.assign(a.positional.begin() + 1, a.positional.end());
             rest.keyword = a.keyword;
             out.push_back(in.applyFilter(a.positional[0].str(), item, rest));
           }
         }
         return Value::iterator(std::move(out));
       }},
      {"max", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         auto items = sequenceOf(v, in);
         if (items.empty()) return Value::undefined("No aggregated item, sequence was empty.");
         const bool cs = arg(a, 0, "case_sensitive", Value(false)).truthy();
         return *std::max_element(items.begin(), items.end(), [&](const Value& x, const Value& y) { return compareValues(sortKey(x, cs), sortKey(y, cs)) < 0; });
       }},
      {"min", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         auto items = sequenceOf(v, in);
         if (items.empty()) return Value::undefined("No aggregated item, sequence was empty.");
         const bool cs = arg(a, 0, "case_sensitive", Value(false)).truthy();
         return *std::min_element(items.begin(), items.end(), [&](const Value& x, const Value& y) { return compareValues(sortKey(x, cs), sortKey(y, cs)) < 0; });
       }},
      {"reject", [](const Value& v, CallArgs& a, Interpreter& in) -> Value { return selectOrReject(v, a, in, false, false); }},
      {"rejectattr", [](const Value& v, CallArgs& a, Interpreter& in) -> Value { return selectOrReject(v, a, in, false, true); }},
      {"replace", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         const Value count = arg(a, 2, "count");
         return Value(replaceAll(textOf(v, in), arg(a, 0, "old").str(), arg(a, 1, "new").str(), count.isNumber() ? count.asInt() : -1));
       }},
      {"reverse", [](const Value& v, CallArgs&, Interpreter& in) -> Value {
         if (v.isString()) {
           auto cps = toCodePoints(v.asString());
           std::reverse(cps.begin(), cps.end());
           return Value(tok::toUtf8(cps));
         }
         // Python's reversed() where the value has one; else its items as a list.
         const bool reversible = v.isList();
         const std::string type = v.isTuple() ? "reversed" : "list_reverseiterator";
         auto items = sequenceOf(v, in);
         std::reverse(items.begin(), items.end());
         return reversible ? Value::iterator(std::move(items), type) : Value::list(std::move(items));
       }},
      {"round", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         if (!v.isNumber()) in.fail("round expects a number");
         const int64_t precision = arg(a, 0, "precision", Value(int64_t{0})).asInt();
         const std::string method = arg(a, 1, "method", Value("common")).str();
         const double scale = std::pow(10.0, static_cast<double>(precision));
         const double x = v.asDouble() * scale;
         // Python rounds halves to even.
         double r = method == "ceil" ? std::ceil(x) : method == "floor" ? std::floor(x) : std::nearbyint(x);
         return Value(r / scale);
       }},
      {"safe", [](const Value& v, CallArgs&, Interpreter&) -> Value { return Value(v.str(), true); }},
      {"select", [](const Value& v, CallArgs& a, Interpreter& in) -> Value { return selectOrReject(v, a, in, true, false); }},
      {"selectattr", [](const Value& v, CallArgs& a, Interpreter& in) -> Value { return selectOrReject(v, a, in, true, true); }},
      {"sort", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         const bool reverse = arg(a, 0, "reverse", Value(false)).truthy();
         const bool cs = arg(a, 1, "case_sensitive", Value(false)).truthy();
         const Value attr = arg(a, 2, "attribute");
         auto items = sequenceOf(v, in);
         std::stable_sort(items.begin(), items.end(), [&](const Value& x, const Value& y) {
           const Value kx = sortKey(attr.isUndefined() ? x : attributePath(x, attr.str()), cs);
           const Value ky = sortKey(attr.isUndefined() ? y : attributePath(y, attr.str()), cs);
           return reverse ? compareValues(ky, kx) < 0 : compareValues(kx, ky) < 0;
         });
         return Value::list(std::move(items));
       }},
      {"string", [](const Value& v, CallArgs&, Interpreter&) -> Value { return v.isString() ? v : Value(v.str()); }},
      {"sum", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         const Value attr = arg(a, 0, "attribute");
         Value total = arg(a, 1, "start", Value(int64_t{0}));
         for (const auto& item : sequenceOf(v, in)) {
           const Value x = attr.isUndefined() ? item : attributePath(item, attr.str());
           if (!x.isNumber() || !total.isNumber()) in.fail("unsupported operand type(s) for +: '" + total.typeName() + "' and '" + x.typeName() + "'");
           int64_t sum = 0;
           if (total.isFloat() || x.isFloat()) total = Value(total.asDouble() + x.asDouble());
           else if (__builtin_add_overflow(total.asInt(), x.asInt(), &sum)) in.fail("integer result of sum does not fit in 64 bits");
           else total = Value(sum);
         }
         return total;
       }},
      {"title", [](const Value& v, CallArgs&, Interpreter& in) -> Value { return Value(jinjaTitle(textOf(v, in))); }},
      {"tojson", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         // As json.dumps(v, ensure_ascii, indent, separators, sort_keys), giving plain text.
         Value::JsonStyle style;
         style.ensureAscii = arg(a, 0, "ensure_ascii", Value(false)).truthy();
         const Value indent = arg(a, 1, "indent", Value::none());
         if (indent.isString()) {
           style.indent = indent.asString();
         } else if (indent.isNumber()) {
           const int64_t width = std::max<int64_t>(0, indent.asInt());
           RenderBudget::checkTextSize(static_cast<size_t>(width));
           style.indent = std::string(static_cast<size_t>(width), ' ');
         } else if (!indent.isNone()) {
           in.fail("tojson: indent must be a number or a text");
         }
         if (style.indent) style.itemSeparator = ",";
         const Value separators = arg(a, 2, "separators", Value::none());
         if (!separators.isNone()) {
           if (!separators.isList() || separators.items().size() != 2) in.fail("tojson: separators must be a pair of texts");
           style.itemSeparator = separators.items()[0].str();
           style.keySeparator = separators.items()[1].str();
         }
         style.sortKeys = arg(a, 3, "sort_keys", Value(false)).truthy();
         return Value(v.toJson(style));
       }},
      {"trim", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         return Value(strip(textOf(v, in), arg(a, 0, "chars"), true, true), v.isSafe());
       }},
      {"unique", [](const Value& v, CallArgs& a, Interpreter& in) -> Value {
         const bool cs = arg(a, 0, "case_sensitive", Value(false)).truthy();
         std::vector<Value> out, seen;
         for (const auto& item : sequenceOf(v, in)) {
           const Value key = sortKey(item, cs);
           RenderBudget::chargeItems(seen.size());
           if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
             seen.push_back(key);
             out.push_back(item);
           }
         }
         return Value::iterator(std::move(out));
       }},
      {"upper", [](const Value& v, CallArgs&, Interpreter& in) -> Value { return Value(upper(textOf(v, in))); }},
      {"wordcount", [](const Value& v, CallArgs&, Interpreter& in) -> Value {
         int64_t n = 0;
         bool inWord = false;
         for (char32_t c : toCodePoints(textOf(v, in))) {
           const bool w = c == '_' || tok::isAlphanumeric(c);
           if (w && !inWord) ++n;
           inWord = w;
         }
         return Value(n);
       }},
  };
  return table;
}

const std::map<std::string, TestFn>& tests() {
  static const std::map<std::string, TestFn> table = {
      {"boolean", [](const Value& v, CallArgs&, Interpreter&) { return v.isBool(); }},
      {"callable", [](const Value& v, CallArgs&, Interpreter&) { return v.isFunction(); }},
      {"defined", [](const Value& v, CallArgs&, Interpreter&) { return !v.isUndefined(); }},
      {"divisibleby", [](const Value& v, CallArgs& a, Interpreter& in) {
         const Value d = arg(a, 0, "num");
         if (!v.isNumber() || !d.isNumber() || d.asInt() == 0) in.fail("divisibleby needs two numbers, the second not zero");
         return d.asInt() == -1 || v.asInt() % d.asInt() == 0;
       }},
      {"eq", [](const Value& v, CallArgs& a, Interpreter&) { return v == arg(a, 0, "other"); }},
      {"escaped", [](const Value& v, CallArgs&, Interpreter&) { return v.isSafe(); }},
      {"even", [](const Value& v, CallArgs&, Interpreter& in) {
         if (!v.isNumber()) in.fail("even expects a number");
         return v.asInt() % 2 == 0;
       }},
      {"false", [](const Value& v, CallArgs&, Interpreter&) { return v.isBool() && !v.asBool(); }},
      {"filter", [](const Value& v, CallArgs&, Interpreter&) { return v.isString() && hasFilter(v.asString()); }},
      {"float", [](const Value& v, CallArgs&, Interpreter&) { return v.isFloat(); }},
      {"ge", [](const Value& v, CallArgs& a, Interpreter&) { return compareValues(v, arg(a, 0, "other")) >= 0; }},
      {"gt", [](const Value& v, CallArgs& a, Interpreter&) { return compareValues(v, arg(a, 0, "other")) > 0; }},
      {"in", [](const Value& v, CallArgs& a, Interpreter& in) {
         const Value seq = arg(a, 0, "seq");
         if (seq.isString()) {
           RenderBudget::chargeScan(seq.asString().size());
           return v.isString() && seq.asString().find(v.asString()) != std::string::npos;
         }
         if (seq.isObject()) return Object::isKeyValue(v) && seq.members().find(Object::keyName(v)) != nullptr;
         for (const auto& item : in.iterate(seq))
           if (item == v) return true;
         return false;
       }},
      {"integer", [](const Value& v, CallArgs&, Interpreter&) { return v.isInt(); }},
      {"iterable", [](const Value& v, CallArgs&, Interpreter&) {
         return v.isString() || v.isList() || v.isIterator() || v.isObject() || v.isUndefined();
       }},
      {"le", [](const Value& v, CallArgs& a, Interpreter&) { return compareValues(v, arg(a, 0, "other")) <= 0; }},
      {"lower", [](const Value& v, CallArgs&, Interpreter&) { return v.isString() && lower(v.asString()) == v.asString(); }},
      {"lt", [](const Value& v, CallArgs& a, Interpreter&) { return compareValues(v, arg(a, 0, "other")) < 0; }},
      {"mapping", [](const Value& v, CallArgs&, Interpreter&) { return v.isObject() && !v.isNamespace(); }},
      {"ne", [](const Value& v, CallArgs& a, Interpreter&) { return !(v == arg(a, 0, "other")); }},
      {"none", [](const Value& v, CallArgs&, Interpreter&) { return v.isNone(); }},
      {"number", [](const Value& v, CallArgs&, Interpreter&) { return v.isNumber(); }},
      {"odd", [](const Value& v, CallArgs&, Interpreter& in) {
         if (!v.isNumber()) in.fail("odd expects a number");
         return v.asInt() % 2 != 0;
       }},
      {"sameas", [](const Value& v, CallArgs& a, Interpreter&) {
         const Value o = arg(a, 0, "other");
         if (v.kind() != o.kind()) return false;
         if (v.isNone() || v.isUndefined()) return true;
         if (v.isBool()) return v.asBool() == o.asBool();
         if (v.isList() || v.isIterator()) return &v.items() == &o.items();
         if (v.isObject()) return &v.members() == &o.members();
         return false;
       }},
      {"sequence", [](const Value& v, CallArgs&, Interpreter&) { return v.isString() || v.isList() || (v.isObject() && !v.isNamespace()); }},
      {"string", [](const Value& v, CallArgs&, Interpreter&) { return v.isString(); }},
      {"test", [](const Value& v, CallArgs&, Interpreter&) { return v.isString() && hasTest(v.asString()); }},
      {"true", [](const Value& v, CallArgs&, Interpreter&) { return v.isBool() && v.asBool(); }},
      {"undefined", [](const Value& v, CallArgs&, Interpreter&) { return v.isUndefined(); }},
      {"upper", [](const Value& v, CallArgs&, Interpreter&) { return v.isString() && upper(v.asString()) == v.asString(); }},
  };
  return table;
}

const std::map<std::string, std::string>& filterAliases() {
  static const std::map<std::string, std::string> aliases = {{"d", "default"}, {"e", "escape"}};
  return aliases;
}

const std::map<std::string, std::string>& testAliases() {
  static const std::map<std::string, std::string> aliases = {
      {"==", "eq"}, {"equalto", "eq"}, {"!=", "ne"}, {">", "gt"}, {"greaterthan", "gt"}, {">=", "ge"},
      {"<", "lt"}, {"lessthan", "lt"}, {"<=", "le"}};
  return aliases;
}

std::string resolve(const std::string& name, const std::map<std::string, std::string>& aliases) {
  auto it = aliases.find(name);
  return it == aliases.end() ? name : it->second;
}

}  // namespace

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool hasFilter(const std::string& name) { return filters().count(resolve(name, filterAliases())) > 0; }

Value callFilter(const std::string& name, const Value& subject, CallArgs& args, Interpreter& in) {
  return filters().at(resolve(name, filterAliases()))(subject, args, in);
}

bool hasTest(const std::string& name) { return tests().count(resolve(name, testAliases())) > 0; }

bool callTest(const std::string& name, const Value& subject, CallArgs& args, Interpreter& in) {
  return tests().at(resolve(name, testAliases()))(subject, args, in);
}

}  // namespace quen::engine::jinja
