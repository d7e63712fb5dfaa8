// Quenbrook in a desktop session with a system tray: its icon sits in the
// tray, and a click on it opens the popup under it.

#include "platform/linux/testing/DesktopTest.h"
#include "platform/linux/testing/ScreenGrab.h"
#include "platform/linux/testing/Xdotool.h"
#include "settings/styles/testing/Pictures.h"

#include <QDir>
#include <QSettings>
#include <QRect>
#include <gtest/gtest.h>

namespace quen {
namespace {

class AppDesktopTest : public DesktopTest {};

TEST_F(AppDesktopTest, TheTrayIconOpensThePopupUnderIt) {
  ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
  const qint32 tray = session->launch({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                       "--height", "28", "--transparent", "false", "--SetDockType", "true"});
  ASSERT_NE(tray, 0);
  // Onboarding done: the local engine fetches no model at launch.
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quenbrook";
  ASSERT_TRUE(QDir().mkpath(config));
  QSettings settings(config + "/Quenbrook.conf", QSettings::IniFormat);
  settings.setValue("onboardingDone", true);
  settings.sync();
  const qint32 app = session->launch({QStringLiteral(QUEN_APP_BINARY)},
                                     {{"QUENBROOK_HOME", session->home() + "/quenbrook"}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_NE(app, 0);

  // The icon: a small window of ours, embedded in the tray at the top
  // right (before that it may be mapped elsewhere for a moment).
  QRect icon;
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    for (const QRect& r : visibleWindowsOf(app))
      if (r.width() <= 64 && r.height() <= 64 && r.top() < 40 && r.left() > 200) icon = r;
    return !icon.isNull();
  })) << "no tray icon appeared";

  // Click until the popup shows: a click that comes while the icon is
  // still being embedded goes nowhere.
  QRect popup;
  auto popupShown = [&] {
    for (const QRect& r : visibleWindowsOf(app))
      if (r.width() >= 300) popup = r;
    return !popup.isNull();
  };
  for (int attempt = 0; attempt < 10 && !popupShown(); ++attempt) {
    runCommand({"xdotool", "mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click",
         "1"});
    DesktopSession::waitFor(popupShown, std::chrono::milliseconds(1500));
  }
  ASSERT_FALSE(popup.isNull()) << "the popup did not open";
  EXPECT_EQ(popup.width(), 320);
  EXPECT_GE(popup.top(), icon.bottom());
  EXPECT_LE(popup.top(), icon.bottom() + 40);

  DesktopSession::waitFor([] { return false; }, std::chrono::milliseconds(300));  // let it draw
  const QImage screen = grabScreen();
  ASSERT_FALSE(screen.isNull());
  EXPECT_FALSE(savePicture(screen, "desktop-tray-popup").isEmpty());
  // The popup is drawn: its sky is not the empty screen's black.
  EXPECT_NE(screen.pixelColor(popup.center()), QColor(Qt::black));

  // A click elsewhere closes it.
  runCommand({"xdotool", "mousemove", "20", "300", "click", "1"});
  EXPECT_TRUE(DesktopSession::waitFor([&] {
    for (const QRect& r : visibleWindowsOf(app))
      if (r.width() >= 300) return false;
    return true;
  }));
}

}  // namespace
}  // namespace quen
