#pragma once
// Writes one output shard into the partial folder: its header at the front,
// then every planned piece fetched from the source shard and written in
// place, up to 8 at a time, each recorded in the journal.

#include "core/CancellationToken.h"
#include "engine/download/Journal.h"
#include "engine/download/ShardPlan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace quen::engine {

// (bytes done, bytes total); called from any thread, calls may overlap and
// arrive out of order.
using DownloadProgress = std::function<void(int64_t, int64_t)>;

// Bytes done of one download, shared by all its pieces.
struct Counter {
  std::mutex lock;
  int64_t value = 0;
};

constexpr int maxParallelPieces = 8;

struct CopyContext {
  std::string weights;
  std::string weightsRevision;
  std::filesystem::path partialFolder;
  Journal* journal = nullptr;
  Counter* counter = nullptr;
  int64_t total = 0;
  DownloadProgress progress;
  CancellationToken token;
};

// Fails with the first failing piece's error, after every other piece ended.
void copyShard(const ShardLayout& layout, const ShardPlan& plan, const CopyContext& context);
void copyPiece(const Piece& piece, const std::string& name, int fd, const CopyContext& context,
               const CancellationToken& token);
// Positional write of the whole buffer; fails with the system's text.
void writeAll(const std::string& bytes, int fd, int64_t offset);

}  // namespace quen::engine
