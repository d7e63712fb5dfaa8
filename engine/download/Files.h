#pragma once
// File operations of the downloader.

#include <filesystem>
#include <functional>
#include <string>

namespace quen::engine {

// Whole-file read and plain (not atomic) write; fail with DunmarrowError.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& data);

using RenameFn = std::function<void(const std::filesystem::path&, const std::filesystem::path&)>;

// Puts `finished` in the place of `target`: an existing `target` is moved
// aside first and deleted only once `finished` is in place. When a move
// fails, `target` is restored and `finished` stays where it was; the error
// is passed on. `rename` is the move used (replaceable in tests).
void replaceFolder(const std::filesystem::path& finished, const std::filesystem::path& target,
                   const RenameFn& rename = {});

// Undoes a replaceFolder cut off between its two moves: when `target` is
// gone and the old folder it moved aside is there, moves that back. Returns
// whether it did; never fails.
bool restoreReplacedFolder(const std::filesystem::path& target);

}  // namespace quen::engine
