// The Linux layers against real applications in a private X session.
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11KeyInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/testing/DesktopTest.h"
#include "platform/linux/testing/PersonKeys.h"

#include <X11/keysym.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

using LinuxPlatformTest = DesktopTest;

TEST_F(LinuxPlatformTest, gtkEntryTypedWithXTestReadsBackInUtf16) {
  const qint32 pid = launchFocused({"zenity", "--entry", "--title=Quen Entry", "--text=Type here:"}, role::text);
  ASSERT_TRUE(focused(pid));
  EXPECT_TRUE(ax->isEnabled());

  QList<KeyEvent> seen;
  QObject scope;  // disconnects when the test ends
  QObject::connect(keys, &KeyInput::keyEvent, &scope, [&](const KeyEvent& e) { seen.append(e); });
  const QString typed = QStringLiteral("Café 😀 ok");  // the emoji and é are off the keymap
  ASSERT_TRUE(keys->typeText(typed));
  ASSERT_TRUE(waitForText(pid, typed)) << focused(pid)->text().value_or("<none>").toStdString();

  Element field = focused(pid);
  EXPECT_EQ(ax->toolkitName(field).toLower(), "gtk");
  EXPECT_EQ(field->pid(), pid);
  EXPECT_EQ(field->selectedRange(), (TextRange{typed.size(), 0}));
  for (int i = 0; i < 3; ++i) keys->pressKey({Qt::Key_Left, {}});
  ASSERT_TRUE(DesktopSession::waitFor([&] { return field->selectedRange() == TextRange{7, 0}; }))
      << field->selectedRange().value_or(TextRange{-9, 0}).location;  // just after the emoji

  const auto frame = field->extents();
  const auto caret = field->rangeBounds(7, 0);
  const auto emoji = field->rangeBounds(5, 2);
  ASSERT_TRUE(frame && caret && emoji);
  EXPECT_TRUE(frame->adjusted(-1, -1, 1, 1).contains(caret->topLeft())) << caret->x() << "," << caret->y();
  EXPECT_GT(caret->height(), 5);
  EXPECT_NEAR(emoji->right(), caret->left(), 2.0);
  EXPECT_EQ(field->textAttributes(0).value("family-name").isEmpty(), false);

  // Raw events saw our own typing, marked as ours.
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    return std::any_of(seen.begin(), seen.end(), [](const KeyEvent& e) { return e.key == Qt::Key_Left; });
  }));
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const KeyEvent& e) { return e.synthetic; }));

  // The workspace names the front window.
  auto front = workspace->frontWindow();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->pid, pid);
  EXPECT_EQ(front->title, "Quen Entry");
  EXPECT_EQ(front->executable, "zenity");
  EXPECT_FALSE(front->appName.isEmpty());
  Element window = ax->focusedWindow(pid);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->name(), "Quen Entry");
}

// XTest keys of other clients (on-screen keyboards, remote desktops,
// xdotool) are the user's; only what this program types is its own. The
// text of a key follows the keyboard's layout group and levels.
TEST_F(LinuxPlatformTest, aPersonsXTestKeysAreTheUsersAndFollowTheLayout) {
  const qint32 pid = launchFocused({"zenity", "--entry", "--title=Quen Layout"}, role::text);
  ASSERT_GT(pid, 0);
  QList<KeyEvent> seen;
  QObject scope;
  QObject::connect(keys, &KeyInput::keyEvent, &scope, [&](const KeyEvent& e) {
    if (e.pressed) seen.append(e);
  });
  {
    PersonKeys person;
    ASSERT_TRUE(person.type("ab"));
  }
  ASSERT_TRUE(keys->typeText("c"));
  ASSERT_TRUE(waitForText(pid, "abc"));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return seen.size() >= 3; }));
  ASSERT_EQ(seen.size(), 3);
  EXPECT_EQ(seen[0].text, "a");
  EXPECT_FALSE(seen[0].synthetic);
  EXPECT_EQ(seen[1].text, "b");
  EXPECT_FALSE(seen[1].synthetic);
  EXPECT_EQ(seen[2].text, "c");
  EXPECT_TRUE(seen[2].synthetic);

  // US and German layouts, the German one locked: ä and ß, AltGr+q, Caps Lock.
  ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", "us,de"}), 0);
  struct Restore {
    ~Restore() { QProcess::execute("setxkbmap", {"-layout", "us"}); }
  } restore;
  PersonKeys person;
  ASSERT_TRUE(person.lockGroup(1));
  DesktopSession::waitFor([] { return false; }, 200ms);
  seen.clear();
  auto press = [&](unsigned long sym) { return person.keysym(sym, true) && person.keysym(sym, false); };
  ASSERT_TRUE(press(XK_adiaeresis));
  ASSERT_TRUE(press(XK_ssharp));
  ASSERT_TRUE(person.keysym(XK_ISO_Level3_Shift, true));
  ASSERT_TRUE(press(XK_q));
  ASSERT_TRUE(person.keysym(XK_ISO_Level3_Shift, false));
  ASSERT_TRUE(press(XK_Caps_Lock));
  ASSERT_TRUE(press(XK_y));  // the key of the US y, z in German
  ASSERT_TRUE(press(XK_Caps_Lock));
  ASSERT_TRUE(press(XK_y));
  const QString want = QStringLiteral("abcäß@Zz");
  EXPECT_TRUE(waitForText(pid, want)) << focused(pid)->text().value_or("<none>").toStdString();
  QString texts;
  for (const KeyEvent& e : seen) {
    texts += e.text;
    EXPECT_FALSE(e.synthetic);
  }
  EXPECT_EQ(texts, QStringLiteral("äß@Zz"));
  person.lockGroup(0);
}

TEST_F(LinuxPlatformTest, grabbedTabNeverReachesTheApplication) {
  const qint32 pid = launchFocused({"zenity", "--entry", "--title=Quen Grab"}, role::text);
  Element field = focused(pid);
  ASSERT_TRUE(field);
  const KeyChord tab{Qt::Key_Tab, {}};
  ASSERT_TRUE(keys->grabKey(tab));
  QList<KeyEvent> seen;
  QObject scope;  // disconnects when the test ends
  QObject::connect(keys, &KeyInput::keyEvent, &scope, [&](const KeyEvent& e) { seen.append(e); });
  ASSERT_TRUE(DesktopSession::waitFor([&] { return sameElement(ax->lastFocused(), field); }));
  QSignalSpy focusChanges(ax, &Accessibility::focusChanged);
  keys->pressKey(tab);
  keys->typeText("x");
  ASSERT_TRUE(waitForText(pid, "x"));
  EXPECT_TRUE(sameElement(focused(pid), field));  // Tab did not move the focus
  // The grab made the field lose and regain the focus at once: not a change.
  EXPECT_EQ(focusChanges.count(), 0);
  EXPECT_TRUE(sameElement(ax->lastFocused(), field));
  EXPECT_TRUE(DesktopSession::waitFor([&] {
    return std::any_of(seen.begin(), seen.end(), [](const KeyEvent& e) { return e.key == Qt::Key_Tab; });
  }));  // the raw events still see the grabbed key

  keys->releaseKey(tab);
  keys->pressKey(tab);
  EXPECT_TRUE(DesktopSession::waitFor([&] { return !sameElement(focused(pid), field); }));

  // A second client cannot take a key we hold.
  X11KeyInput other;
  ASSERT_TRUE(keys->grabKey({Qt::Key_Escape, {}}));
  EXPECT_FALSE(other.grabKey({Qt::Key_Escape, {}}));
}

TEST_F(LinuxPlatformTest, passwordFieldGivesNoText) {
  const qint32 pid = launchFocused({"zenity", "--password", "--title=Quen Password"}, role::passwordText);
  ASSERT_TRUE(keys->typeText("hunter2"));
  Element field = focused(pid);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->role(), role::passwordText);
  DesktopSession::waitFor([] { return false; }, 300ms);  // let the typing land
  EXPECT_EQ(field->text(), std::nullopt);
  EXPECT_EQ(field->selectedRange(), std::nullopt);
  EXPECT_EQ(field->rangeBounds(0, 1), std::nullopt);
}

TEST_F(LinuxPlatformTest, qtFieldsCountInUtf16AndEventsFollowFocus) {
  // A desktop entry names the application by its window class.
  const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
  QDir().mkpath(apps);
  QFile entry(apps + "/org.example.QuenFields.desktop");
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nName=Quen Fields\nExec=quen-test-fields\nStartupWMClass=QuenFields\n");
  entry.close();

  const qint32 pid = launchFocused({QUEN_TEST_FIELDS_APP, "--focus=line"}, role::text);
  Element line = focused(pid);
  ASSERT_TRUE(line);
  EXPECT_EQ(ax->toolkitName(line), "Qt");
  EXPECT_EQ(line->name(), "Subject");
  ASSERT_TRUE(DesktopSession::waitFor([&] { return workspace->frontWindow() && workspace->frontWindow()->pid == pid; }));
  EXPECT_EQ(workspace->frontWindow()->appName, "Quen Fields");
  EXPECT_EQ(workspace->frontWindow()->bundleID, "org.example.QuenFields");
  EXPECT_EQ(workspace->frontWindow()->title, "Quen Fields");
  const QString typed = QStringLiteral("Hé 😀😀 yo");
  ASSERT_TRUE(keys->typeText(typed));
  ASSERT_TRUE(waitForText(pid, typed)) << focused(pid)->text().value_or("<none>").toStdString();
  EXPECT_EQ(line->selectedRange(), (TextRange{typed.size(), 0}));
  keys->pressKey({Qt::Key_Left, Qt::ShiftModifier});
  keys->pressKey({Qt::Key_Left, Qt::ShiftModifier});
  ASSERT_TRUE(DesktopSession::waitFor([&] { return line->selectedRange() == TextRange{typed.size() - 2, 2}; }));

  // Tab moves to the multi-line edit; focus events report it.
  QSignalSpy changes(ax, &Accessibility::focusChanged);
  keys->pressKey({Qt::Key_Tab, {}});
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    Element e = ax->lastFocused();
    return e && e->name() == "Body";
  }));
  EXPECT_GE(changes.count(), 1);
  ASSERT_TRUE(keys->typeText("ab\ncd"));
  ASSERT_TRUE(waitForText(pid, "ab\ncd"));
  Element body = focused(pid);
  EXPECT_TRUE(body->states().multiLine);
  const auto first = body->rangeBounds(0, 1);
  const auto second = body->rangeBounds(3, 1);
  ASSERT_TRUE(first && second);
  EXPECT_LT(second->y(), first->y());  // the second line is lower: y points up
}


TEST_F(LinuxPlatformTest, workspaceFollowsTheFrontWindow) {
  const qint32 first = launchFocused({"zenity", "--entry", "--title=Quen First"}, role::text);
  // The workspace must itself have seen the second window come to the front
  // (without a window manager it looks twice a second); otherwise focusing
  // the first again may look like no change at all.
  qint32 lastSeenPid = 0;
  QObject scope;  // ends the connection with this test
  QObject::connect(workspace, &Workspace::frontWindowChanged, &scope, [&] {
    const auto front = workspace->frontWindow();
    lastSeenPid = front ? front->pid : 0;
  });
  const qint32 second = launchFocused({"zenity", "--entry", "--title=Quen Second"}, role::text);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(DesktopSession::waitFor([&] { return lastSeenPid == second; }));
  QSignalSpy changes(workspace, &Workspace::frontWindowChanged);
  const QList<quint64> firstWindows = workspace->windowsOfPid(first);
  ASSERT_FALSE(firstWindows.isEmpty());
  workspace->focusWindow(firstWindows.first());
  ASSERT_TRUE(DesktopSession::waitFor([&] { return changes.count() > 0; }));
  EXPECT_EQ(workspace->frontWindow()->pid, first);
  EXPECT_EQ(workspace->frontWindow()->title, "Quen First");
  EXPECT_NE(workspace->frontWindow()->pid, workspace->ownPid());

  keys->typeText("a");
  const auto idle = keys->secondsSinceLastInput();
  ASSERT_TRUE(idle);
  EXPECT_GE(*idle, 0);
}

}  // namespace
}  // namespace quen
