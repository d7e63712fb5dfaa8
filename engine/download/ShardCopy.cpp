#include "engine/download/ShardCopy.h"

#include "engine/DunmarrowError.h"
#include "engine/download/HubClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

namespace quen::engine {

void writeAll(const std::string& bytes, int fd, int64_t offset) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written,
                               static_cast<off_t>(offset + static_cast<int64_t>(written)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DunmarrowError(std::string("Could not write the model: ") + std::strerror(errno));
    }
    written += static_cast<size_t>(n);
  }
}

void copyPiece(const Piece& piece, const std::string& name, int fd, const CopyContext& context,
               const CancellationToken& token) {
  const std::string bytes =
      hub::fetchRange(context.weights, context.weightsRevision, name, piece.source, piece.source + piece.count, token);
  writeAll(bytes, fd, piece.at);
  context.journal->mark(name, piece.at, fd);
  int64_t value;
  {
    std::lock_guard guard(context.counter->lock);
    value = context.counter->value += static_cast<int64_t>(bytes.size());
  }
  if (context.progress) context.progress(value, context.total);
}

void copyShard(const ShardLayout& layout, const ShardPlan& plan, const CopyContext& context) {
  std::vector<const Piece*> todo;
  for (const auto& piece : layout.pieces)
    if (!context.journal->isDone(plan.name, piece.at)) todo.push_back(&piece);

  const std::filesystem::path path = context.partialFolder / plan.name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw DunmarrowError("Could not write " + plan.name);
  try {
    writeAll(layout.header, fd, 0);
  } catch (...) {
    ::close(fd);
    throw;
  }

  // The pieces' own token: cancelled by the download's, or by the first
  // failing piece so that its siblings stop.
  CancellationToken pieces;
  CancellationToken(context.token).onCancel([pieces]() mutable { pieces.cancel(); });
  std::mutex mutex;
  size_t next = 0;
  std::exception_ptr firstError;
  auto worker = [&] {
    for (;;) {
      const Piece* piece;
      {
        std::lock_guard guard(mutex);
        if (firstError || next == todo.size()) return;
        piece = todo[next++];
      }
      try {
        copyPiece(*piece, plan.name, fd, context, pieces);
      } catch (...) {
        {
          std::lock_guard guard(mutex);
          if (!firstError) firstError = std::current_exception();
        }
        pieces.cancel();
        return;
      }
    }
  };
  std::vector<std::thread> threads;
  const size_t width = std::min<size_t>(todo.size(), maxParallelPieces);
  for (size_t i = 0; i < width; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  if (firstError) {
    ::close(fd);
    std::rethrow_exception(firstError);
  }
  context.journal->flush(fd);
  ::close(fd);
}

}  // namespace quen::engine
