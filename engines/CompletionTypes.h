#pragma once
// The values the completion dispatch exchanges with the store: which
// on-device engine serves, the result of one completion, the once-only
// latches one request's callbacks share, and the slot holding the engine
// task started last.

#include "core/CancellationToken.h"
#include "prompt/CompleteMode.h"
#include "records/RequestLog.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quen {

// Which on-device engine answers when the local model does not. Plain value.
struct ModelKind {
  enum class Case { fallback, appleIntelligence };

  static ModelKind fallback(QString reason) { return {Case::fallback, std::move(reason)}; }
  static ModelKind appleIntelligence() { return {Case::appleIntelligence, {}}; }

  Case kind = Case::fallback;
  QString reason;  // fallback only: the availability notice

  bool operator==(const ModelKind&) const = default;
};

// What one completion gives back. Plain value.
struct CompletionResult {
  QStringList suggestions;  // cleaned, at most three
  QStringList contextUsed;  // connected-fact ids the model said it used; empty for the fallback
  std::optional<QUuid> logID;  // the entry of the attempt that produced it; none while the log is paused

  bool operator==(const CompletionResult&) const = default;
};

// A once-only flag shared by the closures of one request; never reset.
// Atomic so that a flag set by a task before it finishes is seen by whoever
// reads the task's value.
class ShownOnce {
 public:
  bool done() const { return done_.load(); }
  void set() { done_.store(true); }
  // Sets the flag; true only for the caller that found it clear.
  bool claim() { return !done_.exchange(true); }

 private:
  std::atomic<bool> done_{false};
};

// Guards a result against being delivered twice. Any thread.
struct ResumeOnce {
  std::mutex lock;
  bool done = false;
};

// An engine request running as a task of its own: its value is the exchange
// the request log shows, it never fails, and cancelling it is the only way to
// stop the request (the engine then reports "Cancelled"). Any thread may
// cancel it. Main thread otherwise.
class EngineTask {
 public:
  using Value = std::optional<ModelExchange>;

  // `value` ends on any thread; `token` is the one the request watches.
  EngineTask(QFuture<Value> value, CancellationToken token);

  // Calls `fn` on the main thread with the value once the task has ended
  // (later, when it already has). Any number of callers.
  void whenDone(std::function<void(const Value&)> fn);
  void cancel() { token_.cancel(); }
  bool isCancelled() const { return token_.isCancelled(); }
  const CancellationToken& token() const { return token_; }

 private:
  struct State {
    bool done = false;
    Value value;
    std::vector<std::function<void(const Value&)>> waiting;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  QFuture<Value> value_;  // its one continuation is the task's own
  CancellationToken token_;
};

using EngineTaskPtr = std::shared_ptr<EngineTask>;

// The engine task the dispatch started last; empty when it ended. The store
// cancels it when typing makes the running request stale. Main thread only.
EngineTaskPtr& currentEngineTask();

}  // namespace quen
