// Focus snapshots and page text of real browsers and of a GTK 4 program in
// a private X session. Big applications: these run one at a time.
#include "context/ContextReader.h"
#include "context/testing/SnapshotDesktopTest.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quen {
namespace {

using namespace std::chrono_literals;

class WebSnapshotDesktopTest : public SnapshotDesktopTest {
 protected:
  void expectPageText(const FocusSnapshot& s);
  // Types into the page's text area and captures it with the caret at the end.
  std::optional<FocusSnapshot> typeIntoPage(const QStringList& browser, qint32* pid);
  // Moves the focus to the read-only paragraph before the text area.
  void expectReadOnlyParagraphSkipped(qint32 pid);
};

// The page's text around its text area, as a browser exposes it: sections,
// a link inside a paragraph, list items and table cells; nothing of the
// parts of the window that are not on screen. A read-only paragraph that
// has the focus is not a field.
// A browser fills in its accessible tree after the page shows, so the text
// is read again until every piece is there or the wait runs out.
void WebSnapshotDesktopTest::expectPageText(const FocusSnapshot& s) {
  ContextReader reader(*ax);
  const std::vector<const char*> pieces = {"Trip notes", "We leave on Friday morning from the station.",
                                           "Pack the tent", "Buy bread", "Monday", "Lyon",
                                           "A paragraph to read, not to write."};
  QString nearby;
  DesktopSession::waitFor([&] {
    nearby = reader.read(s).nearby;
    return std::all_of(pieces.begin(), pieces.end(),
                       [&](const char* piece) { return nearby.contains(QString::fromUtf8(piece)); });
  });
  for (const char* piece : pieces)
    EXPECT_TRUE(nearby.contains(QString::fromUtf8(piece))) << piece << " not in:\n" << nearby.toStdString();
  for (const char* absent : {"Words that are not on screen", "Wikipedia", "Shortcuts", "Hello world"})
    EXPECT_FALSE(nearby.contains(QString::fromUtf8(absent))) << absent << " in:\n" << nearby.toStdString();
}

std::optional<FocusSnapshot> WebSnapshotDesktopTest::typeIntoPage(const QStringList& browser, qint32* pid) {
  *pid = launchFocused(browser, role::entry, {}, 60s);
  if (*pid <= 0) return std::nullopt;
  const QString typed = QStringLiteral("Hello world, café 😀 test");
  if (!keys->typeText(typed)) return std::nullopt;
  auto s = captureWhen(typed, 25);
  EXPECT_TRUE(s) << FocusSnapshot::lastSkipReason().value_or("captured something else").toStdString();
  if (!s) return std::nullopt;
  EXPECT_EQ(s->value, typed);
  EXPECT_EQ(s->caret, 25);  // UTF-16 units
  EXPECT_TRUE(s->isWeb);
  return s;
}

void WebSnapshotDesktopTest::expectReadOnlyParagraphSkipped(qint32 pid) {
  keys->pressKey({Qt::Key_Tab, Qt::ShiftModifier});
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    Element e = focused(pid);
    return e && e->role() == role::paragraph;
  }));
  EXPECT_EQ(capture(), std::nullopt);
  EXPECT_TRUE(FocusSnapshot::lastSkipReason().value_or("").endsWith("focused paragraph is not a text field"))
      << FocusSnapshot::lastSkipReason().value_or("").toStdString();
}

TEST_F(WebSnapshotDesktopTest, firefoxTextAreaAndItsPage) {
  qint32 pid = 0;
  auto s = typeIntoPage(firefoxCommand(testPageUrl()), &pid);
  ASSERT_TRUE(s);
  expectPageText(*s);

  // Just after the emoji; Firefox's first answers for extents may be zeros.
  ASSERT_TRUE(moveCaretTo(s->element, 20));
  std::optional<FocusSnapshot> after;
  DesktopSession::waitFor([&] {
    after = capture();
    return after && after->caret == 20 && after->caretRect;
  }, 30s);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->value.left(after->caret), QStringLiteral("Hello world, café 😀"));
  expectCaretInField(*after);

  expectReadOnlyParagraphSkipped(pid);
}

TEST_F(WebSnapshotDesktopTest, chromiumTextAreaAndItsPage) {
  qint32 pid = 0;
  auto s = typeIntoPage(chromiumCommand(testPageUrl()), &pid);
  ASSERT_TRUE(s);
  expectCaretInField(*s);
  expectPageText(*s);
  expectReadOnlyParagraphSkipped(pid);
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
