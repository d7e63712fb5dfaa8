#pragma once
// A template engine for the Jinja language as chat templates use it.
//
// The engine is a sandbox by construction: templates see only the variables
// they are given and the standard globals (range, dict, namespace, cycler,
// joiner) plus strftime_now; there is no file, environment or process access, no
// include, import or extends. Rendering fails with a TemplateError once
// macro calls nest deeper than `maxDepth`, expressions, blocks and calls
// together nest past the stack a parse or a render may use (4 MB at most,
// less on a smaller stack), the output or any text value grows past
// `maxOutputBytes`, loops run more than `maxIterations` times in all, or the
// texts and lists it builds, copies, compares or searches pass
// `maxBuiltBytes` in all (which bounds its time and memory); range() gives at
// most 100,000 items, values may nest at most 256 deep, and integer
// arithmetic whose result does not fit in 64 bits fails.
//
// A compiled Template is immutable and may be rendered from any thread.

#include "engine/jinja/Value.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quen::engine::jinja {

// The message names the template line, e.g. "line 3: unexpected 'endfor'".
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  bool trimBlocks = false;           // drop the first newline after a block tag
  bool lstripBlocks = false;         // drop spaces and tabs before a block tag on its line
  bool keepTrailingNewline = false;  // when false, one trailing newline of the source is dropped
  size_t maxOutputBytes = 16u << 20;
  int maxDepth = 200;
  int64_t maxIterations = 1'000'000;
  size_t maxBuiltBytes = 256u << 20;
};

struct Program;

class Template {
 public:
  // Throws TemplateError when the text does not compile.
  static Template compile(std::string_view source, const Options& options = {});
  std::string render(const Object& variables) const;

 private:
  std::shared_ptr<const Program> program_;
};

}  // namespace quen::engine::jinja
