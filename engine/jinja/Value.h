#pragma once
// Values of the template language: Python-like, with reference semantics
// for lists and objects as in the reference engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quen::engine::jinja {

class Value;
class Interpreter;

// An ordered map from keys to values; key order is insertion order. Keys
// are text; a number or none key (a dict literal such as {0: 'a'}) is held
// under a name no text key can have, see keyName and keyValue.
class Object {
 public:
  // The name a key value is held under; equal numbers (1, 1.0, true) share it.
  static std::string keyName(const Value& key);
  // The key value of a held name: the text itself, or the number or none.
  static Value keyValue(const std::string& name);
  // Whether `key` may be a key at all (text, a number or none).
  static bool isKeyValue(const Value& key);

  const Value* find(const std::string& key) const;
  Value* find(const std::string& key);
  void set(const std::string& key, Value value);
  bool erase(const std::string& key);
  const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

 private:
  friend class Value;
  size_t position(const std::string& key) const;  // entries_.size() when absent
  void reindex();
  std::vector<std::pair<std::string, Value>> entries_;
  // Positions by key once there are more than a few entries, so a large
  // dict looks keys up in constant time; empty while it is small.
  std::unordered_map<std::string, size_t> index_;
};

struct CallArgs {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> keyword;
};

using NativeFunction = std::function<Value(CallArgs&, Interpreter&)>;

struct Function {
  std::string name;
  NativeFunction call;
};

class Value {
 public:
  // iterator: what the reference engine's map, select, unique and reverse
  // give, a one-pass iterator; it holds its items until they are read.
  enum class Kind { undefined, none, boolean, integer, floating, string, list, object, function, iterator };

  Value() = default;  // undefined
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  // Frees nested lists and objects without recursing once per level, so
  // values nested any depth free on any stack.
  ~Value();
  static Value undefined(std::string hint = {});
  static Value none();
  Value(bool b);
  Value(int v) : Value(static_cast<int64_t>(v)) {}
  Value(int64_t v);
  Value(double v);
  Value(std::string s, bool safe = false);
  Value(const char* s) : Value(std::string(s)) {}
  static Value list(std::vector<Value> items = {});
  static Value tuple(std::vector<Value> items);
  static Value object(Object o = {});
  static Value nameSpace(Object o = {});
  static Value function(std::string name, NativeFunction f);
  // An iterator over `items`, of Python type `typeName`.
  static Value iterator(std::vector<Value> items, std::string typeName = "generator");
  // Throws TemplateError when `j` nests deeper than values may.
  static Value fromJson(const nlohmann::json& j);
  static Value fromJson(const nlohmann::ordered_json& j);

  Kind kind() const { return kind_; }
  bool isUndefined() const { return kind_ == Kind::undefined; }
  bool isNone() const { return kind_ == Kind::none; }
  bool isBool() const { return kind_ == Kind::boolean; }
  bool isInt() const { return kind_ == Kind::integer; }
  bool isFloat() const { return kind_ == Kind::floating; }
  bool isNumber() const { return kind_ == Kind::integer || kind_ == Kind::floating || kind_ == Kind::boolean; }
  bool isString() const { return kind_ == Kind::string; }
  bool isList() const { return kind_ == Kind::list; }
  bool isObject() const { return kind_ == Kind::object; }
  bool isFunction() const { return kind_ == Kind::function; }
  bool isIterator() const { return kind_ == Kind::iterator; }
  bool isTuple() const { return kind_ == Kind::list && tuple_; }
  bool isNamespace() const { return kind_ == Kind::object && namespace_; }
  bool isSafe() const { return kind_ == Kind::string && safe_; }

  bool asBool() const { return b_; }
  // A float converts toward zero, saturating at the ends of the range (nan gives 0).
  int64_t asInt() const { return kind_ == Kind::floating ? floatToInt(d_) : kind_ == Kind::boolean ? b_ : i_; }
  static int64_t floatToInt(double d) {
    if (!(d == d)) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
  }
  double asDouble() const { return kind_ == Kind::floating ? d_ : static_cast<double>(asInt()); }
  const std::string& asString() const { return *s_; }
  std::vector<Value>& items() const { return *list_; }  // of a list or an iterator (its unread items)
  Object& members() const { return *object_; }
  const Function& fn() const { return *fn_; }
  const std::string& undefinedHint() const { return *s_; }

  bool truthy() const;
  // Python's str() of the value; undefined is the empty text.
  std::string str() const;
  // Python's repr(), used inside lists and objects.
  std::string repr() const;
  // Python's json.dumps of the value with these arguments; throws
  // TemplateError for values JSON cannot hold.
  struct JsonStyle {
    bool ensureAscii = false;
    std::optional<std::string> indent;  // none: one line
    std::string itemSeparator = ", ";
    std::string keySeparator = ": ";
    bool sortKeys = false;
  };
  std::string toJson(const JsonStyle& style) const;
  std::string typeName() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::undefined;
  bool b_ = false;
  bool safe_ = false;
  bool tuple_ = false;
  bool namespace_ = false;
  int64_t i_ = 0;
  double d_ = 0;
  std::shared_ptr<const std::string> s_;
  std::shared_ptr<std::vector<Value>> list_;
  std::shared_ptr<Object> object_;
  std::shared_ptr<const Function> fn_;
};

// Values nest at most this deep.
constexpr int kMaxValueNesting = 256;

// The bounds of the render running on this thread, for the duration of a
// Template::render: text values may not grow past `maxTextBytes`, and the
// texts and lists a render builds, copies or searches may not pass
// `maxBuiltBytes` in all (a value counts as sizeof(Value) besides its text).
// Outside a render nothing is bounded.
class RenderBudget {
 public:
  RenderBudget(size_t maxTextBytes, size_t maxBuiltBytes);
  ~RenderBudget();
  RenderBudget(const RenderBudget&) = delete;
  RenderBudget& operator=(const RenderBudget&) = delete;

  // Throws TemplateError when a text of `bytes` may not be built.
  static void chargeText(size_t bytes);
  // Throws TemplateError when a list of `items` may not be built (its items
  // count against `maxBuiltBytes`).
  static void chargeItems(size_t items);
  // Throws TemplateError when scanning `bytes` more passes the budget.
  static void chargeScan(size_t bytes);
  // Throws TemplateError when a text is longer than texts may be.
  static void checkTextSize(size_t bytes);

 private:
  static void charge(size_t bytes);
  size_t maxTextBytes_;
  size_t maxBuiltBytes_;
  size_t built_ = 0;
  RenderBudget* outer_;
};

// Python's ordering of two values; throws TemplateError for values that do
// not order.
int compareValues(const Value& a, const Value& b);
// Whether `v` is, or holds at any depth, the list or object `container`.
// Mutations refuse to build cycles, which shared ownership could not free.
bool holds(const Value& v, const Value& container);
std::string formatFloat(double d);
std::string pyRepr(const std::string& s);

}  // namespace quen::engine::jinja
