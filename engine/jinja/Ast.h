#pragma once
// The syntax tree of a compiled template (internal to the engine).

#include "engine/jinja/Template.h"
#include "engine/jinja/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace quen::engine::jinja {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Expr {
  Expr() = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  // Frees long chains (a + b + ..., x.a.a..., filter chains) link by link,
  // not by recursing once per link.
  ~Expr();

  enum class Kind {
    literal,  // value
    name,     // name
    list,     // args
    tuple,    // args
    dict,     // args: key, value, key, value, ...
    attr,     // args[0] . name
    item,     // args[0] [ args[1] ]
    slice,    // args[0] [ args[1] : args[2] : args[3] ]  (null parts allowed)
    call,     // args[0] ( args[1..], kwargs )
    filter,   // args[0] | name ( args[1..], kwargs ); args[0] null inside a filter block
    test,     // args[0] is [not] name ( args[1..] )
    unary,    // name in {"-", "+", "not"} args[0]
    binary,   // args[0] name args[1], name in + - * / // % ** and or; ~ joins all args
    compare,  // args[0] ops[0] args[1] ops[1] args[2] ...
    cond,     // args[1] if args[0] else args[2] (args[2] may be null)
  };
  Kind kind;
  int line = 0;
  Value value;
  std::string name;
  bool negated = false;
  std::vector<ExprPtr> args;
  std::vector<std::pair<std::string, ExprPtr>> kwargs;
  std::vector<std::string> ops;
};

struct Node;
using NodePtr = std::shared_ptr<const Node>;
using Body = std::vector<NodePtr>;

struct Node {
  // scope: a body with its own variables (a generation block); loopControl:
  // break or continue, named in text.
  enum class Kind { text, output, forLoop, ifChain, set, setBlock, macro, callBlock, filterBlock, scope, loopControl };
  Kind kind;
  int line = 0;
  std::string text;                    // text; macro name; "break" or "continue"
  ExprPtr expr;                        // output; set value; for iterable; call-block call
  std::vector<std::string> targets;    // for and set targets; set ns.attr gives {ns, attr} with attrTarget
  bool attrTarget = false;
  ExprPtr condition;                   // for ... if condition
  ExprPtr filter;                      // set-block filter; filter block
  Body body, elseBody;
  std::vector<std::pair<ExprPtr, Body>> branches;        // if / elif; else in elseBody
  std::vector<std::pair<std::string, ExprPtr>> params;   // macro parameters and defaults
};

struct Program {
  Body body;
  Options options;
};

// Parses template text into a program; throws TemplateError.
std::shared_ptr<const Program> parseTemplate(std::string_view source, const Options& options);

}  // namespace quen::engine::jinja
