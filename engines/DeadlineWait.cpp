#include "engines/DeadlineWait.h"

#include "core/MainThread.h"

#include <QCoreApplication>
#include <QPromise>

namespace quen {

double secondsSince(Clock& clock, std::chrono::milliseconds start) {
  return double((clock.monotonic() - start).count()) / 1000.0;
}

QFuture<std::optional<ModelExchange>> valueUntil(const EngineTaskPtr& task, const QDateTime& deadline, Clock& clock) {
  QUEN_ASSERT_MAIN_THREAD();
  const qint64 remaining = clock.now().msecsTo(deadline);
  if (remaining <= 0) return QtFuture::makeReadyFuture(std::optional<ModelExchange>());

  struct State {
    ResumeOnce once;
    QPromise<std::optional<ModelExchange>> promise;
  };
  auto state = std::make_shared<State>();
  state->promise.start();
  const auto resume = [state](std::optional<ModelExchange> value) {
    {
      std::lock_guard guard(state->once.lock);
      if (state->once.done) return;
      state->once.done = true;
    }
    state->promise.addResult(std::move(value));
    state->promise.finish();
  };
  // Neither waiter stops the other: the timer runs out its time and the value
  // waiter stays until the task ends.
  task->whenDone([resume](const std::optional<ModelExchange>& value) { resume(value); });
  clock.callAfter(std::chrono::milliseconds(remaining), QCoreApplication::instance(), [resume] { resume(std::nullopt); });
  return state->promise.future();
}

void clearWhenDone(const EngineTaskPtr& task) {
  QUEN_ASSERT_MAIN_THREAD();
  // Weak, since the task itself keeps the callback.
  std::weak_ptr<EngineTask> weak = task;
  task->whenDone([weak](const std::optional<ModelExchange>&) {
    const EngineTaskPtr ended = weak.lock();
    if (ended && currentEngineTask() == ended) currentEngineTask().reset();
  });
}

void markShown(ShownOnce& mark, RequestLog& log, const std::optional<QUuid>& logID, double seconds) {
  if (!mark.claim()) return;
  log.markFirstShown(logID, seconds);
}

LocalAdapters localAdapters(OnFirst onFirst, OnGrow onGrow, std::shared_ptr<ShownOnce> delivered, Cleaner clean,
                            std::shared_ptr<ShownOnce> mark, RequestLog& log, std::optional<QUuid> logID,
                            Clock& clock, std::chrono::milliseconds start) {
  auto shown = [mark, &log, logID, &clock, start] { markShown(*mark, log, logID, secondsSince(clock, start)); };
  LocalAdapters adapters;
  adapters.deliverFirst = [onFirst, delivered, clean, shown](const QStringList& list) {
    if (!onFirst || delivered->done()) return;
    const QStringList cleaned = clean(list);
    if (cleaned.isEmpty()) return;
    delivered->set();
    shown();
    onFirst(cleaned);
  };
  adapters.deliverGrowth = [onGrow, delivered, clean, shown](const QString& text) {
    if (!onGrow || delivered->done()) return;
    const QStringList cleaned = clean({text});
    if (cleaned.isEmpty()) return;
    shown();
    onGrow(cleaned.first());
  };
  return adapters;
}

OnDeviceAdapters onDeviceAdapters(OnFirst onFirst, OnGrow onGrow, Cleaner clean, std::shared_ptr<ShownOnce> mark,
                                  RequestLog& log, std::optional<QUuid> logID, Clock& clock,
                                  std::chrono::milliseconds start) {
  OnDeviceAdapters adapters;
  if (onFirst)
    adapters.deliverFirst = [onFirst, clean, mark, &log, logID, &clock, start](const QStringList& list) {
      const QStringList cleaned = clean(list);
      if (cleaned.isEmpty()) return;
      const double seconds = secondsSince(clock, start);
      runOnMainThread([onFirst, cleaned, mark, &log, logID, seconds] {
        markShown(*mark, log, logID, seconds);
        onFirst(cleaned);
      });
    };
  if (onGrow)
    adapters.deliverGrowth = [onGrow, clean, mark, &log, logID, &clock, start](const QString& text) {
      const QStringList cleaned = clean({text});
      if (cleaned.isEmpty()) return;
      const double seconds = secondsSince(clock, start);
      runOnMainThread([onGrow, grown = cleaned.first(), mark, &log, logID, seconds] {
        markShown(*mark, log, logID, seconds);
        onGrow(grown);
      });
    };
  return adapters;
}

}  // namespace quen
