#pragma once
// Desktop tests that show our own windows: the session comes first, since
// the panels need its X server, so the application object is made after
// it, on the X11 platform.

#include "context/FocusSnapshot.h"
#include "context/FontMatch.h"
#include "platform/linux/testing/DesktopTest.h"

#include <QApplication>

#include <optional>

namespace quen {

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
  static inline QApplication* app = nullptr;

  // Launches `argv` with its text field focused, types "Thanks for the"
  // and reads the field with its caret box.
  void typeIntoField(const QStringList& argv, std::optional<FocusSnapshot>& s) {
    const qint32 pid = launchFocused(argv, "text");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(keys->typeText(QStringLiteral("Thanks for the")));
    ASSERT_TRUE(waitForText(pid, QStringLiteral("Thanks for the")));
    FontMatch fonts;
    ASSERT_TRUE(DesktopSession::waitFor([&] {
      s = FocusSnapshot::capture(*ax, *workspace, &fonts);
      return s && s->caretRect && s->fieldRect && s->caret == 14;
    }));
  }
};

}  // namespace quen
