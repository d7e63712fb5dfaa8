#include "engine/download/Files.h"

#include "engine/DunmarrowError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quen::engine {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DunmarrowError("Could not read " + path.filename().string() + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (out) out.close();
  if (!out) throw DunmarrowError("Could not write " + path.filename().string() + ": " + std::strerror(errno));
}

namespace {

std::filesystem::path asideFolder(const std::filesystem::path& target) {
  std::filesystem::path folder = target;
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder.string() + ".previous";
}

}  // namespace

bool restoreReplacedFolder(const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::path aside = asideFolder(target);
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return false;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(aside, ec))) return false;
  std::filesystem::rename(aside, target, ec);
  return !ec;
}

void replaceFolder(const std::filesystem::path& finished, const std::filesystem::path& target,
                   const RenameFn& renameFn) {
  const RenameFn move = renameFn ? renameFn : [](const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::rename(from, to);
  };
  std::error_code ignored;
  const std::filesystem::path aside = asideFolder(target);
  // Without `target`, an `aside` folder is the old one left by a replacement
  // that was cut off; it is kept until the new one is in place.
  const bool hadTarget = std::filesystem::exists(std::filesystem::symlink_status(target)) ||
                         std::filesystem::exists(std::filesystem::symlink_status(aside));
  if (std::filesystem::exists(std::filesystem::symlink_status(target))) {
    std::filesystem::remove_all(aside, ignored);
    move(target, aside);
  }
  try {
    move(finished, target);
  } catch (...) {
    if (hadTarget) std::filesystem::rename(aside, target, ignored);
    throw;
  }
  std::filesystem::remove_all(aside, ignored);
}

}  // namespace quen::engine
