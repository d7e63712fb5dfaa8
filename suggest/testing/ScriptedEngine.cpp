#include "suggest/testing/ScriptedEngine.h"

#include "core/MainThread.h"

#include <stdexcept>

namespace quen::testing {

void ScriptedEngine::requestCompletion(EngineRequest request, std::function<void(EngineAnswer)> done) {
  auto c = std::make_shared<Call>();
  c->request = std::move(request);
  c->done = std::move(done);
  calls.push_back(c);
  if (autoAnswer)
    runOnMainThread([c, answer = *autoAnswer] {
      if (c->finished) return;
      c->finished = true;
      c->done({answer, {}, std::nullopt});
    });
}

bool ScriptedEngine::taskRunning() const { return !calls.empty() && !calls.back()->finished; }

void ScriptedEngine::cancelTask() {
  ++cancels;
  if (!calls.empty()) calls.back()->cancelled = true;
}

ScriptedEngine::Call& ScriptedEngine::call(int index) {
  if (calls.empty()) throw std::logic_error("no engine call");
  return *calls.at(index < 0 ? calls.size() - 1 : size_t(index));
}

void ScriptedEngine::answer(const QStringList& suggestions, const QStringList& contextUsed, int index,
                            std::optional<QUuid> logID) {
  Call& c = call(index);
  if (c.finished) throw std::logic_error("engine call already answered");
  c.finished = true;
  c.done({suggestions, contextUsed, logID});
}

}  // namespace quen::testing
