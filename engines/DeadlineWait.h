#pragma once
// Waiting for an engine task no longer than the request's deadline, and
// handing finished suggestions to the caller before the whole answer ends.

#include "core/Clock.h"
#include "engines/CompletionTypes.h"
#include "records/RequestLog.h"

#include <QDateTime>
#include <QFuture>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quen {

using OnFirst = std::function<void(const QStringList&)>;
using OnGrow = std::function<void(const QString&)>;
// The request's reply cleaning (PromptBuilder::cleanSuggestions with its own
// texts). Safe on any thread.
using Cleaner = std::function<QStringList(const QStringList&)>;

// Seconds on `clock`'s monotonic reading since `start`.
double secondsSince(Clock& clock, std::chrono::milliseconds start);

// The task's exchange when it ends first, nothing when `deadline` on `clock`
// comes first (at once when it has passed). Never cancels the task. The
// future finishes on the main thread. Main thread only.
QFuture<std::optional<ModelExchange>> valueUntil(const EngineTaskPtr& task, const QDateTime& deadline, Clock& clock);

// When `task` ends, empties currentEngineTask() if it still holds this task.
// Main thread only.
void clearWhenDone(const EngineTaskPtr& task);

// Records the first-shown time of a log entry, once per latch. Main thread.
void markShown(ShownOnce& mark, RequestLog& log, const std::optional<QUuid>& logID, double seconds);

// The local engine's handlers for partial lists and growing text, called on
// the main thread: each cleans, skips what cleans to nothing, marks the
// first-shown time from `start` and calls the caller's callback. A first list
// sets `delivered`, after which growing text is no longer passed on.
struct LocalAdapters {
  OnFirst deliverFirst;
  OnGrow deliverGrowth;
};
LocalAdapters localAdapters(OnFirst onFirst, OnGrow onGrow, std::shared_ptr<ShownOnce> delivered, Cleaner clean,
                            std::shared_ptr<ShownOnce> mark, RequestLog& log, std::optional<QUuid> logID,
                            Clock& clock, std::chrono::milliseconds start);

// The on-device request's handlers, called from the streaming thread: each
// cleans there and hops to the main thread to mark the first-shown time and
// call the caller's callback. Absent where the caller gave no callback.
struct OnDeviceAdapters {
  OnFirst deliverFirst;
  OnGrow deliverGrowth;
};
OnDeviceAdapters onDeviceAdapters(OnFirst onFirst, OnGrow onGrow, Cleaner clean, std::shared_ptr<ShownOnce> mark,
                                  RequestLog& log, std::optional<QUuid> logID, Clock& clock,
                                  std::chrono::milliseconds start);

}  // namespace quen
