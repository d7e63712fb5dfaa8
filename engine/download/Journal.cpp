#include "engine/download/Journal.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quen::engine {

namespace {

bool isCommit(const std::string& revision) {
  if (revision.size() != 40) return false;
  for (unsigned char c : revision)
    if (!std::isxdigit(c)) return false;
  return true;
}

// The journal's "done" map, or false when the file is not a journal of `key`.
bool readJournal(const std::filesystem::path& path, const std::string& key, Journal::Done& done) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object()) return false;
  const auto source = doc.find("source");
  if (source == doc.end() || !source->is_string() || source->get<std::string>() != key) return false;
  const auto files = doc.find("done");
  if (files == doc.end() || !files->is_object()) return false;
  Journal::Done read;
  for (const auto& [file, pieces] : files->items()) {
    if (!pieces.is_array()) return false;
    auto& set = read[file];
    for (const auto& at : pieces) {
      if (!at.is_number_integer()) return false;
      set.insert(at.get<int64_t>());
    }
  }
  done = std::move(read);
  return true;
}

// Replaces `path` through a temporary file and a rename.
void writeAtomically(const std::filesystem::path& path, const std::string& data) {
  const std::filesystem::path temp = path.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == data.size() && ::fsync(fd) == 0;
  ::close(fd);
  std::error_code ignored;
  if (ok)
    std::filesystem::rename(temp, path, ignored);
  else
    std::filesystem::remove(temp, ignored);
}

}  // namespace

std::filesystem::path Journal::pathIn(const std::filesystem::path& partialFolder) {
  return partialFolder / folderName / fileName;
}

bool Journal::existsIn(const std::filesystem::path& partialFolder) {
  std::error_code ec;
  return std::filesystem::exists(pathIn(partialFolder), ec) || std::filesystem::exists(partialFolder / fileName, ec);
}

Journal::Journal(const std::filesystem::path& partialFolder, const Source& source)
    : path_(pathIn(partialFolder)),
      key_(source.repo + "@" + source.revision + " " + source.weights + "@" + source.weightsRevision),
      enabled_(isCommit(source.revision) && isCommit(source.weightsRevision)) {
  std::error_code ignored;
  if (!enabled_ || !readJournal(path_, key_, done_)) {
    done_.clear();
    std::filesystem::remove_all(partialFolder, ignored);
  }
  std::filesystem::create_directories(partialFolder, ignored);
  if (enabled_) {
    std::filesystem::create_directories(path_.parent_path(), ignored);
    std::lock_guard guard(lock_);
    save(done_);
  }
}

bool Journal::isDone(const std::string& file, int64_t at) const {
  std::lock_guard guard(lock_);
  const auto it = done_.find(file);
  return it != done_.end() && it->second.count(at) > 0;
}

void Journal::mark(const std::string& file, int64_t at, int fd) {
  int pending;
  {
    std::lock_guard guard(lock_);
    done_[file].insert(at);
    pending = ++unsaved_;
  }
  if (pending >= flushEvery) flush(fd);
}

void Journal::flush(int fd) {
  if (!enabled_) return;
  Done snapshot;
  {
    std::lock_guard guard(lock_);
    unsaved_ = 0;
    snapshot = done_;
  }
  if (::fsync(fd) != 0) return;
  std::lock_guard guard(lock_);
  save(snapshot);
}

void Journal::save(const Done& snapshot) {
  size_t total = 0;
  for (const auto& [file, pieces] : snapshot) total += pieces.size();
  // An older snapshot racing a newer one never overwrites it.
  if (total < savedCount_) return;
  savedCount_ = total;
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [file, pieces] : snapshot) files[file] = std::vector<int64_t>(pieces.begin(), pieces.end());
  const nlohmann::json doc = {{"source", key_}, {"done", files}};
  writeAtomically(path_, doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Journal::finish() {
  std::error_code ignored;
  std::filesystem::remove_all(path_.parent_path(), ignored);
}

}  // namespace quen::engine
