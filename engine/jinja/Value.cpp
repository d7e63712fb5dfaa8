#include "engine/jinja/Value.h"

#include "engine/jinja/StackBudget.h"
#include "engine/jinja/Template.h"
#include "engine/tokenizer/Unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace quen::engine::jinja {

using tok::appendUtf8;
using tok::toCodePoints;

namespace {

constexpr size_t kIndexedFrom = 16;

}  // namespace

size_t Object::position(const std::string& key) const {
  if (!index_.empty()) {
    const auto it = index_.find(key);
    return it == index_.end() ? entries_.size() : it->second;
  }
  size_t i = 0;
  while (i < entries_.size() && entries_[i].first != key) ++i;
  return i;
}

void Object::reindex() {
  index_.clear();
  if (entries_.size() < kIndexedFrom) return;
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

const Value* Object::find(const std::string& key) const {
  const size_t i = position(key);
  return i < entries_.size() ? &entries_[i].second : nullptr;
}

Value* Object::find(const std::string& key) {
  const size_t i = position(key);
  return i < entries_.size() ? &entries_[i].second : nullptr;
}

void Object::set(const std::string& key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  entries_.emplace_back(key, std::move(value));
  if (!index_.empty()) index_.emplace(key, entries_.size() - 1);
  else if (entries_.size() >= kIndexedFrom) reindex();
}

bool Object::erase(const std::string& key) {
  const size_t i = position(key);
  if (i == entries_.size()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  reindex();
  return true;
}

namespace {

// Marks the name of a key that is not text; valid UTF-8 never holds it.
constexpr char kNonTextKey = '\xff';

}  // namespace

bool Object::isKeyValue(const Value& key) { return key.isString() || key.isNumber() || key.isNone(); }

std::string Object::keyName(const Value& key) {
  if (key.isString()) return key.asString();
  if (key.isNone()) return std::string(1, kNonTextKey) + "None";
  if (key.isFloat()) {
    const double d = key.asDouble();
    if (!(std::trunc(d) == d && std::fabs(d) < 9.2e18)) return kNonTextKey + formatFloat(d);
    return kNonTextKey + std::to_string(static_cast<int64_t>(d));
  }
  return kNonTextKey + std::to_string(key.asInt());
}

Value Object::keyValue(const std::string& name) {
  if (name.empty() || name[0] != kNonTextKey) return Value(name);
  const std::string rest = name.substr(1);
  if (rest == "None") return Value::none();
  if (rest.find_first_of(".eaIn") != std::string::npos) return Value(std::strtod(rest.c_str(), nullptr));
  return Value(static_cast<int64_t>(std::strtoll(rest.c_str(), nullptr, 10)));
}

Value::~Value() {
  if (!list_ && !object_) return;
  // Children of containers this value alone holds move to a work list, so
  // each container is freed empty; nested ones are freed one by one here.
  std::vector<Value> pending;
  auto detach = [&pending](Value& v) {
    if (v.list_ && v.list_.use_count() == 1) {
      for (auto& item : *v.list_)
        if (item.list_ || item.object_) pending.push_back(std::move(item));
      v.list_->clear();
    }
    if (v.object_ && v.object_.use_count() == 1) {
      for (auto& entry : v.object_->entries_)
        if (entry.second.list_ || entry.second.object_) pending.push_back(std::move(entry.second));
      v.object_->entries_.clear();
      v.object_->index_.clear();
    }
  };
  detach(*this);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    detach(v);
  }
}

Value Value::undefined(std::string hint) {
  Value v;
  v.s_ = std::make_shared<const std::string>(std::move(hint));
  return v;
}

Value Value::none() {
  Value v;
  v.kind_ = Kind::none;
  return v;
}

Value::Value(bool b) : kind_(Kind::boolean), b_(b) {}
Value::Value(int64_t v) : kind_(Kind::integer), i_(v) {}
Value::Value(double v) : kind_(Kind::floating), d_(v) {}
Value::Value(std::string s, bool safe) : kind_(Kind::string), safe_(safe) {
  RenderBudget::chargeText(s.size());
  RenderBudget::chargeScan(sizeof(Value));
  s_ = std::make_shared<const std::string>(std::move(s));
}

Value Value::list(std::vector<Value> items) {
  RenderBudget::chargeItems(items.size());
  Value v;
  v.kind_ = Kind::list;
  v.list_ = std::make_shared<std::vector<Value>>(std::move(items));
  return v;
}

Value Value::tuple(std::vector<Value> items) {
  Value v = list(std::move(items));
  v.tuple_ = true;
  return v;
}

Value Value::object(Object o) {
  Value v;
  v.kind_ = Kind::object;
  v.object_ = std::make_shared<Object>(std::move(o));
  return v;
}

Value Value::nameSpace(Object o) {
  Value v = object(std::move(o));
  v.namespace_ = true;
  return v;
}

Value Value::iterator(std::vector<Value> items, std::string typeName) {
  RenderBudget::chargeItems(items.size());
  Value v;
  v.kind_ = Kind::iterator;
  v.list_ = std::make_shared<std::vector<Value>>(std::move(items));
  v.s_ = std::make_shared<const std::string>(std::move(typeName));
  return v;
}

Value Value::function(std::string name, NativeFunction f) {
  Value v;
  v.kind_ = Kind::function;
  v.fn_ = std::make_shared<const Function>(Function{std::move(name), std::move(f)});
  return v;
}

namespace {

// Bounds recursion through nested (or self-containing) lists and objects in
// printing, JSON and comparisons; a template can build a list that holds itself.
class NestingGuard {
 public:
  NestingGuard() {
    StackBudget::check();
    if (++depth() > kMaxValueNesting) {
      --depth();
      throw TemplateError("value nesting is too deep (does a list or object contain itself?)");
    }
  }
  ~NestingGuard() { --depth(); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  static int& depth() {
    thread_local int d = 0;
    return d;
  }
};

template <class J>
Value fromAnyJson(const J& j, int depth = 0) {
  if (depth > kMaxValueNesting) throw TemplateError("value nesting is too deep (more than " + std::to_string(kMaxValueNesting) + " levels)");
  switch (j.type()) {
    case nlohmann::json::value_t::null: return Value::none();
    case nlohmann::json::value_t::boolean: return Value(j.template get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(j.template get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      if (j.template get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) throw TemplateError("the number " + j.dump() + " does not fit in 64 bits");
      return Value(j.template get<int64_t>());
    case nlohmann::json::value_t::number_float: return Value(j.template get<double>());
    case nlohmann::json::value_t::string: return Value(j.template get<std::string>());
    case nlohmann::json::value_t::array: {
      std::vector<Value> items;
      for (const auto& e : j) items.push_back(fromAnyJson(e, depth + 1));
      return Value::list(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      Object o;
      for (auto it = j.begin(); it != j.end(); ++it) o.set(it.key(), fromAnyJson(*it, depth + 1));
      return Value::object(std::move(o));
    }
    default: return Value::none();
  }
}

bool printable(char32_t c) {
  if (c == ' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR: case U_UNASSIGNED:
    case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void jsonString(std::string& out, const std::string& s, bool ensureAscii) {
  out += '"';
  char buf[16];
  for (char32_t c : toCodePoints(s)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || (ensureAscii && c > 0x7e)) {
          if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)), static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
          } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          }
          out += buf;
        } else {
          appendUtf8(out, c);
        }
    }
  }
  out += '"';
}

// A key as json.dumps writes it: text as is, numbers and none as JSON.
std::string jsonKey(const std::string& name) {
  const Value key = Object::keyValue(name);
  if (key.isString()) return name;
  if (key.isNone()) return "null";
  return key.isFloat() ? formatFloat(key.asDouble()) : std::to_string(key.asInt());
}

void toJsonInto(std::string& out, const Value& v, const Value::JsonStyle& style, int level) {
  NestingGuard guard;
  RenderBudget::checkTextSize(out.size());
  auto newline = [&](int lvl) {
    out += '\n';
    for (int i = 0; i < lvl; ++i) {
      out += *style.indent;
      RenderBudget::checkTextSize(out.size());
    }
  };
  switch (v.kind()) {
    case Value::Kind::none: out += "null"; return;
    case Value::Kind::boolean: out += v.asBool() ? "true" : "false"; return;
    case Value::Kind::integer: out += std::to_string(v.asInt()); return;
    case Value::Kind::floating: {
      const double d = v.asDouble();
      if (std::isnan(d)) out += "NaN";
      else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
      else out += formatFloat(d);
      return;
    }
    case Value::Kind::string: jsonString(out, v.asString(), style.ensureAscii); return;
    case Value::Kind::list: {
      const auto& items = v.items();
      if (items.empty()) { out += "[]"; return; }
      out += '[';
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += style.itemSeparator;
        if (style.indent) newline(level + 1);
        toJsonInto(out, items[i], style, level + 1);
      }
      if (style.indent) newline(level);
      out += ']';
      return;
    }
    case Value::Kind::object: {
      if (v.isNamespace()) throw TemplateError("Object of type Namespace is not JSON serializable");
      std::vector<const std::pair<std::string, Value>*> entries;
      for (const auto& e : v.members().entries()) entries.push_back(&e);
      if (entries.empty()) { out += "{}"; return; }
      if (style.sortKeys)
        std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) {
          return compareValues(Object::keyValue(a->first), Object::keyValue(b->first)) < 0;
        });
      out += '{';
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i) out += style.itemSeparator;
        if (style.indent) newline(level + 1);
        jsonString(out, jsonKey(entries[i]->first), style.ensureAscii);
        out += style.keySeparator;
        toJsonInto(out, entries[i]->second, style, level + 1);
      }
      if (style.indent) newline(level);
      out += '}';
      return;
    }
    case Value::Kind::undefined: throw TemplateError("Object of type Undefined is not JSON serializable");
    case Value::Kind::function: throw TemplateError("Object of type function is not JSON serializable");
    case Value::Kind::iterator: throw TemplateError("Object of type " + v.typeName() + " is not JSON serializable");
  }
}

}  // namespace

Value Value::fromJson(const nlohmann::json& j) { return fromAnyJson(j); }
Value Value::fromJson(const nlohmann::ordered_json& j) { return fromAnyJson(j); }

bool Value::truthy() const {
  switch (kind_) {
    case Kind::undefined: case Kind::none: return false;
    case Kind::boolean: return b_;
    case Kind::integer: return i_ != 0;
    case Kind::floating: return d_ != 0.0;
    case Kind::string: return !s_->empty();
    case Kind::list: return !list_->empty();
    case Kind::object: return namespace_ || object_->size() > 0;
    case Kind::function: case Kind::iterator: return true;
  }
  return false;
}

std::string formatFloat(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[40];
  int precision = 1;
  for (; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  // buf is d.ddde[+-]XX with `precision` significant digits.
  std::string s(buf);
  const auto epos = s.find('e');
  std::string mantissa = s.substr(0, epos);
  const int exponent = std::atoi(s.c_str() + epos + 1);
  const bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + e;
  }
  if (exponent < 0) {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else if (static_cast<int>(digits.size()) <= exponent + 1) {
    out += digits + std::string(static_cast<size_t>(exponent + 1 - static_cast<int>(digits.size())), '0') + ".0";
  } else {
    out += digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
  }
  return out;
}

std::string pyRepr(const std::string& s) {
  const bool hasSingle = s.find('\'') != std::string::npos, hasDouble = s.find('"') != std::string::npos;
  const char quote = hasSingle && !hasDouble ? '"' : '\'';
  std::string out(1, quote);
  char buf[16];
  for (char32_t c : toCodePoints(s)) {
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (!printable(c)) {
      if (c < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      else if (c < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    } else {
      appendUtf8(out, c);
    }
  }
  out += quote;
  return out;
}

std::string Value::str() const {
  switch (kind_) {
    case Kind::undefined: return "";
    case Kind::none: return "None";
    case Kind::boolean: return b_ ? "True" : "False";
    case Kind::integer: return std::to_string(i_);
    case Kind::floating: return formatFloat(d_);
    case Kind::string: return *s_;
    default: return repr();
  }
}

std::string Value::repr() const {
  NestingGuard guard;
  switch (kind_) {
    case Kind::string: return pyRepr(*s_);
    case Kind::list: {
      std::string out = tuple_ ? "(" : "[";
      for (size_t i = 0; i < list_->size(); ++i) {
        out += (i ? ", " : "") + (*list_)[i].repr();
        RenderBudget::checkTextSize(out.size());
      }
      if (tuple_ && list_->size() == 1) out += ",";
      return out + (tuple_ ? ")" : "]");
    }
    case Kind::object: {
      if (namespace_) return "<Namespace>";
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : object_->entries()) {
        out += (first ? "" : ", ") + Object::keyValue(k).repr() + ": " + v.repr();
        RenderBudget::checkTextSize(out.size());
        first = false;
      }
      return out + "}";
    }
    case Kind::function: return "<function " + fn_->name + ">";
    case Kind::iterator: return "<" + *s_ + " object>";
    default: return str();
  }
}

std::string Value::toJson(const JsonStyle& style) const {
  std::string out;
  toJsonInto(out, *this, style, 0);
  RenderBudget::checkTextSize(out.size());
  return out;
}

std::string Value::typeName() const {
  switch (kind_) {
    case Kind::undefined: return "Undefined";
    case Kind::none: return "NoneType";
    case Kind::boolean: return "bool";
    case Kind::integer: return "int";
    case Kind::floating: return "float";
    case Kind::string: return "str";
    case Kind::list: return tuple_ ? "tuple" : "list";
    case Kind::object: return namespace_ ? "Namespace" : "dict";
    case Kind::function: return "function";
    case Kind::iterator: return *s_;
  }
  return "object";
}

bool operator==(const Value& a, const Value& b) {
  NestingGuard guard;
  if (a.isNumber() && b.isNumber()) {
    if (a.isFloat() || b.isFloat()) return a.asDouble() == b.asDouble();
    return a.asInt() == b.asInt();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::undefined: case Value::Kind::none: return true;
    case Value::Kind::string:
      if (a.asString().size() != b.asString().size()) return false;
      RenderBudget::chargeScan(a.asString().size());
      return a.asString() == b.asString();
    case Value::Kind::list: {
      // A list equals itself, as in Python, which compares items by
      // identity first; shared lists compare in one step however deep.
      if (&a.items() == &b.items()) return true;
      if (a.items().size() != b.items().size()) return false;
      RenderBudget::chargeItems(a.items().size());
      for (size_t i = 0; i < a.items().size(); ++i)
        if (!(a.items()[i] == b.items()[i])) return false;
      return true;
    }
    case Value::Kind::object: {
      if (&a.members() == &b.members()) return true;
      if (a.isNamespace() || b.isNamespace() || a.members().size() != b.members().size()) return false;
      const auto& x = a.members().entries();
      const auto& y = b.members().entries();
      RenderBudget::chargeItems(x.size());
      for (size_t i = 0; i < x.size(); ++i) {
        // Keys in the same order are found in place, others by a search.
        const Value* o = y[i].first == x[i].first ? &y[i].second : b.members().find(x[i].first);
        if (!o || !(*o == x[i].second)) return false;
      }
      return true;
    }
    case Value::Kind::function: return &a.fn() == &b.fn();
    case Value::Kind::iterator: return &a.items() == &b.items();
    default: return false;
  }
}

bool holds(const Value& v, const Value& container) {
  // Walks each list and object once (again only when reached deeper, to
  // bound nesting): values share them, so walking every path could take
  // exponential time.
  const void* target = container.isList() ? static_cast<const void*>(&container.items())
                       : container.isObject() ? static_cast<const void*>(&container.members())
                                              : nullptr;
  // Iterators hold their unread items as lists do.
  auto isSequence = [](const Value& x) { return x.isList() || x.isIterator(); };
  auto isContainer = [&](const Value& x) { return isSequence(x) || x.isObject(); };
  if (!target || !isContainer(v)) return false;
  std::vector<std::pair<const Value*, int>> pending{{&v, 1}};
  std::unordered_map<const void*, int> reached;  // deepest level each was walked at
  while (!pending.empty()) {
    const auto [cur, level] = pending.back();
    pending.pop_back();
    const void* id = isSequence(*cur) ? static_cast<const void*>(&cur->items()) : static_cast<const void*>(&cur->members());
    if (id == target) return true;
    if (level > kMaxValueNesting) throw TemplateError("value nesting is too deep (does a list or object contain itself?)");
    auto [it, fresh] = reached.emplace(id, level);
    if (!fresh) {
      if (it->second >= level) continue;
      it->second = level;
    }
    if (isSequence(*cur)) {
      RenderBudget::chargeItems(cur->items().size());
      for (const auto& item : cur->items())
        if (isContainer(item)) pending.emplace_back(&item, level + 1);
    } else {
      RenderBudget::chargeItems(cur->members().size());
      for (const auto& entry : cur->members().entries())
        if (isContainer(entry.second)) pending.emplace_back(&entry.second, level + 1);
    }
  }
  return false;
}

int compareValues(const Value& a, const Value& b) {
  NestingGuard guard;
  if (a.isNumber() && b.isNumber()) {
    if (a.isFloat() || b.isFloat()) return a.asDouble() < b.asDouble() ? -1 : a.asDouble() > b.asDouble() ? 1 : 0;
    return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
  }
  if (a.isString() && b.isString()) {
    RenderBudget::chargeScan(std::min(a.asString().size(), b.asString().size()));
    const int c = a.asString().compare(b.asString());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.isList() && b.isList()) {
    const auto &x = a.items(), &y = b.items();
    if (&x == &y) return 0;
    RenderBudget::chargeItems(std::min(x.size(), y.size()));
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
      if (int c = compareValues(x[i], y[i])) return c;
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  throw TemplateError("'<' not supported between instances of '" + a.typeName() + "' and '" + b.typeName() + "'");
}

}  // namespace quen::engine::jinja

namespace quen::engine::jinja {

namespace {

thread_local RenderBudget* currentBudget = nullptr;

[[noreturn]] void tooLarge(size_t maxBytes) { throw TemplateError("the rendered text is larger than " + std::to_string(maxBytes) + " bytes"); }

}  // namespace

RenderBudget::RenderBudget(size_t maxTextBytes, size_t maxBuiltBytes)
    : maxTextBytes_(maxTextBytes), maxBuiltBytes_(maxBuiltBytes), outer_(currentBudget) {
  currentBudget = this;
}

RenderBudget::~RenderBudget() { currentBudget = outer_; }

void RenderBudget::checkTextSize(size_t bytes) {
  if (currentBudget && bytes > currentBudget->maxTextBytes_) tooLarge(currentBudget->maxTextBytes_);
}

void RenderBudget::charge(size_t bytes) {
  RenderBudget* b = currentBudget;
  if (!b) return;
  if (bytes > b->maxBuiltBytes_ - std::min(b->built_, b->maxBuiltBytes_))
    throw TemplateError("the template built or scanned more than " + std::to_string(b->maxBuiltBytes_) + " bytes of text and lists");
  b->built_ += bytes;
}

void RenderBudget::chargeText(size_t bytes) {
  checkTextSize(bytes);
  charge(bytes);
}

void RenderBudget::chargeScan(size_t bytes) { charge(bytes); }

void RenderBudget::chargeItems(size_t items) { charge(items > SIZE_MAX / sizeof(Value) ? SIZE_MAX : items * sizeof(Value)); }

}  // namespace quen::engine::jinja
