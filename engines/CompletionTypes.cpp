#include "engines/CompletionTypes.h"

#include "core/MainThread.h"

#include <QCoreApplication>

namespace quen {

EngineTask::EngineTask(QFuture<Value> value, CancellationToken token)
    : value_(std::move(value)), token_(std::move(token)) {
  // A future keeps a single continuation, so the task fans its end out.
  value_.then(QCoreApplication::instance(), [state = state_](const Value& v) {
    state->done = true;
    state->value = v;
    const auto waiting = std::move(state->waiting);
    state->waiting.clear();
    for (const auto& fn : waiting) fn(v);
  });
}

void EngineTask::whenDone(std::function<void(const Value&)> fn) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!state_->done) {
    state_->waiting.push_back(std::move(fn));
    return;
  }
  runOnMainThread([fn = std::move(fn), value = state_->value] { fn(value); });
}

EngineTaskPtr& currentEngineTask() {
  static EngineTaskPtr task;
  return task;
}

}  // namespace quen
