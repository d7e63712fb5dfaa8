#pragma once
// Desktop tests that show our own windows: the session comes first, since
// the panels need its X server, so the application object is made after
// it, on the X11 platform.

#include "platform/linux/testing/DesktopTest.h"

#include <QApplication>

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
};

}  // namespace quen
