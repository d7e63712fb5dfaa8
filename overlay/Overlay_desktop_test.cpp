// The suggestion display on a real X server: ghost text drawn into a GTK
// entry at its caret, and the chip under the caret, found on the screen
// where the accessibility layer put the caret.

#include "context/FocusSnapshot.h"
#include "context/FontMatch.h"
#include "overlay/GhostOverlay.h"
#include "overlay/InlineGhost.h"
#include "overlay/ScreenGeometry.h"
#include "platform/linux/testing/DesktopTest.h"
#include "platform/linux/testing/ScreenGrab.h"
#include "settings/styles/testing/Pictures.h"

#include <QApplication>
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

// The session comes first: the panels need its X server, so the
// application object is made after it, on the X11 platform.
class OverlayDesktopTest : public DesktopTest {
 protected:
  static void SetUpTestSuite() {
    session = new DesktopSession;
    if (!session->start(&startError)) return;
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "overlay_desktop_test";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    ax = new AtspiAccessibility;
    workspace = new X11Workspace;
    keys = new X11KeyInput;
  }
  static void TearDownTestSuite() {
    DesktopTest::TearDownTestSuite();
    delete app;
    app = nullptr;
  }
  static QApplication* app;
};

QApplication* OverlayDesktopTest::app = nullptr;

TEST_F(OverlayDesktopTest, GhostTextAndChipAppearAtTheCaretOfAGtkEntry) {
  const qint32 pid = launchFocused({"zenity", "--entry", "--text", "Reply:"}, "text");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(keys->typeText(QStringLiteral("Thanks for the")));
  ASSERT_TRUE(waitForText(pid, QStringLiteral("Thanks for the")));
  FontMatch fonts;
  std::optional<FocusSnapshot> s;
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    s = FocusSnapshot::capture(*ax, *workspace, &fonts);
    return s && s->caretRect && s->caret == 14;
  }));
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
