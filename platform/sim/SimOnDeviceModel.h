#pragma once
// An on-device model that plays scripted answers, for tests. Each
// streamResponse takes the next queued script; a script without snapshots
// answers an empty stream. A `pause` step holds the stream until `resume`
// or until its request is cancelled. Every session records what it was
// given. Any thread may call any member.

#include "platform/OnDeviceModel.h"

#include <QJsonObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace quen {

class SimOnDeviceModel : public OnDeviceModel {
 public:
  struct Step {
    enum class Kind { snapshot, pause, fail };
    Kind kind = Kind::snapshot;
    QJsonObject value;  // snapshot
    QString error;      // fail: the thrown error's text

    static Step snapshot(QJsonObject value) { return {Kind::snapshot, std::move(value), {}}; }
    static Step pause() { return {Kind::pause, {}, {}}; }
    static Step fail(QString error) { return {Kind::fail, {}, std::move(error)}; }
  };

  struct Script {
    std::vector<Step> steps;
    // On cancellation the stream throws CancelledError; when false it just ends.
    bool throwsOnCancel = true;
  };

  // What one session was given.
  struct SessionRecord {
    QString instructions;
    std::vector<std::optional<QString>> prewarms;  // each prewarm's prefix, in order
    QStringList prompts;
    QStringList schemas;  // the answer type of each stream
    std::vector<GenerationOptions> options;
    bool includeSchema = false;
  };

  bool present() const override;
  Availability availability() const override;
  std::shared_ptr<OnDeviceSession> newSession(const QString& instructions) override;

  void setPresent(bool present);
  void setAvailability(Availability availability);
  void queue(Script script);
  // Lets one paused stream go on.
  void resume();
  // Whether a stream is held at a pause step now.
  bool paused() const;
  std::vector<SessionRecord> sessions() const;

 private:
  class Session;
  Script nextScript();
  void record(size_t session, const std::function<void(SessionRecord&)>& change);
  void play(const Script& script, const CancellationToken& cancel,
            const std::function<void(const GeneratedContent&)>& onSnapshot);

  // Shared with the cancellation callbacks, which may outlive the model.
  struct Sync {
    std::mutex mutex;
    std::condition_variable wake;
  };
  std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
  bool present_ = true;
  Availability availability_ = Availability::available;
  std::deque<Script> scripts_;
  int resumes_ = 0;
  int pausedStreams_ = 0;
  std::vector<SessionRecord> sessions_;
};

}  // namespace quen
