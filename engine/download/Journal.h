#pragma once
// The resume journal "resume.json" of a partial model folder: which pieces
// of the output shards are written and on disk, so that the next download of
// the same source skips them. Used only when both revisions are commits.
//
// It lives in the partial folder's subfolder ".quenbrook", where no file of
// the hub lands: the hub's files are single names with a kept ending, and a
// journal a hub could have written would mark pieces done that never came.
//
// Shared by the download and its piece workers; every member is safe from
// any thread. Never fails: file errors lead to a fresh start or a skipped save.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "engine/download/Source.h"

namespace quen::engine {

class Journal {
 public:
  using Done = std::map<std::string, std::set<int64_t>>;

  static constexpr const char* fileName = "resume.json";
  static constexpr const char* folderName = ".quenbrook";
  static constexpr int flushEvery = 16;

  // Where the journal of `partialFolder` is.
  static std::filesystem::path pathIn(const std::filesystem::path& partialFolder);
  // Whether `partialFolder` holds a journal, here or where earlier versions
  // kept it (directly in the folder; such a journal is never read).
  static bool existsIn(const std::filesystem::path& partialFolder);

  // Keeps `partialFolder` when it holds a journal of exactly `source`,
  // otherwise wipes it; either way the folder exists afterwards.
  Journal(const std::filesystem::path& partialFolder, const Source& source);

  bool enabled() const { return enabled_; }
  const std::string& key() const { return key_; }
  const std::filesystem::path& path() const { return path_; }

  bool isDone(const std::string& file, int64_t at) const;
  // Records that piece `at` of output shard `file` is written to `fd`;
  // every 16th mark makes the data durable and saves.
  void mark(const std::string& file, int64_t at, int fd);
  // fsyncs `fd`, then saves what was marked before the sync.
  void flush(int fd);
  void finish();

 private:
  void save(const Done& snapshot);  // with lock_ held

  mutable std::mutex lock_;
  std::filesystem::path path_;
  std::string key_;
  bool enabled_ = false;
  Done done_;
  int unsaved_ = 0;
  size_t savedCount_ = 0;
};

}  // namespace quen::engine
