// The controller against real applications in a private X session, driven
// as a person drives it: keys typed through XTest on a connection of their
// own reach the real key watch, and Tab is held down for 100 ms. The engine
// is scripted, so the texts are exact.

#include "suggest/SystemAutocomplete.h"

#include "platform/linux/testing/DesktopTest.h"
#include "platform/linux/testing/PersonKeys.h"
#include "records/RequestLog.h"
#include "suggest/AppStore.h"
#include "suggest/testing/FakeDisplay.h"
#include "suggest/testing/ScriptedEngine.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace quen {
namespace {

using namespace std::chrono_literals;
using Kind = SystemAutocomplete::State::Kind;

using App = TestApp;

class ControllerDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (ax) ax->setTimeout(2s);
    ASSERT_TRUE(person.isConnected());
    ASSERT_TRUE(home.isValid());
    qputenv("QUENBROOK_HOME", home.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/config");
    requestLog.setDiskSwitch([] { return false; });
    engine.autoAnswer = QStringList{" help with the move", " lovely flowers"};
    AppStore::Services s;
    s.requestLog = &requestLog;
    s.engine = &engine;
    s.localEngine = &local;
    store = std::make_unique<AppStore>(s, LocalStore::open(home.path() + "/QuenbrookLocal.store"));
    SystemAutocomplete::Services c;
    c.accessibility = ax;
    c.workspace = workspace;
    c.keys = keys;
    c.display = &display;
    c.engine = &engine;
    c.localEngine = &local;
    c.requestLog = &requestLog;
    c.keyWatchRuns = [] { return keys->isConnected(); };
    services = c;
  }

  // Starts the application with its field steadily focused, then starts
  // the controller.
  qint32 launch(const App& app) {
    const qint32 pid = launchSteady(app);
    if (pid <= 0) return 0;
    controller = std::make_unique<SystemAutocomplete>(services);
    controller->start(*store);
    return pid;
  }
  void TearDown() override {
    controller.reset();
    DesktopTest::TearDown();
    qunsetenv("QUENBROOK_HOME");
  }

  QString fieldText(qint32 pid) {
    const Element e = focused(pid);
    return e ? e->text().value_or(QStringLiteral("<no text>")) : QStringLiteral("<no field>");
  }
  bool ghostShown() { return controller->state().is(Kind::ghost) && (display.inlineShown || display.cardShown); }
  // Text and state once late insertions or late passes would have shown.
  QString settledText(qint32 pid, std::chrono::milliseconds wait = 1s) {
    DesktopSession::waitFor([] { return false; }, wait);
    return fieldText(pid);
  }

  // Types `text` as a person would and waits for the ghost; the last key
  // again when a new window's late activation cancelled the pass, as a
  // person who just switched to it would see.
  bool typeAndWaitForGhost(qint32 pid, const QString& text) {
    if (!person.type(text)) return false;
    if (!waitForText(pid, text)) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (DesktopSession::waitFor([&] { return ghostShown(); }, 3s)) return true;
      std::cerr << "no ghost yet: " << requestLog.lastCheck().toStdString() << "\n";
      person.tap({Qt::Key_Backspace, {}}, 20ms);
      person.type(text.right(1));
      waitForText(pid, text);
    }
    return false;
  }

  QTemporaryDir home;
  PersonKeys person;
  RequestLog requestLog;
  testing::ScriptedEngine engine;
  testing::FakeLocalEngine local;
  testing::FakeDisplay display;
  std::unique_ptr<AppStore> store;
  SystemAutocomplete::Services services;
  std::unique_ptr<SystemAutocomplete> controller;
};

class EveryApplication : public ControllerDesktopTest, public ::testing::WithParamInterface<App> {};

// The whole key road in each application: the ghost shows, Alt+Down and
// Alt+Up cycle without the keys reaching the field, Escape dismisses for
// good, keys typed while a ghost shows reach the field unchanged, and a
// held Tab types the shown ghost in exactly once.
TEST_P(EveryApplication, aPersonsKeysShowCycleDismissTypeThroughAndAccept) {
  const App& app = GetParam();
  const qint32 pid = launch(app);
  ASSERT_GT(pid, 0);
  const QString typed = QStringLiteral("Thanks for the");

  // Shown.
  ASSERT_TRUE(typeAndWaitForGhost(pid, typed)) << requestLog.lastCheck().toStdString();
  EXPECT_EQ(controller->state().shown(), " help with the move");
  EXPECT_EQ(fieldText(pid), typed);
  const std::optional<TextRange> caret = focused(pid)->selectedRange();

  // Alt+Down and back: the chord cycles, the Alt press alone keeps the ghost.
  ASSERT_TRUE(person.tap({Qt::Key_Down, Qt::AltModifier}));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return controller->state().shown() == " lovely flowers"; }, 2s))
      << "shown: " << controller->state().shown().toStdString() << ", " << requestLog.lastCheck().toStdString();
  ASSERT_TRUE(person.tap({Qt::Key_Up, Qt::AltModifier}));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return controller->state().shown() == " help with the move"; }, 2s));
  EXPECT_EQ(fieldText(pid), typed);
  EXPECT_EQ(focused(pid)->selectedRange(), caret);

  // Escape: the field stays as typed and the ghost does not come back.
  ASSERT_TRUE(person.tap({Qt::Key_Escape, {}}, 60ms));
  EXPECT_TRUE(DesktopSession::waitFor([&] { return controller->state().is(Kind::idle); }, 2s));
  EXPECT_EQ(settledText(pid, 1500ms), typed);
  EXPECT_FALSE(controller->state().is(Kind::ghost)) << requestLog.lastCheck().toStdString();
  EXPECT_FALSE(display.inlineShown || display.cardShown);

  // A key typed while a ghost shows reaches the field as typed.
  ASSERT_TRUE(person.type(QStringLiteral(" ")));
  const QString spaced = typed + u' ';
  ASSERT_TRUE(waitForText(pid, spaced)) << fieldText(pid).toStdString();
  ASSERT_TRUE(DesktopSession::waitFor([&] { return ghostShown(); }, 5s)) << requestLog.lastCheck().toStdString();
  const QString shown = controller->state().shown();
  EXPECT_EQ(shown, "help with the move");

  // Tab, held as a person holds it: the ghost goes in exactly once.
  ASSERT_TRUE(person.tap({Qt::Key_Tab, {}}, 100ms));
  const QString want = spaced + shown;
  EXPECT_TRUE(waitForText(pid, want)) << "want \"" << want.toStdString() << "\", have \""
                                      << fieldText(pid).toStdString() << "\"; " << requestLog.lastCheck().toStdString();
  EXPECT_EQ(settledText(pid), want);
  EXPECT_EQ(store->accepted().value(0), shown);
  EXPECT_FALSE(controller->inserting());
}

const App kApps[] = {
    {"zenity", [] { return QStringList{"zenity", "--entry", "--title=Quen Entry", "--text=Type here:"}; }, role::text,
     {}, 15s},
    {"gtk4", [] { return QStringList{QUEN_TEST_GTK4_APP, "--focus=entry"}; }, role::text, {}, 15s},
    {"mousepad", [] { return QStringList{"mousepad", "--disable-server"}; }, role::text, {}, 20s},
    {"qt", [] { return QStringList{QUEN_TEST_FIELDS_APP, "--focus=line"}; }, role::text, {}, 15s},
    {"featherpad", [] { return QStringList{"featherpad", "--standalone"}; }, role::text, {{"QT_ACCESSIBILITY", "1"}},
     30s},
    {"firefox", [] { return DesktopTest::firefoxCommand(DesktopTest::testPageUrl()); }, role::entry, {}, 60s},
    {"chromium", [] { return DesktopTest::chromiumCommand(DesktopTest::testPageUrl()); }, role::entry, {}, 60s},
    {"writer", [] { return DesktopTest::libreOfficeWriterCommand(); }, role::paragraph,
     {{"SAL_USE_VCLPLUGIN", "gtk3"}}, 90s},
};

INSTANTIATE_TEST_SUITE_P(Apps, EveryApplication, ::testing::ValuesIn(kApps),
                         [](const ::testing::TestParamInfo<App>& info) { return std::string(info.param.name); });

TEST_F(ControllerDesktopTest, APasswordFieldGetsNothing) {
  const qint32 pid = launch({"qt-password", [] { return QStringList{QUEN_TEST_FIELDS_APP, "--focus=password"}; },
                             role::passwordText, {}, 15s});
  ASSERT_GT(pid, 0);
  const size_t calls = engine.calls.size();
  ASSERT_TRUE(person.type("hunter22"));
  DesktopSession::waitFor([] { return false; }, 800ms);
  EXPECT_EQ(engine.calls.size(), calls);
  EXPECT_EQ(controller->state().kind, Kind::idle);
  EXPECT_FALSE(requestLog.lastCheck().contains("hunter"));
}

// Tab on the reply hint in an empty field writes reply drafts, with the
// settings a new user has.
TEST_F(ControllerDesktopTest, TabInAnEmptyReplyFieldShowsDrafts) {
  engine.autoAnswer = QStringList{"Sounds good, see you then.", "Sorry, I can't make it."};
  const qint32 pid = launch({"qt-multi", [] { return QStringList{QUEN_TEST_FIELDS_APP, "--focus=multi"}; },
                             role::text, {}, 15s});
  ASSERT_GT(pid, 0);
  // A click in the field (as a person starts a reply) asks for a pass.
  controller->schedule(0ms);
  ASSERT_TRUE(DesktopSession::waitFor([&] { return controller->state().is(Kind::hint); }, 5s))
      << requestLog.lastCheck().toStdString();
  ASSERT_TRUE(person.tap({Qt::Key_Tab, {}}, 100ms));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return controller->state().is(Kind::draft); }, 5s))
      << requestLog.lastCheck().toStdString();
  EXPECT_EQ(controller->state().shown(), "Sounds good, see you then.");
  EXPECT_EQ(fieldText(pid), "");  // the Tab did not reach the field
  ASSERT_TRUE(person.tap({Qt::Key_Tab, {}}, 100ms));
  EXPECT_TRUE(waitForText(pid, "Sounds good, see you then.")) << fieldText(pid).toStdString();
}

// Words streamed onto the screen stay when the request's deadline passes,
// and a Tab then types them in: it never reaches the application.
TEST_F(ControllerDesktopTest, AGhostOnScreenAtTheDeadlineIsTakenByTab) {
  engine.autoAnswer.reset();
  const qint32 pid = launch({"zenity", [] { return QStringList{"zenity", "--entry", "--title=Quen Entry"}; },
                             role::text, {}, 15s});
  ASSERT_GT(pid, 0);
  const QString typed = QStringLiteral("Thanks for the");
  ASSERT_TRUE(person.type(typed));
  ASSERT_TRUE(waitForText(pid, typed));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return !engine.calls.empty() && !engine.call().finished; }, 5s));
  engine.call().request.onGrow(" help with");
  ASSERT_TRUE(ghostShown());
  const std::optional<QUuid> id = requestLog.begin(CompleteMode::complete, "Quen Entry", LogEntry::Engine::local);
  requestLog.timeOut(id);
  engine.answer({}, {}, -1, id);
  EXPECT_TRUE(ghostShown()) << requestLog.lastCheck().toStdString();
  ASSERT_TRUE(person.tap({Qt::Key_Tab, {}}, 100ms));
  EXPECT_TRUE(waitForText(pid, typed + " help with")) << fieldText(pid).toStdString();
  EXPECT_EQ(settledText(pid), typed + " help with");
}

}  // namespace
}  // namespace quen
