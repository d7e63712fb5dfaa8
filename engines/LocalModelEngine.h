#pragma once
// The process's open-weight model: which catalogue entry is current, whether
// the store has switched the local engine on, the status the user sees, the
// loaded model server, the requests sent to it, and the downloads of
// catalogue entries (`downloads`, whose finished and removed models the
// engine answers). Loads that a newer load or a stop overtook are cancelled
// and undone when they come back.
//
// Main thread only. Setters given the current value do not notify. Log lines
// go to "com.quenbrook.local-model".

#include "core/CancellationToken.h"
#include "engines/LocalModel.h"
#include "engines/ModelInstall.h"
#include "engines/ModelServer.h"
#include "prompt/CompleteMode.h"
#include "prompt/PromptContext.h"
#include "records/RequestLog.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quen {

// Which engine serves suggestions; saved as "apple" or "gemma".
enum class TypingEngine { apple, local };
QString typingEngineRawValue(TypingEngine engine);
std::optional<TypingEngine> typingEngineFromRawValue(const QString& raw);

class LocalModelEngine : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(qint64 catalogVersion READ catalogVersion NOTIFY catalogVersionChanged)

 public:
  struct Status {
    enum class Kind { failed, modelMissing, stopped, starting, ready };
    Kind kind = Kind::stopped;
    QString text;  // failed only: shown to the user

    static Status failed(QString text) { return {Kind::failed, std::move(text)}; }
    static Status modelMissing() { return {Kind::modelMissing, {}}; }
    static Status stopped() { return {Kind::stopped, {}}; }
    static Status starting() { return {Kind::starting, {}}; }
    static Status ready() { return {Kind::ready, {}}; }
    bool operator==(const Status&) const = default;
  };

  // The result of one generate.
  struct Reply {
    QStringList suggestions;  // to show
    QStringList unguarded;    // every suggestion the model wrote
    QStringList contextUsed;
    QString reply;       // the raw model answer
    QString fieldKind;   // draft mode; empty when none
    QString replyingTo;  // draft mode; empty when none
    QString note;
    std::optional<QString> error;
    bool cancelled = false;

    bool operator==(const Reply&) const = default;
  };

  // Downloads go to the application folder's "models" through the model
  // downloader, with no network check.
  explicit LocalModelEngine(ModelServerOpener opener = dunmarrowOpener(), RequestLog& log = RequestLog::shared(),
                            QObject* parent = nullptr);
  // Downloads with these dependencies; their hooks are the engine's own.
  LocalModelEngine(ModelServerOpener opener, RequestLog& log, ModelInstalls::Dependencies downloads,
                   QObject* parent = nullptr);
  ~LocalModelEngine() override;

  // The process's engine, created on first use.
  static LocalModelEngine& shared();

  Status status() const { return status_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  const LocalModel& model() const { return model_; }
  // Grows whenever files under the models folder change.
  qint64 catalogVersion() const { return catalogVersion_; }
  std::shared_ptr<ModelServer> server() const { return server_; }
  qint64 generation() const { return generation_; }
  qint64 nextID() const { return nextID_; }

  // Makes `model` current; restarts the server when enabled.
  void select(const LocalModel& model);
  // Brings the current model up in a new server (nothing when one is loaded
  // or a load runs).
  void load();
  // Drops the server; a load in flight becomes stale.
  void stop();

  // One request on the loaded server. onPartial and onGrowing run on the main
  // thread in the order the server sent its events, all before the reply
  // arrives. Cancelling `cancel` cancels the request on the server. Never
  // fails: the reply carries the error.
  QFuture<Reply> generate(CompleteMode mode, const QString& prefix, const QString& instructions,
                          const QString& shared, const QString& prompt, const PromptContext& context,
                          std::function<void(const QStringList&)> onPartial,
                          std::function<void(const QString&)> onGrowing, CancellationToken cancel = {});
  // Warms the loaded model with a field's context; the request log's
  // lastCheck then says how it went.
  void readAhead(const QString& instructions, const QString& shared, const QString& prompt);
  // The instructions whose prompt prefix the loaded model keeps read ahead:
  // each mode's, as its last request gave them (without a voice note until
  // then). Read when a model is ready and whenever a request brings new
  // ones, behind the requests; the request log's lastCheck says how it went.
  QStringList warmInstructions() const;

  // --- Downloads ---
  // The installs in progress, their errors and their download tasks.
  ModelInstalls& downloads() { return *downloads_; }
  void install(const LocalModel& model);
  // Stops the model first when it is the current one.
  void remove(const LocalModel& model);
  // Resumes interrupted downloads and, before onboarding is done, fetches the
  // default model when nothing is installed.
  void startAtLaunch(bool onboardingDone);

  // Files under the models folder changed: views re-read the disk.
  void noteModelFilesChanged();
  // `stopped` when the current model is installed, else `modelMissing`.
  Status derivedStatus() const;
  void setDerivedStatus();
  // A download of `model` ended: when it is the current model and nothing is
  // loaded or loading, loads it (enabled) or re-derives the status.
  void downloadEnded(const LocalModel& model);

 signals:
  void statusChanged();
  void enabledChanged();
  void modelChanged();
  void catalogVersionChanged();
  void serverChanged();

 private:
  void setStatus(Status status);
  void setServer(std::shared_ptr<ModelServer> server);
  void keepWarm();

  ModelServerOpener opener_;
  RequestLog& log_;
  std::unique_ptr<ModelInstalls> downloads_;
  qint64 catalogVersion_ = 0;
  Status status_ = Status::stopped();
  bool enabled_ = false;
  LocalModel model_;
  std::shared_ptr<ModelServer> server_;
  qint64 generation_ = 0;
  qint64 nextID_ = 0;
  CancellationToken loading_;  // of the load in flight
  QString completeInstructions_;
  QString draftInstructions_;
};

}  // namespace quen
