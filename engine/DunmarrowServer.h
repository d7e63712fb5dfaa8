#pragma once
// The loaded local model as the application sees it: opened on a model
// folder, it loads a Runner, runs a built-in request once, and then carries
// out suggestion requests one at a time on its own worker thread. The newest
// request wins: a request whose id is below the highest id given to suggest
// counts as cancelled, before it starts and at every streamed step.
//
// Requests come first: a read-ahead or an instruction warm-up running when a
// request is queued stops at its next prefill chunk, keeping what it read,
// and a warm-up then waits behind the request and goes on.
//
// suggest, readAhead, keepWarm and shutDown may be called from any thread; they queue
// a job on the worker and return a future that the worker fulfils (at once
// when the server is shut down). They never fail: the result carries the
// failure. cancel and memoryUse are synchronous and callable from anywhere.
//
// MLX on the CPU has no wired-memory manager, so no memory is wired.

#include "engine/Runner.h"
#include "engine/Worker.h"
#include "text/SuggestReply.h"
#include "text/SuggestRequest.h"

#include <mlx/stream.h>

#include <QFuture>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace quen::engine {

class DunmarrowServer : public std::enable_shared_from_this<DunmarrowServer> {
 public:
  struct Outcome {
    enum class Kind { done, failed, cancelled };
    Kind kind = Kind::cancelled;
    SuggestReply reply;  // done only
    QString text;        // failed only: shown to the user

    static Outcome done(SuggestReply reply) { return {Kind::done, std::move(reply), {}}; }
    static Outcome failed(QString text) { return {Kind::failed, {}, std::move(text)}; }
    static Outcome cancelled() { return {Kind::cancelled, {}, {}}; }
  };

  static inline const QString turnedOffMessage = QStringLiteral("The open model was turned off");
  static constexpr size_t cacheLimitBytes = 512 * 1024 * 1024;
  static inline const std::string threadName = "Quenbrook open model";

  // Loads the model and runs the built-in request on the worker. Blocks the
  // calling thread meanwhile; call it off the main thread. Fails with the
  // runner's load error or the built-in run's error (the server is then shut
  // down and its thread ends), or with quen::CancelledError at the next step
  // after `cancel` is cancelled, having freed what it made.
  static std::shared_ptr<DunmarrowServer> open(const std::filesystem::path& folder, bool fixMistralRegex,
                                               const CancellationToken& cancel = {});

  ~DunmarrowServer();

  // Runs `request`; onEvent is called on the worker thread, in order.
  QFuture<Outcome> suggest(const SuggestRequest& request, std::function<void(const SuggestEvent&)> onEvent);
  void cancel(qint64 id);
  // Fills the prompt cache for a request made of these texts; "page read in
  // N ms", "page already read" or "failed: ...".
  QFuture<QString> readAhead(const QString& instructions, const QString& shared, const QString& prompt);
  // Reads the prompt prefix of each of `instructions` into the prompt cache,
  // in order, yielding to requests; "instructions read in N ms",
  // "instructions already read" or "failed: ...".
  QFuture<QString> keepWarm(const QStringList& instructions);
  // Drops the runner once the jobs queued before have run; afterwards every
  // request fails with turnedOffMessage.
  QFuture<void> shutDown();

  // MLX's active and buffer-cache bytes.
  static std::pair<int64_t, int64_t> memoryUse();
  // MLX streams given back by servers and not lent out again.
  static size_t spareStreams();
  double loadSeconds() const { return loadSeconds_; }
  // Prompt tokens the model has read since open (the built-in run's too).
  int64_t tokensRead() const { return tokensRead_->load(); }

  // The built-in request of open.
  static const SuggestRequest& warmUpRequest();

 private:
  DunmarrowServer(std::unique_ptr<Runner> runner);

  // Queues body on the worker; failure turns an exception (including the
  // turnedOffMessage error of a stopped worker) into the result.
  template <class T>
  QFuture<T> run(std::function<T()> body, std::function<T(std::exception_ptr)> failure);
  void warmUp();
  // Runs one pass of a warm-up on the worker; queues the next pass behind
  // the waiting requests when one interrupted it.
  struct Warming;
  void warm(const std::shared_ptr<Warming>& warming);
  // Between the prefill chunks of `body`, asks `interrupt`.
  template <class T>
  T interruptible(std::function<bool()> interrupt, const std::function<T()>& body);
  bool isCancelled(qint64 id);
  // A request or read-ahead counts as waiting from queued() until start().
  std::shared_ptr<std::atomic<bool>> queued();
  void start(std::atomic<bool>& started);
  void forget(qint64 id);

  double loadSeconds_ = 0;
  std::unique_ptr<Runner> runner_;  // read and cleared only by jobs
  // The worker's MLX stream, lent by a pool the servers share and given back
  // once: by the shut-down job, else when the server is released (after the
  // worker, declared below it, has ended).
  class BorrowedStream {
   public:
    BorrowedStream();
    ~BorrowedStream() { giveBack(); }
    BorrowedStream(const BorrowedStream&) = delete;
    BorrowedStream& operator=(const BorrowedStream&) = delete;
    mlx::core::Stream stream() const { return *stream_; }
    void giveBack();

   private:
    std::optional<mlx::core::Stream> stream_;
  };
  BorrowedStream stream_;
  Worker worker_;
  std::mutex lock_;  // guards latest_ and cancelledIDs_
  qint64 latest_ = 0;
  std::set<qint64> cancelledIDs_;
  std::atomic<int> waiting_{0};  // requests and read-aheads queued and not started
  std::atomic<bool> stopping_{false};  // shutDown was called
  std::shared_ptr<const std::atomic<int64_t>> tokensRead_;
};

}  // namespace quen::engine
