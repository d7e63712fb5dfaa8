#pragma once
// Where a model's files come from on the hub.

#include <string>

namespace quen::engine {

// When `weights` and `weightsRevision` equal `repo` and `revision`, one
// repository serves both roles.
struct Source {
  std::string repo;             // configuration, tokenizer and template files
  std::string revision;
  std::string weights;          // the safetensors weights
  std::string weightsRevision;

  bool operator==(const Source&) const = default;
};

}  // namespace quen::engine
