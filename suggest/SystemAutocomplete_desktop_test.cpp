// The controller against real applications in a private X session: a GTK
// entry (zenity) and a Qt line edit, read through AT-SPI, with real key
// grabs and insertion. The engine is scripted, so the texts are exact. The
// X session only has XTest input, which the controller treats as its own;
// the user's keys are handed to the key handler directly.

#include "suggest/SystemAutocomplete.h"

#include "platform/linux/testing/DesktopTest.h"
#include "records/RequestLog.h"
#include "suggest/AppStore.h"
#include "suggest/testing/FakeDisplay.h"
#include "suggest/testing/ScriptedEngine.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;
using Kind = SystemAutocomplete::State::Kind;

KeyEvent userKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
  return KeyEvent{true, key, mods, std::move(text), false};
}

class ControllerDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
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

  // Starts the application with its field focused, lets its window's
  // activation pass, then starts the controller.
  qint32 launch(const QStringList& argv, const QString& role) {
    const qint32 pid = launchFocused(argv, role);
    DesktopSession::waitFor([] { return false; }, 500ms);
    controller = std::make_unique<SystemAutocomplete>(services);
    controller->start(*store);
    return pid;
  }
  void TearDown() override {
    controller.reset();
    DesktopTest::TearDown();
    qunsetenv("QUENBROOK_HOME");
  }

  // Types `text` as the user would and waits for the ghost.
  bool typeAndWaitForGhost(qint32 pid, const QString& text) {
    if (!keys->typeText(text) || !waitForText(pid, text)) return false;
    // The user's last key; again if the new window's late activation
    // cancelled the pass, as it would for someone who just switched to it.
    for (int attempt = 0; attempt < 3; ++attempt) {
      controller->handleKey(userKey(Qt::Key_E, {}, "e"));
      if (DesktopSession::waitFor([&] { return controller->state().is(Kind::ghost); }, 3s)) return true;
    }
    return false;
  }

  // The field's text after a moment, once late insertions would have shown.
  QString settledText(qint32 pid) {
    DesktopSession::waitFor([] { return false; }, 500ms);
    return focused(pid)->text().value_or(QString());
  }

  void acceptsOnceAtTheCaret(qint32 pid) {
    ASSERT_TRUE(typeAndWaitForGhost(pid, "Thanks for the")) << requestLog.lastCheck().toStdString();
    ASSERT_EQ(controller->state().shown(), " help with the move");
    const Element field = focused(pid);
    // Qt gives no bounds for the caret at the end: the last character's right edge.
    std::optional<double> caretX;
    if (const auto c = field->rangeBounds(14, 0)) caretX = c->x();
    else if (const auto last = field->rangeBounds(13, 1)) caretX = last->right();
    ASSERT_TRUE(caretX);
    ASSERT_TRUE(display.cardCaret);
    EXPECT_NEAR(display.cardCaret->x(), *caretX, 2.0);
    EXPECT_TRUE(field->extents()->adjusted(-2, -2, 2, 2).contains(display.cardCaret->center()));

    EXPECT_FALSE(controller->handleKey(userKey(Qt::Key_Tab)));
    ASSERT_TRUE(waitForText(pid, "Thanks for the help with the move"))
        << focused(pid)->text().value_or("<none>").toStdString();
    EXPECT_EQ(settledText(pid), "Thanks for the help with the move");
    EXPECT_EQ(controller->state().kind, Kind::idle);
    EXPECT_EQ(store->accepted().value(0), "help with the move");
  }

  QTemporaryDir home;
  RequestLog requestLog;
  testing::ScriptedEngine engine;
  testing::FakeLocalEngine local;
  testing::FakeDisplay display;
  std::unique_ptr<AppStore> store;
  SystemAutocomplete::Services services;
  std::unique_ptr<SystemAutocomplete> controller;
};

TEST_F(ControllerDesktopTest, TabTypesTheGhostOnceIntoAGtkEntry) {
  const qint32 pid = launch({"zenity", "--entry", "--title=Quen Entry", "--text=Type here:"}, role::text);
  ASSERT_GT(pid, 0);
  acceptsOnceAtTheCaret(pid);
}

TEST_F(ControllerDesktopTest, TabTypesTheGhostOnceIntoAQtLineEdit) {
  const qint32 pid = launch({QUEN_TEST_FIELDS_APP, "--focus=line"}, role::text);
  ASSERT_GT(pid, 0);
  acceptsOnceAtTheCaret(pid);
}

TEST_F(ControllerDesktopTest, WhileAGhostShowsTabBelongsToUsAndEscapeGivesItBack) {
  const qint32 pid = launch({"zenity", "--entry", "--title=Quen Entry", "--text=Type here:"}, role::text);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(typeAndWaitForGhost(pid, "Thanks for the"));
  const Element field = focused(pid);

  // A Tab pressed while the ghost shows goes to the grab, not to the entry.
  ASSERT_TRUE(keys->pressKey({Qt::Key_Tab, {}}));
  DesktopSession::waitFor([] { return false; }, 300ms);
  EXPECT_TRUE(sameElement(focused(pid), field));
  EXPECT_EQ(field->text(), "Thanks for the");

  EXPECT_FALSE(controller->handleKey(userKey(Qt::Key_Down, Qt::AltModifier)));
  EXPECT_EQ(controller->state().shown(), " lovely flowers");
  EXPECT_FALSE(controller->handleKey(userKey(Qt::Key_Escape)));
  EXPECT_EQ(controller->state().kind, Kind::idle);
  EXPECT_TRUE(controller->heldKeys().isEmpty());
  EXPECT_EQ(settledText(pid), "Thanks for the");

  // Typing on cancels the ghost and lets the key through.
  controller->handleKey(userKey(Qt::Key_E, {}, "e"));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return controller->state().is(Kind::ghost); }));
  EXPECT_TRUE(controller->handleKey(userKey(Qt::Key_X, {}, "x")));
  EXPECT_EQ(controller->state().kind, Kind::idle);
}

TEST_F(ControllerDesktopTest, APasswordFieldGetsNothing) {
  const qint32 pid = launch({QUEN_TEST_FIELDS_APP, "--focus=password"}, role::passwordText);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(keys->typeText("hunter22"));
  DesktopSession::waitFor([] { return false; }, 300ms);
  const size_t calls = engine.calls.size();
  controller->handleKey(userKey(Qt::Key_E, {}, "e"));
  DesktopSession::waitFor([] { return false; }, 600ms);
  EXPECT_EQ(engine.calls.size(), calls);
  EXPECT_EQ(controller->state().kind, Kind::idle);
  EXPECT_FALSE(requestLog.lastCheck().contains("hunter"));
}

}  // namespace
}  // namespace quen
