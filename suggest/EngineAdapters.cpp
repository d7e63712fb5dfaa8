#include "suggest/EngineAdapters.h"

#include "engines/FoundationBridge.h"
#include "engines/LocalModel.h"
#include "engines/LocalModelEngine.h"

namespace quen {

DispatchEngine::DispatchEngine(CompletionServices services) : services_(services) {}

void DispatchEngine::requestCompletion(EngineRequest r, std::function<void(EngineAnswer)> done) {
  CompletionRequest c;
  c.mode = r.mode;
  c.prefix = std::move(r.prefix);
  c.after = std::move(r.after);
  c.aboutMe = std::move(r.aboutMe);
  c.voiceEnabled = r.voiceEnabled;
  c.voiceNote = std::move(r.voiceNote);
  c.host = std::move(r.host);
  c.accepted = std::move(r.accepted);
  c.deadline = r.deadline;
  c.context = std::move(r.context);
  c.onFirst = std::move(r.onFirst);
  c.onGrow = std::move(r.onGrow);
  quen::requestCompletion(std::move(c), services_).then(&context_, [done = std::move(done)](CompletionResult result) {
    done({result.suggestions, result.contextUsed, result.logID});
  });
}

bool DispatchEngine::taskRunning() const { return currentEngineTask() != nullptr; }

void DispatchEngine::cancelTask() {
  if (const EngineTaskPtr& task = currentEngineTask()) task->cancel();
}

std::optional<QString> DispatchEngine::availabilityNotice() const {
  return onDeviceNotice(services_.bridge != nullptr ? *services_.bridge : FoundationBridge::shared());
}

LocalEngineAdapter::LocalEngineAdapter(LocalModelEngine* engine)
    : engine_(engine != nullptr ? *engine : LocalModelEngine::shared()) {}

bool LocalEngineAdapter::enabled() const { return engine_.enabled(); }
void LocalEngineAdapter::setEnabled(bool enabled) { engine_.setEnabled(enabled); }
bool LocalEngineAdapter::ready() const { return engine_.status().kind == LocalModelEngine::Status::Kind::ready; }
void LocalEngineAdapter::start() { engine_.load(); }
void LocalEngineAdapter::stop() { engine_.stop(); }
void LocalEngineAdapter::select(const QString& modelID) { engine_.select(find(modelID)); }

void LocalEngineAdapter::warmUp(const QString& instructions, const QString& sharedPrefix, const QString& prompt) {
  engine_.readAhead(instructions, sharedPrefix, prompt);
}

QStringList LocalEngineAdapter::catalogueIDs() const {
  QStringList ids;
  for (const LocalModel& m : catalog()) ids << m.id;
  return ids;
}

QString LocalEngineAdapter::defaultModelID() const { return defaultModel().id; }

DispatchEngine& sharedDispatch() {
  static DispatchEngine engine;
  return engine;
}

LocalEngineAdapter& sharedLocalEngine() {
  static LocalEngineAdapter engine;
  return engine;
}

}  // namespace quen
