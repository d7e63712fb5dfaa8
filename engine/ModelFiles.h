#pragma once
// Reading a model folder's files: regular files only, and only as much as
// their format allows, so that a downloaded folder holding a link to a
// device or a pipe can neither hang a load nor fill the memory.
//
// Any thread.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quen::engine {

// The longest tokenizer.json or tokenizer_config.json read (real ones are
// under 40 MB), config.json, and chat template.
constexpr uint64_t maxTokenizerFileBytes = 256ull * 1024 * 1024;
constexpr uint64_t maxConfigFileBytes = 16ull * 1024 * 1024;
constexpr uint64_t maxTemplateFileBytes = 4ull * 1024 * 1024;

// `path` whole. Fails with std::system_error: the system's error when it
// cannot be opened or read, EINVAL when it is not a regular file (after
// following links), EFBIG when it is longer than `maxBytes`. Never waits
// on a pipe.
std::string readModelFile(const std::filesystem::path& path, uint64_t maxBytes);

// Fails like readModelFile unless `path` is a regular file.
void checkRegularFile(const std::filesystem::path& path);

}  // namespace quen::engine
