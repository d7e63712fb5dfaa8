#include "engine/jinja/Interpreter.h"
#include "engine/jinja/StackBudget.h"

#include "engine/tokenizer/Unicode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

namespace quen::engine::jinja {

namespace {

Value undefinedName(const std::string& name) { return Value::undefined("'" + name + "' is undefined"); }

std::string objectName(const Value& v) { return "'" + v.typeName() + " object'"; }

// b is not zero; INT64_MIN // -1 does not fit and is refused by the caller.
int64_t pyFloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t pyMod(int64_t a, int64_t b) {
  if (b == -1) return 0;
  int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

// base ** exponent for exponent >= 0, or none when it does not fit.
std::optional<int64_t> intPower(int64_t base, int64_t exponent) {
  if (base == 0 || base == 1) return exponent == 0 ? 1 : base;
  if (base == -1) return exponent % 2 == 0 ? 1 : -1;
  int64_t result = 1;
  while (exponent > 0) {
    if (exponent & 1)
      if (__builtin_mul_overflow(result, base, &result)) return std::nullopt;
    exponent >>= 1;
    if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
  return result;
}

}  // namespace

Interpreter::Interpreter(const Program& program, const Object& variables) : program_(program) {
  addGlobals(root_);
  frames_.emplace_back();
  for (const auto& [k, v] : variables.entries()) frames_[0][k] = v;
}

std::string Interpreter::run() {
  std::string out;
  out_ = &out;
  exec(program_.body);
  return out;
}

void Interpreter::fail(const std::string& message) const {
  throw TemplateError("line " + std::to_string(line_) + ": " + message);
}

void Interpreter::requireDefined(const Value& v) const {
  if (v.isUndefined()) fail(v.undefinedHint().empty() ? "value is undefined" : v.undefinedHint());
}

void Interpreter::countIteration() {
  if (++iterations_ > program_.options.maxIterations) fail("the template ran too many loop iterations");
}

void Interpreter::write(std::string_view s) {
  if (out_->size() + s.size() > program_.options.maxOutputBytes)
    fail("the rendered text is larger than " + std::to_string(program_.options.maxOutputBytes) + " bytes");
  out_->append(s);
}

std::string Interpreter::capture(const Body& body) {
  std::string buffer;
  std::string* saved = out_;
  out_ = &buffer;
  try {
    exec(body);
  } catch (...) {
    out_ = saved;
    throw;
  }
  out_ = saved;
  return buffer;
}

void Interpreter::exec(const Body& body) {
  StackBudget::check();
  for (const auto& n : body) {
    execNode(*n);
    if (flow_ != Flow::normal) return;
  }
}

void Interpreter::execNode(const Node& n) {
  line_ = n.line;
  switch (n.kind) {
    case Node::Kind::text:
      write(n.text);
      return;
    case Node::Kind::output: {
      const Value v = eval(*n.expr);
      line_ = n.line;
      write(v.str());
      return;
    }
    case Node::Kind::forLoop:
      execFor(n);
      return;
    case Node::Kind::ifChain:
      for (const auto& [cond, body] : n.branches)
        if (eval(*cond).truthy()) {
          exec(body);
          return;
        }
      exec(n.elseBody);
      return;
    case Node::Kind::set: {
      const Value v = eval(*n.expr);
      line_ = n.line;
      if (n.attrTarget) {
        Value ns = lookup(n.targets[0]);
        if (!ns.isNamespace()) fail("cannot assign attribute on non-namespace object");
        if (holds(v, ns)) fail("a namespace cannot contain itself");
        ns.members().set(n.targets[1], v);
      } else {
        assign(n.targets, v);
      }
      return;
    }
    case Node::Kind::setBlock: {
      Value v(capture(n.body));
      if (n.filter) v = evalFilter(*n.filter, &v);
      assign(n.targets, v);
      return;
    }
    case Node::Kind::macro:
      frames_.back()[n.text] = makeMacro(n);
      return;
    case Node::Kind::loopControl:
      flow_ = n.text == "break" ? Flow::breaking : Flow::continuing;
      return;
    case Node::Kind::scope:
      frames_.emplace_back();
      try {
        exec(n.body);
      } catch (...) {
        frames_.pop_back();
        throw;
      }
      frames_.pop_back();
      return;
    case Node::Kind::filterBlock: {
      const Value v(capture(n.body));
      write(evalFilter(*n.filter, &v).str());
      return;
    }
    case Node::Kind::callBlock: {
      // The body becomes `caller` inside the called macro.
      const Node* node = &n;
      Value caller = Value::function("caller", [this, node](CallArgs& args, Interpreter&) {
        frames_.emplace_back();
        for (size_t i = 0; i < node->params.size(); ++i) {
          Value v = i < args.positional.size() ? args.positional[i] : node->params[i].second ? eval(*node->params[i].second) : Value::undefined();
          frames_.back()[node->params[i].first] = v;
        }
        std::string text;
        try {
          text = capture(node->body);
        } catch (...) {
          frames_.pop_back();
          throw;
        }
        frames_.pop_back();
        return Value(text);
      });
      const Expr& callExpr = *n.expr;
      Value callee = eval(*callExpr.args[0]);
      CallArgs args = evalArgs(callExpr, 1);
      args.keyword.emplace_back("caller", caller);
      write(call(callee, args).str());
      return;
    }
  }
}

void Interpreter::assign(const std::vector<std::string>& targets, const Value& v) {
  if (targets.size() == 1) {
    frames_.back()[targets[0]] = v;
    return;
  }
  const std::vector<Value> items = iterate(v);
  if (items.size() != targets.size())
    fail("cannot unpack " + std::to_string(items.size()) + " values into " + std::to_string(targets.size()) + " names");
  for (size_t i = 0; i < targets.size(); ++i) frames_.back()[targets[i]] = items[i];
}

std::vector<Value> Interpreter::iterate(const Value& v) const {
  switch (v.kind()) {
    case Value::Kind::undefined: return {};
    case Value::Kind::list:
      RenderBudget::chargeItems(v.items().size());
      return v.items();
    case Value::Kind::iterator:
      // One pass: every holder of the iterator sees it read to its end.
      return std::exchange(v.items(), {});
    case Value::Kind::object: {
      RenderBudget::chargeItems(v.members().size());
      std::vector<Value> keys;
      for (const auto& e : v.members().entries()) keys.push_back(Object::keyValue(e.first));
      return keys;
    }
    case Value::Kind::string: {
      std::vector<Value> chars;
      for (char32_t c : tok::toCodePoints(v.asString())) {
        std::string s;
        tok::appendUtf8(s, c);
        chars.emplace_back(std::move(s));
      }
      return chars;
    }
    default: fail("'" + v.typeName() + "' object is not iterable");
  }
}

void Interpreter::execFor(const Node& n) {
  const Value source = eval(*n.expr);
  std::vector<Value> items = iterate(source);
  if (n.condition) {
    std::vector<Value> kept;
    for (const auto& item : items) {
      countIteration();
      frames_.emplace_back();
      try {
        assign(n.targets, item);
        if (eval(*n.condition).truthy()) kept.push_back(item);
      } catch (...) {
        frames_.pop_back();
        throw;
      }
      frames_.pop_back();
    }
    items = std::move(kept);
  }
  // As the reference engine, the else body runs unless some pass through
  // the body ended without break or continue.
  bool completed = false;
  const auto count = static_cast<int64_t>(items.size());
  for (int64_t i = 0; i < count; ++i) {
    countIteration();
    Object loop;
    loop.set("index", Value(i + 1));
    loop.set("index0", Value(i));
    loop.set("revindex", Value(count - i));
    loop.set("revindex0", Value(count - i - 1));
    loop.set("first", Value(i == 0));
    loop.set("last", Value(i == count - 1));
    loop.set("length", Value(count));
    loop.set("depth", Value(int64_t{1}));
    loop.set("depth0", Value(int64_t{0}));
    loop.set("previtem", i > 0 ? items[i - 1] : Value::undefined("there is no previous item"));
    loop.set("nextitem", i + 1 < count ? items[i + 1] : Value::undefined("there is no next item"));
    loop.set("cycle", Value::function("cycle", [i](CallArgs& args, Interpreter& in) {
      if (args.positional.empty()) in.fail("no items for cycling given");
      return args.positional[static_cast<size_t>(i) % args.positional.size()];
    }));
    frames_.emplace_back();
    try {
      frames_.back()["loop"] = Value::object(std::move(loop));
      assign(n.targets, items[i]);
      exec(n.body);
    } catch (...) {
      frames_.pop_back();
      throw;
    }
    frames_.pop_back();
    const Flow flow = std::exchange(flow_, Flow::normal);
    if (flow == Flow::breaking) break;
    if (flow == Flow::normal) completed = true;
  }
  if (!completed) exec(n.elseBody);
}

Value Interpreter::makeMacro(const Node& n) {
  const Node* node = &n;
  return Value::function(n.text, [node](CallArgs& args, Interpreter& in) -> Value {
    if (++in.depth_ > in.program_.options.maxDepth) {
      --in.depth_;
      in.fail("maximum recursion depth exceeded");
    }
    // Macros see the template's own variables and their arguments, not the
    // caller's locals.
    std::vector<Frame> saved;
    saved.swap(in.frames_);
    in.frames_.push_back(saved.front());
    in.frames_.emplace_back();
    Frame& local = in.frames_.back();
    const int callLine = in.line_;
    auto restore = [&] {
      saved.front() = std::move(in.frames_.front());
      in.frames_.swap(saved);
      --in.depth_;
      in.line_ = callLine;
    };
    try {
      if (args.positional.size() > node->params.size())
        in.fail("macro '" + node->text + "' takes not more than " + std::to_string(node->params.size()) + " argument(s)");
      std::vector<bool> given(node->params.size(), false);
      for (size_t i = 0; i < args.positional.size(); ++i) {
        local[node->params[i].first] = args.positional[i];
        given[i] = true;
      }
      Object extraKwargs;
      for (auto& [k, v] : args.keyword) {
        size_t i = 0;
        while (i < node->params.size() && node->params[i].first != k) ++i;
        if (i == node->params.size()) {
          if (k == "caller") local["caller"] = v;
          else extraKwargs.set(k, v);
          continue;
        }
        if (given[i]) in.fail("macro '" + node->text + "' got multiple values for argument '" + k + "'");
        local[k] = v;
        given[i] = true;
      }
      if (extraKwargs.size() > 0) in.fail("macro '" + node->text + "' takes no keyword argument '" + extraKwargs.entries()[0].first + "'");
      for (size_t i = 0; i < node->params.size(); ++i)
        if (!given[i])
          local[node->params[i].first] = node->params[i].second ? in.eval(*node->params[i].second) : undefinedName(node->params[i].first);
      std::string text = in.capture(node->body);
      restore();
      return Value(std::move(text));
    } catch (...) {
      restore();
      throw;
    }
  });
}

Value Interpreter::lookup(const std::string& name) const {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
    if (auto f = it->find(name); f != it->end()) return f->second;
  if (auto g = root_.find(name); g != root_.end()) return g->second;
  return undefinedName(name);
}

Value Interpreter::getAttr(const Value& obj, const std::string& name) {
  requireDefined(obj);
  // Lists and dicts are immutable inside templates, as in the reference sandbox.
  static const std::set<std::string> listChanges{"append", "clear", "extend", "insert", "pop", "remove", "reverse", "sort"};
  static const std::set<std::string> dictChanges{"clear", "pop", "popitem", "setdefault", "update"};
  if ((obj.isList() && !obj.isTuple() && listChanges.count(name)) || (obj.isObject() && !obj.isNamespace() && dictChanges.count(name)))
    fail("access to attribute '" + name + "' of '" + obj.typeName() + "' object is unsafe");
  if (obj.isObject()) {
    if (!obj.isNamespace())
      if (Value m = boundMethod(obj, name); !m.isUndefined()) return m;
    if (const Value* v = obj.members().find(name)) return *v;
    return Value::undefined(objectName(obj) + " has no attribute '" + name + "'");
  }
  if (Value m = boundMethod(obj, name); !m.isUndefined()) return m;
  return Value::undefined(objectName(obj) + " has no attribute '" + name + "'");
}

Value Interpreter::getItem(const Value& obj, const Value& key) {
  requireDefined(obj);
  if (obj.isObject() && Object::isKeyValue(key)) {
    if (const Value* v = obj.members().find(Object::keyName(key))) return *v;
    if (!key.isString()) return Value::undefined(objectName(obj) + " has no element " + key.repr());
    if (!obj.isNamespace())
      if (Value m = boundMethod(obj, key.asString()); !m.isUndefined()) return m;
    return Value::undefined(objectName(obj) + " has no element " + key.repr());
  }
  if ((obj.isList() || obj.isString()) && (key.isInt() || key.isBool())) {
    int64_t i = key.asInt();
    if (obj.isList()) {
      const auto n = static_cast<int64_t>(obj.items().size());
      if (i < 0) i += n;
      if (i < 0 || i >= n) return Value::undefined(objectName(obj) + " has no element " + key.repr());
      return obj.items()[static_cast<size_t>(i)];
    }
    const TextIndex& text = textIndex(obj);
    const auto n = static_cast<int64_t>(text.ascii ? obj.asString().size() : text.chars.size());
    if (i < 0) i += n;
    if (i < 0 || i >= n) return Value::undefined(objectName(obj) + " has no element " + key.repr());
    if (text.ascii) return Value(obj.asString().substr(static_cast<size_t>(i), 1));
    std::string s;
    tok::appendUtf8(s, text.chars[static_cast<size_t>(i)]);
    return Value(s);
  }
  if (key.isString()) return getAttr(obj, key.asString());
  return Value::undefined(objectName(obj) + " has no element " + key.repr());
}

const Interpreter::TextIndex& Interpreter::textIndex(const Value& text) {
  // Templates index one text in a loop; a text is known by its shared string.
  for (const auto& t : textIndexes_)
    if (&t.text.asString() == &text.asString()) return t;
  const std::string& s = text.asString();
  RenderBudget::chargeScan(s.size());
  TextIndex t{text, std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }), {}};
  if (!t.ascii) {
    RenderBudget::chargeScan(s.size() * sizeof(char32_t));
    t.chars = tok::toCodePoints(s);
  }
  constexpr size_t kKept = 4;
  if (textIndexes_.size() == kKept) textIndexes_.erase(textIndexes_.begin());
  textIndexes_.push_back(std::move(t));
  return textIndexes_.back();
}

CallArgs Interpreter::evalArgs(const Expr& e, size_t first) {
  CallArgs args;
  for (size_t i = first; i < e.args.size(); ++i) args.positional.push_back(e.args[i] ? eval(*e.args[i]) : Value::undefined());
  for (const auto& [k, v] : e.kwargs) args.keyword.emplace_back(k, eval(*v));
  return args;
}

Value Interpreter::call(const Value& callee, CallArgs& args) {
  if (callee.isUndefined()) requireDefined(callee);
  if (!callee.isFunction()) fail(objectName(callee) + " is not callable");
  return callee.fn().call(args, *this);
}

Value Interpreter::evalCall(const Expr& e) {
  Value callee = eval(*e.args[0]);
  CallArgs args = evalArgs(e, 1);
  line_ = e.line;
  return call(callee, args);
}

Value Interpreter::applyFilter(const std::string& name, const Value& subject, CallArgs& args) {
  if (!hasFilter(name)) fail("no filter named '" + name + "'");
  return callFilter(name, subject, args, *this);
}

bool Interpreter::applyTest(const std::string& name, const Value& subject, CallArgs& args) {
  if (!hasTest(name)) fail("no test named '" + name + "'");
  return callTest(name, subject, args, *this);
}

Value Interpreter::evalFilter(const Expr& e, const Value* subject) {
  StackBudget::check();
  Value v = e.args[0] ? (e.args[0]->kind == Expr::Kind::filter && subject ? evalFilter(*e.args[0], subject) : eval(*e.args[0]))
                      : (subject ? *subject : Value::undefined());
  CallArgs args = evalArgs(e, 1);
  line_ = e.line;
  return applyFilter(e.name, v, args);
}

Value Interpreter::evalCompare(const Expr& e) {
  Value left = eval(*e.args[0]);
  for (size_t i = 0; i < e.ops.size(); ++i) {
    Value right = eval(*e.args[i + 1]);
    line_ = e.line;
    const std::string& op = e.ops[i];
    bool r;
    if (op == "==") r = left == right;
    else if (op == "!=") r = !(left == right);
    else if (op == "in" || op == "notin") {
      bool found = false;
      if (right.isString()) {
        if (!left.isString()) fail("'in <string>' requires string as left operand, not " + left.typeName());
        RenderBudget::chargeScan(right.asString().size());
        found = right.asString().find(left.asString()) != std::string::npos;
      } else if (right.isObject()) {
        found = Object::isKeyValue(left) && right.members().find(Object::keyName(left)) != nullptr;
      } else if (right.isList() || right.isIterator()) {
        auto& items = right.items();
        RenderBudget::chargeItems(items.size());
        size_t k = 0;
        while (k < items.size() && !found) found = items[k++] == left;
        // An iterator is read up to the item found.
        if (right.isIterator()) items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (!right.isUndefined()) {
        fail("argument of type '" + right.typeName() + "' is not iterable");
      }
      r = op == "in" ? found : !found;
    } else {
      requireDefined(left);
      requireDefined(right);
      const int c = compareValues(left, right);
      r = op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
    }
    if (!r) return Value(false);
    left = std::move(right);
  }
  return Value(true);
}

Value Interpreter::evalBinary(const Expr& e) {
  const std::string& op = e.name;
  if (op == "and") {
    Value a = eval(*e.args[0]);
    return a.truthy() ? eval(*e.args[1]) : a;
  }
  if (op == "or") {
    Value a = eval(*e.args[0]);
    return a.truthy() ? a : eval(*e.args[1]);
  }
  if (op == "~") {
    std::string s;
    for (const auto& part : e.args) {
      s += eval(*part).str();
      line_ = e.line;
      if (s.size() > options().maxOutputBytes) fail("the rendered text is larger than " + std::to_string(options().maxOutputBytes) + " bytes");
    }
    return Value(std::move(s));
  }
  const Value a = eval(*e.args[0]);
  const Value b = eval(*e.args[1]);
  line_ = e.line;
  requireDefined(a);
  requireDefined(b);
  auto unsupported = [&]() -> Value {
    fail("unsupported operand type(s) for " + op + ": '" + a.typeName() + "' and '" + b.typeName() + "'");
  };
  const bool numbers = a.isNumber() && b.isNumber();
  const bool floats = numbers && (a.isFloat() || b.isFloat());
  int64_t r = 0;
  auto checked = [&](bool overflowed) -> Value {
    if (overflowed) fail("integer result of " + op + " does not fit in 64 bits");
    return Value(r);
  };
  if (op == "+") {
    if (numbers) return floats ? Value(a.asDouble() + b.asDouble()) : checked(__builtin_add_overflow(a.asInt(), b.asInt(), &r));
    if (a.isString() && b.isString()) {
      if (a.asString().size() + b.asString().size() > options().maxOutputBytes) fail("the rendered text is larger than " + std::to_string(options().maxOutputBytes) + " bytes");
      // Safe text stays safe; the other side is escaped, as the reference engine's Markup does.
      if (a.isSafe() && !b.isSafe()) return Value(a.asString() + htmlEscape(b.asString()), true);
      if (b.isSafe() && !a.isSafe()) return Value(htmlEscape(a.asString()) + b.asString(), true);
      return Value(a.asString() + b.asString(), a.isSafe());
    }
    if (a.isList() && b.isList()) {
      std::vector<Value> items = a.items();
      items.insert(items.end(), b.items().begin(), b.items().end());
      return a.isTuple() && b.isTuple() ? Value::tuple(std::move(items)) : Value::list(std::move(items));
    }
    return unsupported();
  }
  if (op == "-") {
    if (!numbers) return unsupported();
    return floats ? Value(a.asDouble() - b.asDouble()) : checked(__builtin_sub_overflow(a.asInt(), b.asInt(), &r));
  }
  if (op == "*") {
    if (numbers) return floats ? Value(a.asDouble() * b.asDouble()) : checked(__builtin_mul_overflow(a.asInt(), b.asInt(), &r));
    const Value* seq = a.isString() || a.isList() ? &a : b.isString() || b.isList() ? &b : nullptr;
    const Value* count = seq == &a ? &b : &a;
    if (!seq || !(count->isInt() || count->isBool())) return unsupported();
    const int64_t n = std::max<int64_t>(0, count->asInt());
    const size_t unit = seq->isString() ? seq->asString().size() : seq->items().size() * sizeof(Value);
    auto make = [&](std::vector<Value> items) { return seq->isTuple() ? Value::tuple(std::move(items)) : Value::list(std::move(items)); };
    // Nothing repeated any number of times is nothing.
    if (unit == 0 || n == 0) return seq->isString() ? Value(std::string()) : make({});
    if (static_cast<size_t>(n) > options().maxOutputBytes / unit)
      fail("the rendered text is larger than " + std::to_string(options().maxOutputBytes) + " bytes");
    if (seq->isString()) {
      std::string s;
      s.reserve(unit * static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i) s += seq->asString();
      return Value(std::move(s));
    }
    std::vector<Value> items;
    items.reserve(seq->items().size() * static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) items.insert(items.end(), seq->items().begin(), seq->items().end());
    return make(std::move(items));
  }
  if (op == "/") {
    if (!numbers) return unsupported();
    if (b.asDouble() == 0.0) fail("division by zero");
    return Value(a.asDouble() / b.asDouble());
  }
  if (op == "//") {
    if (!numbers) return unsupported();
    if (b.asDouble() == 0.0) fail("integer division or modulo by zero");
    if (floats) return Value(std::floor(a.asDouble() / b.asDouble()));
    if (a.asInt() == INT64_MIN && b.asInt() == -1) return checked(true);
    r = pyFloorDiv(a.asInt(), b.asInt());
    return checked(false);
  }
  if (op == "%") {
    if (a.isString()) {
      CallArgs args;
      if (b.isTuple()) args.positional = b.items();
      else args.positional.push_back(b);
      return applyFilter("format", a, args);
    }
    if (!numbers) return unsupported();
    if (b.asDouble() == 0.0) fail("integer division or modulo by zero");
    if (floats) {
      const double m = std::fmod(a.asDouble(), b.asDouble());
      return Value(m != 0 && ((m < 0) != (b.asDouble() < 0)) ? m + b.asDouble() : m);
    }
    return Value(pyMod(a.asInt(), b.asInt()));
  }
  if (op == "**") {
    if (!numbers) return unsupported();
    if (!floats && b.asInt() >= 0) {
      const auto p = intPower(a.asInt(), b.asInt());
      r = p.value_or(0);
      return checked(!p);
    }
    if (a.asDouble() == 0.0 && b.asDouble() < 0) fail("0.0 cannot be raised to a negative power");
    const double p = std::pow(a.asDouble(), b.asDouble());
    if (std::isinf(p) && std::isfinite(a.asDouble()) && std::isfinite(b.asDouble())) fail("numerical result out of range");
    return Value(p);
  }
  return unsupported();
}

Value Interpreter::evalSlice(const Expr& e) {
  Value obj = eval(*e.args[0]);
  Value parts[3];
  for (int k = 0; k < 3; ++k)
    if (e.args[1 + k]) parts[k] = eval(*e.args[1 + k]);
  line_ = e.line;
  requireDefined(obj);
  if (obj.isIterator()) return Value::undefined(objectName(obj) + " is not subscriptable");
  std::vector<Value> seq;
  std::u32string cps;
  const bool str = obj.isString();
  if (str) {
    RenderBudget::chargeScan(obj.asString().size() * sizeof(char32_t));
    cps = tok::toCodePoints(obj.asString());
  } else if (obj.isList()) {
    RenderBudget::chargeItems(obj.items().size());
    seq = obj.items();
  } else {
    fail(objectName(obj) + " is not subscriptable");
  }
  const auto n = static_cast<int64_t>(str ? cps.size() : seq.size());
  auto part = [&](const Value& v, const char* what) -> std::optional<int64_t> {
    if (v.isUndefined() || v.isNone()) return std::nullopt;
    if (!v.isInt() && !v.isBool()) fail(std::string("slice ") + what + " must be an integer");
    return v.asInt();
  };
  const int64_t step = part(parts[2], "step").value_or(1);
  if (step == 0) fail("slice step cannot be zero");
  auto clamp = [&](std::optional<int64_t> v, int64_t def) {
    if (!v) return def;
    int64_t x = *v < 0 ? *v + n : *v;
    if (step > 0) return std::clamp<int64_t>(x, 0, n);
    return std::clamp<int64_t>(x, -1, n - 1);
  };
  const int64_t start = clamp(part(parts[0], "start"), step > 0 ? 0 : n - 1);
  const int64_t stop = clamp(part(parts[1], "stop"), step > 0 ? n : -1);
  std::vector<Value> outItems;
  std::u32string outChars;
  for (int64_t i = start; step > 0 ? i < stop : i > stop;) {
    if (str) outChars.push_back(cps[static_cast<size_t>(i)]);
    else outItems.push_back(seq[static_cast<size_t>(i)]);
    if (__builtin_add_overflow(i, step, &i)) break;
  }
  if (str) return Value(tok::toUtf8(outChars));
  return obj.isTuple() ? Value::tuple(std::move(outItems)) : Value::list(std::move(outItems));
}

Value Interpreter::eval(const Expr& e) {
  StackBudget::check();
  line_ = e.line;
  switch (e.kind) {
    case Expr::Kind::literal: return e.value;
    case Expr::Kind::name: return lookup(e.name);
    case Expr::Kind::list:
    case Expr::Kind::tuple: {
      std::vector<Value> items;
      for (const auto& a : e.args) items.push_back(eval(*a));
      return e.kind == Expr::Kind::tuple ? Value::tuple(std::move(items)) : Value::list(std::move(items));
    }
    case Expr::Kind::dict: {
      Object o;
      for (size_t i = 0; i + 1 < e.args.size(); i += 2) {
        Value k = eval(*e.args[i]);
        if (!Object::isKeyValue(k)) fail("unhashable type: '" + k.typeName() + "'");
        o.set(Object::keyName(k), eval(*e.args[i + 1]));
      }
      return Value::object(std::move(o));
    }
    case Expr::Kind::attr: {
      Value obj = eval(*e.args[0]);
      line_ = e.line;
      return getAttr(obj, e.name);
    }
    case Expr::Kind::item: {
      Value obj = eval(*e.args[0]);
      Value key = eval(*e.args[1]);
      line_ = e.line;
      return getItem(obj, key);
    }
    case Expr::Kind::slice: return evalSlice(e);
    case Expr::Kind::call: return evalCall(e);
    case Expr::Kind::filter: return evalFilter(e, nullptr);
    case Expr::Kind::test: {
      Value subject = eval(*e.args[0]);
      CallArgs args = evalArgs(e, 1);
      line_ = e.line;
      const bool r = applyTest(e.name, subject, args);
      return Value(e.negated ? !r : r);
    }
    case Expr::Kind::unary: {
      Value v = eval(*e.args[0]);
      line_ = e.line;
      if (e.name == "not") return Value(!v.truthy());
      requireDefined(v);
      if (!v.isNumber()) fail("bad operand type for unary " + e.name + ": '" + v.typeName() + "'");
      if (e.name == "+") return v.isFloat() ? Value(v.asDouble()) : Value(v.asInt());
      if (v.isFloat()) return Value(-v.asDouble());
      if (v.asInt() == INT64_MIN) fail("integer result of - does not fit in 64 bits");
      return Value(-v.asInt());
    }
    case Expr::Kind::binary: return evalBinary(e);
    case Expr::Kind::compare: return evalCompare(e);
    case Expr::Kind::cond:
      if (eval(*e.args[0]).truthy()) return eval(*e.args[1]);
      return e.args[2] ? eval(*e.args[2]) : Value::undefined("the condition was false and there is no else");
  }
  return Value::undefined();
}

Template Template::compile(std::string_view source, const Options& options) {
  Template t;
  t.program_ = parseTemplate(source, options);
  return t;
}

std::string Template::render(const Object& variables) const {
  if (!program_) return {};
  RenderBudget budget(program_->options.maxOutputBytes, program_->options.maxBuiltBytes);
  StackBudget stack;
  Interpreter in(*program_, variables);
  try {
    return in.run();
  } catch (const TemplateError& e) {
    // Errors raised by values (comparisons, JSON) learn the line here.
    const std::string message = e.what();
    if (message.rfind("line ", 0) == 0) throw;
    throw TemplateError("line " + std::to_string(in.line()) + ": " + message);
  }
}

}  // namespace quen::engine::jinja
