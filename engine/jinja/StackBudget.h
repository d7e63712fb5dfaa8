#pragma once
// The stack a parse or a render may use (internal to the engine).
//
// Templates come from model folders, so their shape is hostile input: a long
// `a + b + ...` chain, a filter chain or macros calling macros each recurse
// once per link. Every recursive step of the parser, the evaluator and the
// value walks checks one budget: the stack used since the outermost
// StackBudget on this thread began, against kStackBytes or what the thread's
// stack has left (less a margin for the library calls between checks),
// whichever is smaller. Past it the step fails with a TemplateError.
//
// Per thread; an inner StackBudget shares the outer one's limit.

#include <cstddef>

namespace quen::engine::jinja {

class StackBudget {
 public:
  static constexpr size_t kStackBytes = size_t{4} << 20;

  StackBudget();
  ~StackBudget();
  StackBudget(const StackBudget&) = delete;
  StackBudget& operator=(const StackBudget&) = delete;

  // Whether the budget is spent; false outside a StackBudget.
  static bool spent();
  // Throws TemplateError("template nesting is too deep") once it is spent.
  static void check();
};

}  // namespace quen::engine::jinja
