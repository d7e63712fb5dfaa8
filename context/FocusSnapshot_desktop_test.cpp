// Focus snapshots, screen text and field visits on real GTK, Qt and web fields
// in a private X session.
#include "context/ContextReader.h"
#include "context/FieldWatcher.h"
#include "context/FocusSnapshot.h"
#include "context/FontMatch.h"
#include "platform/linux/testing/DesktopTest.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

struct Recorder : FieldWatcher::WritingMemory {
  QList<FieldWatcher::Written> kept;
  void keepWritten(const FieldWatcher::Written& w) override { kept.append(w); }
};

class SnapshotDesktopTest : public DesktopTest {
 protected:
  std::optional<FocusSnapshot> capture() { return FocusSnapshot::capture(*ax, *workspace, &fonts); }

  // Waits until a capture shows `value` with the caret at `caret`.
  std::optional<FocusSnapshot> captureWhen(const QString& value, qsizetype caret) {
    std::optional<FocusSnapshot> s;
    DesktopSession::waitFor([&] {
      s = capture();
      return s && s->value == value && s->caret == caret;
    });
    return s;
  }

  static void expectCaretInField(const FocusSnapshot& s) {
    ASSERT_TRUE(s.caretRect) << s.caretSource.toStdString();
    ASSERT_TRUE(s.fieldRect);
    const QRectF grown = s.fieldRect->adjusted(-1, -1, 1, 1);
    EXPECT_TRUE(grown.contains(s.caretRect->topLeft()) && grown.contains(s.caretRect->bottomLeft()))
        << "caret " << s.caretRect->x() << "," << s.caretRect->y() << " field " << s.fieldRect->x() << ","
        << s.fieldRect->y() << " " << s.fieldRect->width() << "x" << s.fieldRect->height();
    EXPECT_GT(s.caretRect->height(), 5);
  }

  void expectPageText(const FocusSnapshot& s);

  FontMatch fonts;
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

// The page's text around its text area, as a browser exposes it: sections,
// a link inside a paragraph, list items and table cells; nothing of the
// parts of the window that are not on screen. A read-only paragraph that
// has the focus is not a field.
void SnapshotDesktopTest::expectPageText(const FocusSnapshot& s) {
  ContextReader reader(*ax);
  const QString nearby = reader.read(s).nearby;
  for (const char* piece : {"Trip notes", "We leave on Friday morning from the station.", "Pack the tent",
                            "Buy bread", "Monday", "Lyon", "A paragraph to read, not to write."})
    EXPECT_TRUE(nearby.contains(QString::fromUtf8(piece))) << piece << " not in:\n" << nearby.toStdString();
  for (const char* absent : {"Words that are not on screen", "Wikipedia", "Shortcuts", "Hello world"})
    EXPECT_FALSE(nearby.contains(QString::fromUtf8(absent))) << absent << " in:\n" << nearby.toStdString();
}

TEST_F(SnapshotDesktopTest, firefoxTextAreaAndItsPage) {
  const qint32 pid = launchFocused(firefoxCommand(testPageUrl()), role::entry, {}, 60s);
  ASSERT_GT(pid, 0);
  const QString typed = QStringLiteral("Hello world, café 😀 test");
  ASSERT_TRUE(keys->typeText(typed));
  auto s = captureWhen(typed, 25);
  ASSERT_TRUE(s) << FocusSnapshot::lastSkipReason().value_or("captured something else").toStdString();
  EXPECT_EQ(s->value, typed);
  EXPECT_EQ(s->caret, 25);  // UTF-16 units
  EXPECT_TRUE(s->isWeb);
  expectPageText(*s);

  // Just after the emoji; Firefox's first answers for extents may be zeros.
  ASSERT_TRUE(moveCaretLeftTo(s->element, 20));
  std::optional<FocusSnapshot> after;
  DesktopSession::waitFor([&] {
    after = capture();
    return after && after->caret == 20 && after->caretRect;
  });
  ASSERT_TRUE(after);
  EXPECT_EQ(after->value.left(after->caret), QStringLiteral("Hello world, café 😀"));
  expectCaretInField(*after);

  keys->pressKey({Qt::Key_Tab, Qt::ShiftModifier});  // to the paragraph before
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    Element e = focused(pid);
    return e && e->role() == role::paragraph;
  }));
  EXPECT_EQ(capture(), std::nullopt);
  EXPECT_TRUE(FocusSnapshot::lastSkipReason().value_or("").endsWith("focused paragraph is not a text field"))
      << FocusSnapshot::lastSkipReason().value_or("").toStdString();
}

TEST_F(SnapshotDesktopTest, chromiumTextAreaAndItsPage) {
  const qint32 pid = launchFocused(chromiumCommand(testPageUrl()), role::entry, {}, 60s);
  ASSERT_GT(pid, 0);
  const QString typed = QStringLiteral("Hello world, café 😀 test");
  ASSERT_TRUE(keys->typeText(typed));
  auto s = captureWhen(typed, 25);
  ASSERT_TRUE(s) << FocusSnapshot::lastSkipReason().value_or("captured something else").toStdString();
  EXPECT_EQ(s->value, typed);
  EXPECT_EQ(s->caret, 25);
  EXPECT_TRUE(s->isWeb);
  expectCaretInField(*s);
  expectPageText(*s);

  keys->pressKey({Qt::Key_Tab, Qt::ShiftModifier});
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    Element e = focused(pid);
    return e && e->role() == role::paragraph;
  }));
  EXPECT_EQ(capture(), std::nullopt);
  EXPECT_TRUE(FocusSnapshot::lastSkipReason().value_or("").endsWith("focused paragraph is not a text field"))
      << FocusSnapshot::lastSkipReason().value_or("").toStdString();
}

TEST_F(SnapshotDesktopTest, gtk4TextViewHasACaretAndALineStart) {
  ASSERT_TRUE(QFileInfo::exists(QUEN_TEST_GTK4_APP)) << "the GTK 4 test program was not built (libgtk-4-dev)";
  const qint32 pid = launchFocused({QUEN_TEST_GTK4_APP, "--focus=view"}, role::text);
  ASSERT_GT(pid, 0);
  const QString typed = QStringLiteral("Hi 😀 there");
  ASSERT_TRUE(keys->typeText(typed));
  for (int i = 0; i < 3; ++i) keys->pressKey({Qt::Key_Left, {}});
  auto s = captureWhen(typed, typed.size() - 3);
  ASSERT_TRUE(s) << FocusSnapshot::lastSkipReason().value_or("captured something else").toStdString();
  EXPECT_EQ(s->caret, typed.size() - 3);
  expectCaretInField(*s);
  EXPECT_EQ(s->caretSource, "range");
  ASSERT_TRUE(s->lineLeft);
  EXPECT_LT(*s->lineLeft, s->caretRect->x());
  EXPECT_GE(*s->lineLeft, s->fieldRect->left());
}

}  // namespace
}  // namespace quen
