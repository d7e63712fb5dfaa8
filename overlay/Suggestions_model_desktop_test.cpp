// The whole road on a real local model in a private X session: keys typed
// into a GTK entry and a Qt line edit, a suggestion from SmolLM2-360M
// (8-bit) drawn at the caret by our own display, and Tab typing it in once.
// What the model says is not known beforehand, so the field must end as the
// typed text followed by exactly the ghost that was shown.

#include "core/Clock.h"
#include "core/testing/TestModels.h"
#include "engines/FoundationBridge.h"
#include "engines/LocalModelEngine.h"
#include "engines/testing/EngineFixture.h"
#include "engines/testing/SmolLM2Install.h"
#include "engine/models/testing/ReferenceModels.h"
#include "overlay/OverlayDisplay.h"
#include "overlay/testing/OverlayDesktopTest.h"
#include "platform/linux/testing/PersonKeys.h"
#include "platform/linux/testing/ScreenGrab.h"
#include "platform/sim/SimOnDeviceModel.h"
#include "records/RequestLog.h"
#include "settings/styles/testing/Pictures.h"
#include "suggest/AppStore.h"
#include "suggest/EngineAdapters.h"
#include "suggest/SystemAutocomplete.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace quen {
namespace {

using namespace std::chrono_literals;
using Kind = SystemAutocomplete::State::Kind;

// Generous: the portable kernels on a loaded machine still answer.
constexpr auto modelWait = 60s;

// Real time slowed tenfold for the store and the dispatch: their 5 s wait
// for an answer becomes 50 s, so that a loaded test machine still answers.
// What is tested is the road, not how fast this machine is.
class SlowClock : public Clock {
 public:
  static constexpr int factor = 10;
  QDateTime now() const override { return start_.addMSecs(elapsed().count()); }
  std::chrono::milliseconds monotonic() const override { return elapsed(); }
  void callAfter(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override {
    Clock::system().callAfter(delay * factor, context, std::move(fn));
  }

 private:
  std::chrono::milliseconds elapsed() const { return (Clock::system().monotonic() - begun_) / factor; }
  QDateTime start_ = QDateTime::currentDateTime();
  std::chrono::milliseconds begun_ = Clock::system().monotonic();
};

// The store picks models of the catalogue by id; the test model is not
// one of them, so every choice means it.
class TestModelControl : public LocalEngineAdapter {
 public:
  TestModelControl(LocalModelEngine& engine, LocalModel model) : LocalEngineAdapter(&engine), engine_(engine), model_(std::move(model)) {}
  void select(const QString&) override { engine_.select(model_); }
  QString defaultModelID() const override { return model_.id; }

 private:
  LocalModelEngine& engine_;
  LocalModel model_;
};

// The smallest SmolLM2 answers with an echo of the field too often for a
// ghost to show; the next size up writes continuations.
LocalModel smolLM2At360M() {
  LocalModel m = testing::smolLM2Model();
  m.id = "smollm2-360m-it";
  m.name = "SmolLM2 360M";
  m.repo = m.weights = "HuggingFaceTB/SmolLM2-360M-Instruct";
  m.downloadGB = 0.4;
  m.memoryGB = 0.5;
  return m;
}

class SuggestionsOnALocalModel : public OverlayDesktopTest {
 protected:
  void SetUp() override {
    OverlayDesktopTest::SetUp();
    QUEN_REQUIRE_MODEL(published, "HuggingFaceTB/SmolLM2-360M-Instruct");
    // 8-bit, as the catalogue's models are.
    const testing::FetchedModel fetched = models::testing::quantizedModel(published, "SmolLM2-360M-Instruct-8bit");
    ASSERT_FALSE(fetched.folder.isEmpty()) << fetched.error.toStdString();
    ASSERT_TRUE(home.isValid());
    qputenv("QUENBROOK_HOME", home.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/config");
    QSettings("Quenbrook", "Quenbrook").setValue("typingEngine", "gemma");
    testing::placeModel(fetched.folder, model);
    requestLog.setDiskSwitch([] { return false; });
    sim.setPresent(false);

    engine = std::make_unique<LocalModelEngine>(dunmarrowOpener(), requestLog);
    control = std::make_unique<TestModelControl>(*engine, model);
    dispatch = std::make_unique<DispatchEngine>(CompletionServices{engine.get(), &bridge, &requestLog, &clock});
    AppStore::Services s;
    s.requestLog = &requestLog;
    s.engine = dispatch.get();
    s.localEngine = control.get();
    s.clock = &clock;
    store = std::make_unique<AppStore>(s, LocalStore::open(home.path() + "/QuenbrookLocal.store"));
    ASSERT_TRUE(DesktopSession::waitFor([&] { return engine->status() == LocalModelEngine::Status::ready(); },
                                        modelWait))
        << engine->status().text.toStdString();
  }
  void TearDown() override {
    controller.reset();
    store.reset();
    dispatch.reset();
    control.reset();
    engine.reset();
    OverlayDesktopTest::TearDown();
    qunsetenv("QUENBROOK_HOME");
  }

  qint32 launch(const QStringList& argv) {
    const qint32 pid = launchFocused(argv, "text");
    DesktopSession::waitFor([] { return false; }, 500ms);
    SystemAutocomplete::Services c;
    c.accessibility = ax;
    c.workspace = workspace;
    c.keys = keys;
    c.display = &display;
    c.engine = dispatch.get();
    c.localEngine = control.get();
    c.requestLog = &requestLog;
    c.keyWatchRuns = [] { return keys->isConnected(); };
    controller = std::make_unique<SystemAutocomplete>(c);
    controller->start(*store);
    return pid;
  }

  // Types as a person would until the model's ghost shows; the last key
  // again when the model's reply is one the controller does not show.
  bool typeAndWaitForGhost(qint32 pid, const QString& text) {
    if (!person.type(text) || !waitForText(pid, text)) return false;
    const auto shownGhost = [&] {
      return controller->state().is(Kind::ghost) && !controller->state().shown().trimmed().isEmpty();
    };
    // The model samples its answers, and this small one often echoes the
    // field, which is never shown: ask again until one is.
    for (int attempt = 0; attempt < 12; ++attempt) {
      if (attempt > 0) {
        const size_t before = requestLog.entries().size();
        person.tap({Qt::Key_Backspace, {}}, 20ms);
        person.type(text.right(1));
        // The answer is complete once its request is no longer pending.
        DesktopSession::waitFor(
            [&] {
              const auto& entries = requestLog.entries();
              return entries.size() > before && entries[0].status != LogEntry::Status::pending;
            },
            modelWait);
      } else {
        DesktopSession::waitFor(
            [&] { return !requestLog.entries().empty() && requestLog.entries()[0].status != LogEntry::Status::pending; },
            modelWait);
      }
      if (DesktopSession::waitFor(shownGhost, 1s)) return true;
      if (!requestLog.entries().empty()) {
        const LogEntry& e = requestLog.entries()[0];
        std::cerr << "no ghost yet: \"" << e.rawResponse.left(160).toStdString() << "\" -> \""
                  << e.suggestions.join(" | ").toStdString() << "\" " << e.error.value_or("").toStdString() << "\n";
      }
    }
    return false;
  }

  void acceptsTheShownGhost(qint32 pid, const QString& picture) {
    const QString typed = "Thanks for the";
    ASSERT_TRUE(typeAndWaitForGhost(pid, typed)) << requestLog.lastCheck().toStdString();
    const QString shown = controller->state().shown();
    ASSERT_FALSE(shown.trimmed().isEmpty());
    ASSERT_FALSE(requestLog.entries().empty());
    EXPECT_EQ(requestLog.entries()[0].engine, LogEntry::Engine::local);
    EXPECT_EQ(requestLog.entries()[0].model, model.name);

    DesktopSession::waitFor([] { return false; }, 400ms);  // let it draw
    const QImage screen = grabScreen();
    ASSERT_FALSE(screen.isNull());
    EXPECT_FALSE(savePicture(screen, picture).isEmpty());

    // "Thanks for the" ends with a whole word: the ghost starts a new one.
    EXPECT_FALSE(shown.at(0).isLetterOrNumber()) << shown.toStdString();
    ASSERT_TRUE(person.tap({Qt::Key_Tab, {}}, 100ms));
    const QString want = typed + shown;
    ASSERT_TRUE(waitForText(pid, want)) << "want \"" << want.toStdString() << "\", have \""
                                        << focused(pid)->text().value_or("<none>").toStdString() << "\"";
    DesktopSession::waitFor([] { return false; }, 500ms);  // a late second insertion would show now
    EXPECT_EQ(focused(pid)->text().value_or(QString()), want);
    EXPECT_EQ(controller->state().kind, Kind::idle);
    EXPECT_EQ(store->accepted().value(0), shown.trimmed());
  }

  QTemporaryDir home;
  SlowClock clock;
  LocalModel model = smolLM2At360M();
  RequestLog requestLog;
  PersonKeys person;
  SimOnDeviceModel sim;
  FoundationBridge bridge{sim};
  OverlayDisplay display;
  std::unique_ptr<LocalModelEngine> engine;
  std::unique_ptr<TestModelControl> control;
  std::unique_ptr<DispatchEngine> dispatch;
  std::unique_ptr<AppStore> store;
  std::unique_ptr<SystemAutocomplete> controller;
};

TEST_F(SuggestionsOnALocalModel, TabTypesTheModelsGhostIntoAGtkEntry) {
  const qint32 pid = launch({"zenity", "--entry", "--title=Quen Entry", "--text=Type here:"});
  ASSERT_GT(pid, 0);
  acceptsTheShownGhost(pid, "desktop-model-ghost-gtk");
}

TEST_F(SuggestionsOnALocalModel, TabTypesTheModelsGhostIntoAQtLineEditAndEscapeDismissesTheNext) {
  const qint32 pid = launch({QUEN_TEST_FIELDS_APP, "--focus=line"});
  ASSERT_GT(pid, 0);
  acceptsTheShownGhost(pid, "desktop-model-ghost-qt");

  // The next ghost after typing on: Escape dismisses it and the field keeps
  // only what was typed.
  const QString before = focused(pid)->text().value_or(QString());
  ASSERT_TRUE(person.type(" and"));
  ASSERT_TRUE(waitForText(pid, before + " and"))
      << "want \"" << (before + " and").toStdString() << "\", have \""
      << focused(pid)->text().value_or("<none>").toStdString() << "\"";
  if (DesktopSession::waitFor([&] { return controller->state().is(Kind::ghost); }, modelWait)) {
    ASSERT_TRUE(person.tap({Qt::Key_Escape, {}}, 60ms));
    EXPECT_TRUE(DesktopSession::waitFor([&] { return controller->state().is(Kind::idle); }, 2s));
    DesktopSession::waitFor([] { return false; }, 1s);
    EXPECT_EQ(focused(pid)->text().value_or(QString()), before + " and");
    EXPECT_FALSE(controller->state().is(Kind::ghost));
  }
}

}  // namespace
}  // namespace quen
