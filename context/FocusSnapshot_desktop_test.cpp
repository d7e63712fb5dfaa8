// Focus snapshots, screen text and field visits on real GTK and Qt fields
// in a private X session.
#include "context/ContextReader.h"
#include "context/FieldWatcher.h"
#include "context/testing/SnapshotDesktopTest.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

struct Recorder : FieldWatcher::WritingMemory {
  QList<FieldWatcher::Written> kept;
  void keepWritten(const FieldWatcher::Written& w) override { kept.append(w); }
};


TEST_F(SnapshotDesktopTest, gtkEntry) {
  const qint32 pid = launchFocused({"zenity", "--entry", "--title=Quen Entry", "--text=Type here:"}, role::text);
  ASSERT_GT(pid, 0);
  const QString typed = QStringLiteral("Café 😀 ok");
  ASSERT_TRUE(keys->typeText(typed));
  for (int i = 0; i < 3; ++i) keys->pressKey({Qt::Key_Left, {}});
  auto s = captureWhen(typed, 7);  // UTF-16: "Café " is 5 units, the emoji 2
  ASSERT_TRUE(s) << FocusSnapshot::lastSkipReason().value_or("captured something else").toStdString();

  EXPECT_EQ(s->pid, pid);
  EXPECT_EQ(s->element->role(), role::text);
  EXPECT_EQ(s->value.left(s->caret), QStringLiteral("Café 😀"));
  EXPECT_EQ(FocusSnapshot::restOfLine(*s), " ok");
  EXPECT_EQ(s->selectionLength, 0);
  // zenity has no desktop entry: its window class names it.
  EXPECT_EQ(s->appName, "Zenity");
  EXPECT_EQ(s->bundleID, "Zenity");
  EXPECT_EQ(s->context, (FocusSnapshot::Context{FocusSnapshot::Context::Kind::app, s->appName}));
  EXPECT_FALSE(s->isWeb);
  EXPECT_FALSE(s->placeholderIgnored);
  expectCaretInField(*s);
  EXPECT_EQ(s->caretSource, "range");
  ASSERT_TRUE(s->lineLeft);
  EXPECT_LE(*s->lineLeft, s->caretRect->x());
  EXPECT_TRUE(s->textFont) << s->fontSource.toStdString();

  // The text around the field: the window's title and its label.
  ContextReader reader(*ax);
  const ScreenContext context = reader.read(*s);
  EXPECT_EQ(context.windowTitle, "Quen Entry");
  EXPECT_TRUE(context.nearby.contains("Type here:")) << context.nearby.toStdString();
  EXPECT_FALSE(context.nearby.contains("Café"));
  EXPECT_EQ(context.source, ScreenContext::Source::accessibility);

  // Emptying the field ends the visit with what was written.
  Recorder memory;
  FieldWatcher watcher(Clock::system(), nullptr, nullptr, memory);
  watcher.observe(*s);
  keys->pressKey({Qt::Key_A, Qt::ControlModifier});
  keys->pressKey({Qt::Key_Backspace, {}});
  auto emptied = captureWhen("", 0);
  ASSERT_TRUE(emptied);
  watcher.observe(*emptied);
  ASSERT_EQ(memory.kept.size(), 1);
  EXPECT_EQ(memory.kept[0].text, typed);
  EXPECT_EQ(memory.kept[0].ending, FieldWatcher::Ending::left);
  EXPECT_EQ(memory.kept[0].app, s->appName);
  EXPECT_TRUE(memory.kept[0].startedEmpty == false);
}

TEST_F(SnapshotDesktopTest, gtkPasswordFieldIsSkipped) {
  const qint32 pid = launchFocused({"zenity", "--password", "--title=Quen Password"}, role::passwordText);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(keys->typeText("hunter2"));
  EXPECT_EQ(capture(), std::nullopt);
  EXPECT_EQ(FocusSnapshot::lastSkipReason(), "Password field");
}

TEST_F(SnapshotDesktopTest, qtLineEditAndMultiLineEdit) {
  const qint32 pid = launchFocused({QUEN_TEST_FIELDS_APP, "--focus=line"}, role::text);
  ASSERT_GT(pid, 0);
  const QString line = QStringLiteral("Hé 😀😀 yo");
  ASSERT_TRUE(keys->typeText(line));
  keys->pressKey({Qt::Key_Left, {}});
  keys->pressKey({Qt::Key_Left, {}});
  auto s = captureWhen(line, line.size() - 2);
  ASSERT_TRUE(s) << FocusSnapshot::lastSkipReason().value_or("captured something else").toStdString();
  EXPECT_EQ(s->pid, pid);
  EXPECT_EQ(s->element->name(), "Subject");
  EXPECT_EQ(s->appName, "QuenFields");
  EXPECT_EQ(s->fontSource, "unknown");  // Qt's line edits expose no text attributes
  EXPECT_EQ(s->value.left(s->caret), QStringLiteral("Hé 😀😀 "));
  EXPECT_EQ(FocusSnapshot::restOfLine(*s), "yo");
  expectCaretInField(*s);

  ContextReader reader(*ax);
  const ScreenContext context = reader.read(*s);
  EXPECT_EQ(context.fieldLabel, "Subject");
  EXPECT_TRUE(context.nearby.contains("Subject:")) << context.nearby.toStdString();

  keys->pressKey({Qt::Key_Tab, {}});
  const QString body = QStringLiteral("first line\nsecond 😀 line");
  ASSERT_TRUE(keys->typeText(body));
  for (int i = 0; i < 5; ++i) keys->pressKey({Qt::Key_Left, {}});
  auto m = captureWhen(body, body.size() - 5);
  ASSERT_TRUE(m) << FocusSnapshot::lastSkipReason().value_or("captured something else").toStdString();
  EXPECT_EQ(m->element->name(), "Body");
  EXPECT_EQ(m->fontSource, "app");
  ASSERT_TRUE(m->textFont);
  EXPECT_GE(m->textFont->pointSizeF(), 6);
  EXPECT_EQ(FocusSnapshot::restOfLine(*m), " line");
  EXPECT_EQ(m->value.left(m->caret).section(u'\n', -1), QStringLiteral("second 😀"));
  expectCaretInField(*m);
  // The caret sits on the second line, below the first.
  const auto firstLine = m->element->rangeBounds(0, 1);
  ASSERT_TRUE(firstLine && m->caretRect);
  EXPECT_LT(m->caretRect->y(), firstLine->y());
  ASSERT_TRUE(m->lineLeft);
  EXPECT_NEAR(*m->lineLeft, firstLine->x(), 2);

  // The password field of the same window is skipped.
  keys->pressKey({Qt::Key_Tab, {}});
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    Element e = focused(pid);
    return e && e->role() == role::passwordText;
  }));
  ASSERT_TRUE(keys->typeText("secret"));
  EXPECT_EQ(capture(), std::nullopt);
  EXPECT_EQ(FocusSnapshot::lastSkipReason(), "Password field");
}

}  // namespace
}  // namespace quen
