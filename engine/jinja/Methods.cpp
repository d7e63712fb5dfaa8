#include "engine/jinja/Interpreter.h"
#include "engine/jinja/TextHelpers.h"

#include "engine/tokenizer/Unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <ctime>

#include <locale.h>

namespace quen::engine::jinja {

namespace {

using tok::toCodePoints;

Value method(const char* name, std::function<Value(CallArgs&, Interpreter&)> f) { return Value::function(name, std::move(f)); }

}  // namespace

Value boundMethod(const Value& self, const std::string& name) {
  if (self.isString()) {
    // Each method works on its own copy of the text.
    RenderBudget::chargeScan(self.asString().size());
    const std::string s = self.asString();
    if (name == "upper") return method("upper", [s](CallArgs&, Interpreter&) { return Value(upper(s)); });
    if (name == "lower") return method("lower", [s](CallArgs&, Interpreter&) { return Value(lower(s)); });
    if (name == "title") return method("title", [s](CallArgs&, Interpreter&) { return Value(pyTitle(s)); });
    if (name == "capitalize") return method("capitalize", [s](CallArgs&, Interpreter&) { return Value(capitalize(s)); });
    if (name == "strip") return method("strip", [s](CallArgs& a, Interpreter&) { return Value(strip(s, arg(a, 0, "chars"), true, true)); });
    if (name == "lstrip") return method("lstrip", [s](CallArgs& a, Interpreter&) { return Value(strip(s, arg(a, 0, "chars"), true, false)); });
    if (name == "rstrip") return method("rstrip", [s](CallArgs& a, Interpreter&) { return Value(strip(s, arg(a, 0, "chars"), false, true)); });
    if (name == "startswith") return method("startswith", [s](CallArgs& a, Interpreter&) { return Value(startsWith(s, arg(a, 0, "prefix"), false)); });
    if (name == "endswith") return method("endswith", [s](CallArgs& a, Interpreter&) { return Value(startsWith(s, arg(a, 0, "suffix"), true)); });
    if (name == "split")
      return method("split", [s](CallArgs& a, Interpreter& in) {
        return Value::list(split(s, arg(a, 0, "sep"), arg(a, 1, "maxsplit", Value(int64_t{-1})).asInt(), in));
      });
    if (name == "splitlines")
      return method("splitlines", [s](CallArgs&, Interpreter&) {
        std::vector<Value> lines;
        size_t last = 0;
        for (size_t p = s.find('\n'); p != std::string::npos; p = s.find('\n', last)) {
          lines.emplace_back(s.substr(last, p - last));
          last = p + 1;
        }
        if (last < s.size()) lines.emplace_back(s.substr(last));
        return Value::list(std::move(lines));
      });
    if (name == "replace")
      return method("replace", [s](CallArgs& a, Interpreter&) {
        const Value count = arg(a, 2, "count");
        return Value(replaceAll(s, arg(a, 0, "old").str(), arg(a, 1, "new").str(), count.isNumber() ? count.asInt() : -1));
      });
    if (name == "find" || name == "rfind" || name == "count" || name == "index") {
      const std::string which = name;
      return method("find", [s, which](CallArgs& a, Interpreter& in) -> Value {
        const std::string sub = arg(a, 0, "sub").str();
        auto toChars = [&](size_t bytes) { return static_cast<int64_t>(toCodePoints(std::string_view(s).substr(0, bytes)).size()); };
        if (which == "count") {
          if (sub.empty()) return Value(static_cast<int64_t>(toCodePoints(s).size() + 1));
          int64_t n = 0;
          for (size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + sub.size())) ++n;
          return Value(n);
        }
        const size_t p = which == "rfind" ? s.rfind(sub) : s.find(sub);
        if (p == std::string::npos) {
          if (which == "index") in.fail("substring not found");
          return Value(int64_t{-1});
        }
        return Value(toChars(p));
      });
    }
    if (name == "join")
      return method("join", [s](CallArgs& a, Interpreter& in) {
        std::string out;
        bool first = true;
        for (const auto& item : in.iterate(arg(a, 0, "iterable"))) {
          out += (first ? "" : s) + item.str();
          first = false;
        }
        return Value(out);
      });
    if (name == "isdigit" || name == "isalpha" || name == "isalnum" || name == "isspace" || name == "islower" || name == "isupper") {
      const std::string which = name;
      return method("is", [s, which](CallArgs&, Interpreter&) {
        const auto cps = toCodePoints(s);
        if (cps.empty()) return Value(false);
        if (which == "islower") return Value(lower(s) == s && upper(s) != s);
        if (which == "isupper") return Value(upper(s) == s && lower(s) != s);
        for (char32_t c : cps) {
          const bool ok = which == "isdigit" ? u_isdigit(static_cast<UChar32>(c)) != 0
                          : which == "isalpha" ? u_isalpha(static_cast<UChar32>(c)) != 0
                          : which == "isalnum" ? tok::isAlphanumeric(c)
                                               : tok::isWhitespace(c);
          if (!ok) return Value(false);
        }
        return Value(true);
      });
    }
    return Value::undefined();
  }
  if (self.isObject() && !self.isNamespace()) {
    const Value obj = self;
    if (name == "items")
      return method("items", [obj](CallArgs&, Interpreter&) {
        std::vector<Value> pairs;
        for (const auto& [k, v] : obj.members().entries()) pairs.push_back(Value::tuple({Object::keyValue(k), v}));
        return Value::list(std::move(pairs));
      });
    if (name == "keys")
      return method("keys", [obj](CallArgs&, Interpreter&) {
        std::vector<Value> keys;
        for (const auto& e : obj.members().entries()) keys.push_back(Object::keyValue(e.first));
        return Value::list(std::move(keys));
      });
    if (name == "values")
      return method("values", [obj](CallArgs&, Interpreter&) {
        std::vector<Value> values;
        for (const auto& e : obj.members().entries()) values.push_back(e.second);
        return Value::list(std::move(values));
      });
    if (name == "get")
      return method("get", [obj](CallArgs& a, Interpreter&) {
        const Value key = arg(a, 0, "key");
        const Value* v = Object::isKeyValue(key) ? obj.members().find(Object::keyName(key)) : nullptr;
        return v ? *v : arg(a, 1, "default", Value::none());
      });
    return Value::undefined();
  }
  if (self.isList()) {
    const Value list = self;
    if (name == "index")
      return method("index", [list](CallArgs& a, Interpreter& in) {
        const Value x = arg(a, 0, "value");
        RenderBudget::chargeItems(list.items().size());
        for (size_t i = 0; i < list.items().size(); ++i)
          if (list.items()[i] == x) return Value(static_cast<int64_t>(i));
        in.fail(x.repr() + " is not in list");
      });
    if (name == "count")
      return method("count", [list](CallArgs& a, Interpreter&) {
        const Value x = arg(a, 0, "value");
        RenderBudget::chargeItems(list.items().size());
        return Value(static_cast<int64_t>(std::count(list.items().begin(), list.items().end(), x)));
      });
  }
  return Value::undefined();
}

void addGlobals(std::unordered_map<std::string, Value>& g) {
  // Templates refuse what they cannot render with a message of their own.
  g["raise_exception"] = Value::function("raise_exception", [](CallArgs& a, Interpreter& in) -> Value {
    in.fail(arg(a, 0, "message").str());
  });
  // Chat templates call strftime_now for today's date (some without checking
  // that it exists); the hub's template runtime provides it, so we do too.
  g["strftime_now"] = Value::function("strftime_now", [](CallArgs& a, Interpreter& in) {
    const std::string format = arg(a, 0, "format").str();
    if (format.size() > 256) in.fail("strftime_now format is too long");
    // Names of days and months in the C locale, as the reference runtime
    // writes them, not in the user's (Qt sets the process locale).
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[1024];
    const size_t n = strftime_l(buf, sizeof buf, format.c_str(), &local, cLocale);
    return Value(std::string(buf, n));
  });
  g["range"] = Value::function("range", [](CallArgs& a, Interpreter& in) {
    int64_t start = 0, stop, step = 1;
    for (const auto& v : a.positional)
      if (!v.isInt() && !v.isBool()) in.fail("range() arguments must be integers, not " + v.typeName());
    if (a.positional.size() == 1) stop = a.positional[0].asInt();
    else if (a.positional.size() >= 2) {
      start = a.positional[0].asInt();
      stop = a.positional[1].asInt();
      if (a.positional.size() > 2) step = a.positional[2].asInt();
    } else in.fail("range expected at least 1 argument");
    if (step == 0) in.fail("range() arg 3 must not be zero");
    // As the reference engine's sandbox: no template needs a longer range.
    constexpr int64_t kMaxRange = 100'000;
    const double span = (static_cast<double>(stop) - static_cast<double>(start)) / static_cast<double>(step);
    if (span > static_cast<double>(kMaxRange)) in.fail("range is too large (more than 100000 items)");
    std::vector<Value> items;
    for (int64_t i = start; step > 0 ? i < stop : i > stop;) {
      in.countIteration();
      items.emplace_back(i);
      if (__builtin_add_overflow(i, step, &i)) break;
    }
    return Value::list(std::move(items));
  });
  g["dict"] = Value::function("dict", [](CallArgs& a, Interpreter& in) {
    Object o;
    if (!a.positional.empty()) {
      const Value& src = a.positional[0];
      if (src.isObject()) {
        RenderBudget::chargeItems(src.members().size());
        o = src.members();
      } else {
        for (const auto& pair : in.iterate(src)) {
          if (!pair.isList() || pair.items().size() != 2 || !Object::isKeyValue(pair.items()[0])) in.fail("dict() needs pairs of a key and a value");
          o.set(Object::keyName(pair.items()[0]), pair.items()[1]);
        }
      }
    }
    for (const auto& [k, v] : a.keyword) o.set(k, v);
    return Value::object(std::move(o));
  });
  g["namespace"] = Value::function("namespace", [](CallArgs& a, Interpreter& in) {
    Object o;
    for (const auto& p : a.positional) {
      if (!p.isObject()) in.fail("namespace() takes a mapping");
      for (const auto& [k, v] : p.members().entries()) o.set(k, v);
    }
    for (const auto& [k, v] : a.keyword) o.set(k, v);
    return Value::nameSpace(std::move(o));
  });
  g["cycler"] = Value::function("cycler", [](CallArgs& a, Interpreter&) {
    auto items = std::make_shared<std::vector<Value>>(a.positional);
    auto pos = std::make_shared<size_t>(0);
    Object o;
    o.set("next", Value::function("next", [items, pos](CallArgs&, Interpreter& in) {
      if (items->empty()) in.fail("no items for cycling given");
      Value v = (*items)[*pos % items->size()];
      ++*pos;
      return v;
    }));
    o.set("reset", Value::function("reset", [pos](CallArgs&, Interpreter&) {
      *pos = 0;
      return Value::none();
    }));
    o.set("current", items->empty() ? Value::none() : (*items)[0]);
    return Value::nameSpace(std::move(o));
  });
  g["joiner"] = Value::function("joiner", [](CallArgs& a, Interpreter&) {
    const std::string sep = arg(a, 0, "sep", Value(", ")).str();
    auto used = std::make_shared<bool>(false);
    return Value::function("joiner", [sep, used](CallArgs&, Interpreter&) {
      if (!*used) {
        *used = true;
        return Value("");
      }
      return Value(sep);
    });
  });
}

}  // namespace quen::engine::jinja
