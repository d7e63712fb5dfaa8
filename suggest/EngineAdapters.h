#pragma once
// The store's and the controller's engine seams on the real engines: the
// completion dispatch with its engine-task slot, and the local model engine
// with its catalogue. Main thread only.

#include "engines/CompletionDispatch.h"
#include "suggest/StoreSeams.h"

#include <QObject>

namespace quen {

class FoundationBridge;
class LocalModelEngine;

class DispatchEngine : public SuggestionEngine {
 public:
  // Absent services are the process's own.
  explicit DispatchEngine(CompletionServices services = {});

  void requestCompletion(EngineRequest request, std::function<void(EngineAnswer)> done) override;
  bool taskRunning() const override;
  void cancelTask() override;
  std::optional<QString> availabilityNotice() const override;

 private:
  CompletionServices services_;
  QObject context_;  // the answers' continuations run on it
};

class LocalEngineAdapter : public LocalEngineControl {
 public:
  // Null: the shared local model engine.
  explicit LocalEngineAdapter(LocalModelEngine* engine = nullptr);

  bool enabled() const override;
  void setEnabled(bool enabled) override;
  bool ready() const override;
  void start() override;
  void stop() override;
  void select(const QString& modelID) override;
  void warmUp(const QString& instructions, const QString& sharedPrefix, const QString& prompt) override;
  QStringList catalogueIDs() const override;
  QString defaultModelID() const override;

 private:
  LocalModelEngine& engine_;
};

// The adapters on the process's own dispatch and local model engine.
DispatchEngine& sharedDispatch();
LocalEngineAdapter& sharedLocalEngine();

}  // namespace quen
