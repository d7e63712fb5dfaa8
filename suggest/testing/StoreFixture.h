#pragma once
// A store on a private records file and private user defaults, with a
// driven clock, its own request log and scripted engines.

#include "core/Clock.h"
#include "records/RequestLog.h"
#include "records/testing/RecordsFixture.h"
#include "suggest/AppStore.h"
#include "suggest/testing/ScriptedEngine.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace quen::testing {

// A feedback backend that answers when the test says so.
class HeldSender : public FeedbackSender {
 public:
  void send(const QString& note, std::function<void(Outcome)> done) override {
    notes << note;
    pending = std::move(done);
  }
  void answer(Outcome outcome) { std::exchange(pending, {})(outcome); }
  bool isSetUp() const override { return setUp; }
  bool setUp = true;
  QStringList notes;
  std::function<void(Outcome)> pending;
};

class StoreTest : public RecordsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new store on the same records file (as after a restart).
  std::unique_ptr<AppStore> makeStore(const StoreConnectors& connectors = {}, FeedbackSender* feedback = nullptr);
  QString storePath() const { return path("QuenbrookLocal.store"); }

  // Log lines of one category ("engine", "feedback", ...) since SetUp.
  QStringList logLines(const QString& category) const;

  ManualClock clock;
  std::unique_ptr<RequestLog> requestLog;
  ScriptedEngine engine;
  FakeLocalEngine local;
};

}  // namespace quen::testing
