#include "platform/sim/SimOnDeviceModel.h"

namespace quen {

class SimOnDeviceModel::Session : public OnDeviceSession {
 public:
  Session(SimOnDeviceModel& model, size_t index) : model_(model), index_(index) {}

  void prewarm(const std::optional<QString>& promptPrefix) override {
    model_.record(index_, [&](SessionRecord& r) { r.prewarms.push_back(promptPrefix); });
  }

  void streamResponse(const QString& prompt, const GenerationSchema& schema, bool includeSchemaInPrompt,
                      const GenerationOptions& options, const CancellationToken& cancel,
                      const std::function<void(const GeneratedContent&)>& onSnapshot) override {
    model_.record(index_, [&](SessionRecord& r) {
      r.prompts.append(prompt);
      r.schemas.append(schema.name);
      r.options.push_back(options);
      r.includeSchema = includeSchemaInPrompt;
    });
    model_.play(model_.nextScript(), cancel, onSnapshot);
  }

 private:
  SimOnDeviceModel& model_;
  size_t index_;
};

bool SimOnDeviceModel::present() const {
  std::lock_guard lock(sync_->mutex);
  return present_;
}

OnDeviceModel::Availability SimOnDeviceModel::availability() const {
  std::lock_guard lock(sync_->mutex);
  return availability_;
}

std::shared_ptr<OnDeviceSession> SimOnDeviceModel::newSession(const QString& instructions) {
  std::lock_guard lock(sync_->mutex);
  sessions_.push_back(SessionRecord{instructions, {}, {}, {}, {}, false});
  return std::make_shared<Session>(*this, sessions_.size() - 1);
}

void SimOnDeviceModel::setPresent(bool present) {
  std::lock_guard lock(sync_->mutex);
  present_ = present;
}

void SimOnDeviceModel::setAvailability(Availability availability) {
  std::lock_guard lock(sync_->mutex);
  availability_ = availability;
}

void SimOnDeviceModel::queue(Script script) {
  std::lock_guard lock(sync_->mutex);
  scripts_.push_back(std::move(script));
}

void SimOnDeviceModel::resume() {
  std::lock_guard lock(sync_->mutex);
  resumes_++;
  sync_->wake.notify_all();
}

bool SimOnDeviceModel::paused() const {
  std::lock_guard lock(sync_->mutex);
  return pausedStreams_ > 0;
}

std::vector<SimOnDeviceModel::SessionRecord> SimOnDeviceModel::sessions() const {
  std::lock_guard lock(sync_->mutex);
  return sessions_;
}

SimOnDeviceModel::Script SimOnDeviceModel::nextScript() {
  std::lock_guard lock(sync_->mutex);
  if (scripts_.empty()) return {};
  Script script = std::move(scripts_.front());
  scripts_.pop_front();
  return script;
}

void SimOnDeviceModel::record(size_t session, const std::function<void(SessionRecord&)>& change) {
  std::lock_guard lock(sync_->mutex);
  change(sessions_[session]);
}

void SimOnDeviceModel::play(const Script& script, const CancellationToken& cancel,
                            const std::function<void(const GeneratedContent&)>& onSnapshot) {
  CancellationToken(cancel).onCancel([weak = std::weak_ptr<Sync>(sync_)] {
    if (auto sync = weak.lock()) {
      std::lock_guard lock(sync->mutex);
      sync->wake.notify_all();
    }
  });
  const auto stopped = [&] {
    if (!cancel.isCancelled()) return false;
    if (script.throwsOnCancel) throw CancelledError();
    return true;
  };
  for (const Step& step : script.steps) {
    if (stopped()) return;
    switch (step.kind) {
      case Step::Kind::snapshot:
        onSnapshot(GeneratedContent{step.value, std::nullopt});
        break;
      case Step::Kind::pause: {
        std::unique_lock lock(sync_->mutex);
        pausedStreams_++;
        sync_->wake.wait(lock, [&] { return resumes_ > 0 || cancel.isCancelled(); });
        pausedStreams_--;
        if (resumes_ > 0 && !cancel.isCancelled()) resumes_--;
        break;
      }
      case Step::Kind::fail:
        throw std::runtime_error(step.error.toStdString());
    }
  }
  stopped();
}

}  // namespace quen
