// The suggestion display on a real X server: ghost text drawn into a GTK
// entry at its caret, and the chip under the caret, found on the screen
// where the accessibility layer put the caret.

#include "context/FocusSnapshot.h"
#include "context/FontMatch.h"
#include "overlay/GhostOverlay.h"
#include "overlay/InlineGhost.h"
#include "overlay/ScreenGeometry.h"
#include "overlay/testing/OverlayDesktopTest.h"
#include "platform/linux/testing/ScreenGrab.h"
#include "settings/styles/testing/Pictures.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace quen {
namespace {

// Pixels that differ between two pictures of the screen inside `area`.
int changedPixels(const QImage& before, const QImage& after, const QRect& area) {
  int n = 0;
  const QRect r = area.intersected(before.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) ++n;
  return n;
}

void settle() { DesktopSession::waitFor([] { return false; }, std::chrono::milliseconds(400)); }

// The lowest row of `r` that carries a good share of the ink that `after`
// adds to `before`: the baseline of text without descenders, whatever its
// shade and antialiasing.
int baselineRow(const QImage& before, const QImage& after, const QRect& r) {
  std::vector<int> ink(r.height(), 0);
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      ink[y - r.top()] += std::max(0, qGray(before.pixel(x, y)) - qGray(after.pixel(x, y)));
  const int most = *std::max_element(ink.begin(), ink.end());
  if (most == 0) return -1;
  for (int i = r.height() - 1; i >= 0; --i)
    if (ink[i] * 10 >= most * 3) return r.top() + i;
  return -1;
}

TEST_F(OverlayDesktopTest, GhostTextSitsOnTheBaselineOfAQtLineEdit) {
  std::optional<FocusSnapshot> s;
  ASSERT_NO_FATAL_FAILURE(typeIntoField({QUEN_TEST_FIELDS_APP, "--focus=line"}, s));
  const QRectF caret = ScreenFlip::current().toQt(*s->caretRect);
  const QRectF field = ScreenFlip::current().toQt(*s->fieldRect);
  settle();
  const QImage before = grabScreen();

  InlineGhost ghost;
  // Neither text has descenders, so both end on the baseline.
  ASSERT_TRUE(ghost.showAtCaret(QStringLiteral(" more time"), s->fieldRect, s->lineLeft, s->textFont,
                                *s->caretRect, s->textColor, false, s->isWeb, true));
  settle();
  const QImage shot = grabScreen();
  savePicture(shot, "desktop-inline-ghost-qt");
  const int top = qRound(field.top()) + 2, bottom = qRound(field.bottom()) - 3;
  const QRect typed(qRound(field.left()) + 3, top, qRound(caret.left() - field.left()) - 4, bottom - top);
  const QRect ghostArea(qRound(caret.right()) + 2, top, 80, bottom - top);
  // The typed text's ink is measured against the field's empty background.
  QImage white(before.size(), before.format());
  white.fill(Qt::white);
  const int typedBaseline = baselineRow(white, shot, typed);
  const int ghostBaseline = baselineRow(before, shot, ghostArea);
  ASSERT_GE(typedBaseline, 0);
  ASSERT_GE(ghostBaseline, 0);
  EXPECT_LE(std::abs(typedBaseline - ghostBaseline), 1) << "typed text ends on row " << typedBaseline
                                                        << ", the ghost on row " << ghostBaseline;
  ghost.hide();
}

TEST_F(OverlayDesktopTest, GhostTextAndChipAppearAtTheCaretOfAGtkEntry) {
  std::optional<FocusSnapshot> s;
  ASSERT_NO_FATAL_FAILURE(typeIntoField({"zenity", "--entry", "--text", "Reply:"}, s));
  const QRectF caret = ScreenFlip::current().toQt(*s->caretRect);
  settle();
  const QImage before = grabScreen();

  InlineGhost ghost;
  ASSERT_TRUE(ghost.showAtCaret(QStringLiteral(" meeting tomorrow"), s->fieldRect, s->lineLeft, s->textFont,
                                *s->caretRect, s->textColor, false, s->isWeb, true));
  settle();
  const QImage inlineShot = grabScreen();
  savePicture(inlineShot, "desktop-inline-ghost");
  // Text appeared just right of the caret, on the caret's line, and not
  // left of it.
  const QRect right(qRound(caret.right()) + 2, qRound(caret.top()), 100, qRound(caret.height()));
  const QRect left(qRound(caret.left()) - 60, qRound(caret.top()), 50, qRound(caret.height()));
  EXPECT_GT(changedPixels(before, inlineShot, right), 30);
  EXPECT_EQ(changedPixels(before, inlineShot, left), 0);
  ghost.hide();

  GhostOverlay overlay;
  overlay.show(OverlayContent::ghost(QStringLiteral("meeting tomorrow")), s->caretRect, s->fieldRect);
  settle();
  const QImage chipShot = grabScreen();
  savePicture(chipShot, "desktop-ghost-chip");
  // The chip sits under the caret.
  const QRect below(qRound(caret.left()), qRound(caret.bottom()) + 6, 120, 20);
  EXPECT_GT(changedPixels(before, chipShot, below), 100);
  overlay.hide();
  settle();
  EXPECT_LT(changedPixels(before, grabScreen(), below), 10);
}

}  // namespace
}  // namespace quen
