#pragma once
// Renders a parsed program (internal to the engine).

#include "engine/jinja/Ast.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace quen::engine::jinja {

class Interpreter {
 public:
  Interpreter(const Program& program, const Object& variables);
  std::string run();

  [[noreturn]] void fail(const std::string& message) const;
  int line() const { return line_; }
  const Options& options() const { return program_.options; }

  Value call(const Value& callee, CallArgs& args);
  Value applyFilter(const std::string& name, const Value& subject, CallArgs& args);
  bool applyTest(const std::string& name, const Value& subject, CallArgs& args);
  // Fails with the value's own message when it is undefined.
  void requireDefined(const Value& v) const;
  // Items a for loop visits; undefined gives none.
  std::vector<Value> iterate(const Value& v) const;
  void countIteration();

 private:
  using Frame = std::unordered_map<std::string, Value>;

  void exec(const Body& body);
  void execNode(const Node& n);
  void execFor(const Node& n);
  void assign(const std::vector<std::string>& targets, const Value& v);
  void write(std::string_view s);
  std::string capture(const Body& body);

  Value eval(const Expr& e);
  Value evalFilter(const Expr& e, const Value* subject);
  Value evalCall(const Expr& e);
  Value evalCompare(const Expr& e);
  Value evalBinary(const Expr& e);
  // Kept out of eval, whose frame each level of an expression pays for.
  [[gnu::noinline]] Value evalSlice(const Expr& e);
  Value lookup(const std::string& name) const;
  Value getAttr(const Value& obj, const std::string& name);
  Value getItem(const Value& obj, const Value& key);
  Value makeMacro(const Node& n);
  CallArgs evalArgs(const Expr& e, size_t first);
  // The characters of a text, for indexing it in constant time.
  struct TextIndex {
    Value text;             // keeps the indexed string alive while it is cached
    bool ascii = false;     // then its bytes are its characters
    std::u32string chars;   // else its code points
  };
  const TextIndex& textIndex(const Value& text);

  const Program& program_;
  Frame root_;
  std::vector<Frame> frames_;  // innermost last; frames_[0] is the template's own
  std::string* out_ = nullptr;
  int line_ = 0;
  int depth_ = 0;
  int64_t iterations_ = 0;
  std::vector<TextIndex> textIndexes_;  // the last few texts indexed
  enum class Flow { normal, breaking, continuing };
  Flow flow_ = Flow::normal;  // set by break and continue until their loop sees it
};

// The built-in filters and tests (Filters.cpp), methods and globals (Methods.cpp).
bool hasFilter(const std::string& name);
Value callFilter(const std::string& name, const Value& subject, CallArgs& args, Interpreter& in);
bool hasTest(const std::string& name);
bool callTest(const std::string& name, const Value& subject, CallArgs& args, Interpreter& in);
// A method of a string, list or object, e.g. "abc".upper; undefined when none.
Value boundMethod(const Value& self, const std::string& name);
void addGlobals(std::unordered_map<std::string, Value>& globals);
std::string htmlEscape(const std::string& s);

}  // namespace quen::engine::jinja
