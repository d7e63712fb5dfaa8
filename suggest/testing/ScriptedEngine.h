#pragma once
// Stand-ins for the engines in the store's and controller's tests: an engine
// dispatch that answers only when the test says so, and a local engine that
// counts what it was told. Main thread.

#include "suggest/StoreSeams.h"

#include <memory>
#include <vector>

namespace quen::testing {

class ScriptedEngine : public SuggestionEngine {
 public:
  struct Call {
    EngineRequest request;
    std::function<void(EngineAnswer)> done;
    bool cancelled = false;
    bool finished = false;
  };

  void requestCompletion(EngineRequest request, std::function<void(EngineAnswer)> done) override;
  bool taskRunning() const override;
  void cancelTask() override;
  std::optional<QString> availabilityNotice() const override { return notice; }

  // Ends call `index` (the last one by default) with this answer.
  void answer(const QStringList& suggestions, const QStringList& contextUsed = {}, int index = -1,
              std::optional<QUuid> logID = std::nullopt);
  Call& call(int index = -1);

  std::vector<std::shared_ptr<Call>> calls;
  int cancels = 0;
  // When set, every call is answered with it from the event loop.
  std::optional<QStringList> autoAnswer;
  std::optional<QString> notice =
      QStringLiteral("This computer has no built-in language model. Built-in phrases fill in until a model is installed.");
};

class FakeLocalEngine : public LocalEngineControl {
 public:
  bool enabled() const override { return enabledFlag; }
  void setEnabled(bool enabled) override { enabledFlag = enabled; ++enabledSets; }
  bool ready() const override { return isReady; }
  void start() override { ++starts; }
  void stop() override { ++stops; }
  void select(const QString& id) override { selected << id; }
  void warmUp(const QString& instructions, const QString& sharedPrefix, const QString& prompt) override {
    warmUps.push_back({instructions, sharedPrefix, prompt});
  }
  QStringList catalogueIDs() const override { return catalogue; }
  QString defaultModelID() const override { return QStringLiteral("gemma-4-e2b-it"); }

  bool enabledFlag = false;
  bool isReady = false;
  int enabledSets = 0;
  int starts = 0;
  int stops = 0;
  QStringList selected;
  struct WarmUp {
    QString instructions, sharedPrefix, prompt;
  };
  std::vector<WarmUp> warmUps;
  QStringList catalogue{"gemma-4-e2b-it", "qwen3-1.7b", "smollm2-135m"};
};

}  // namespace quen::testing
