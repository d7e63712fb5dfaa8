#include "onboarding/Permissions.h"

#include "records/RequestLog.h"
#include "records/UserDefaults.h"
#include "platform/linux/IcsCalendarSource.h"
#include "platform/sim/SimAccessibility.h"
#include "records/testing/RecordsFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace quen {
namespace {

// A desktop whose answers the test sets, recording what was done to it.
struct FakeDesktop {
  bool busOn = false;
  bool busAnswers = true;
  Permissions::CalendarStatus calendar = Permissions::CalendarStatus::notDetermined;
  Permissions::CalendarStatus calendarAfterAsking = Permissions::CalendarStatus::notDetermined;
  bool startWorks = true;
  QStringList done;

  Permissions::Platform platform() {
    Permissions::Platform p;
    p.accessibilityEnabled = [this] { return busOn; };
    p.enableAccessibility = [this] {
      done << "enable bus";
      if (busAnswers) busOn = true;
      return busAnswers;
    };
    p.calendarStatus = [this] { return calendar; };
    p.switchCalendarOn = [this](std::function<void()> finished) {
      done << "calendar on";
      calendar = calendarAfterAsking;
      finished();
    };
    p.openSettings = [this](PermissionKind k) {
      done << "settings " + rawValue(k);
      return true;
    };
    p.showGuide = [this](PermissionKind k) { done << "guide " + rawValue(k); };
    p.startDetached = [this](const QString& program, const QStringList& args, QString* error) {
      done << program + " " + args.join(u'|');
      if (!startWorks) *error = QStringLiteral("No such file");
      return startWorks;
    };
    p.quit = [this] { done << "quit"; };
    return p;
  }
};

class PermissionsTest : public testing::RecordsTest {
 protected:
  FakeDesktop desktop;
  RequestLog log;
  std::unique_ptr<Permissions> permissions;
  void SetUp() override {
    RecordsTest::SetUp();
    permissions = std::make_unique<Permissions>(desktop.platform(), &log);
  }
  void settle() { QCoreApplication::processEvents(); }
};

TEST(PermissionKind, RawValuesAreTheCaseNames) {
  EXPECT_EQ(permissionKindFrom("screen"), PermissionKind::screen);
  EXPECT_EQ(permissionKindFrom("Screen"), std::nullopt);
  EXPECT_EQ(permissionKindFrom(""), std::nullopt);
  QStringList all;
  for (PermissionKind k : allPermissionKinds) all << rawValue(k);
  EXPECT_EQ(all, (QStringList{"accessibility", "screen", "calendar"}));
}

TEST_F(PermissionsTest, AGrantedKindOnlyRefreshes) {
  desktop.busOn = true;
  setDefault(Permissions::screenConsentKey(), true);
  desktop.calendar = Permissions::CalendarStatus::fullAccess;
  for (PermissionKind k : allPermissionKinds) {
    permissions->request(k);
    settle();
    EXPECT_TRUE(permissions->isGranted(k));
  }
  EXPECT_TRUE(desktop.done.isEmpty());
  EXPECT_FALSE(Permissions::wasAsked(PermissionKind::accessibility));
  EXPECT_FALSE(permissions->screenPendingRelaunch());
}

TEST_F(PermissionsTest, AskingForAccessibilitySwitchesTheBusOnAndSaysToRestartApps) {
  QSignalSpy changed(permissions.get(), &Permissions::accessibilityChanged);
  permissions->request(PermissionKind::accessibility);
  EXPECT_TRUE(permissions->accessibility());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(Permissions::wasAsked(PermissionKind::accessibility));
  EXPECT_EQ(desktop.done, (QStringList{"enable bus", "guide accessibility"}));
  EXPECT_EQ(permissions->restartNote(), Permissions::accessibilityRestartText());
  EXPECT_EQ(log.lastCheck(), Permissions::accessibilityRestartText());

  // A bus that does not answer: still off, and the status line says why.
  FakeDesktop silent;
  silent.busAnswers = false;
  Permissions other(silent.platform(), &log);
  other.request(PermissionKind::accessibility);
  EXPECT_FALSE(other.accessibility());
  EXPECT_TRUE(other.restartNote().isEmpty());
  EXPECT_TRUE(log.lastCheck().startsWith("Couldn't switch accessibility on"));
}

TEST_F(PermissionsTest, AskingForTheScreenRecordsConsentAndAwaitsARelaunch) {
  EXPECT_FALSE(permissions->screen());
  permissions->request(PermissionKind::screen);
  EXPECT_TRUE(permissions->screen());
  EXPECT_TRUE(readBoolDefault(Permissions::screenConsentKey()));
  EXPECT_TRUE(Permissions::wasAsked(PermissionKind::screen));
  EXPECT_TRUE(permissions->screenPendingRelaunch());
  EXPECT_EQ(desktop.done, QStringList{"guide screen"});
  // Withdrawn consent reads as not granted; asking again opens its place.
  setDefault(Permissions::screenConsentKey(), false);
  permissions->refresh();
  EXPECT_FALSE(permissions->screen());
  permissions->request(PermissionKind::screen);
  EXPECT_EQ(desktop.done, (QStringList{"guide screen", "settings screen", "guide screen"}));
}

TEST_F(PermissionsTest, CalendarOpensItsPlaceOnlyWhenTheAnswerIsNo) {
  struct Case {
    const char* what;
    Permissions::CalendarStatus after;
    QStringList done;
    bool granted;
  };
  const std::vector<Case> cases{
      {"still undecided", Permissions::CalendarStatus::notDetermined, {"calendar on"}, false},
      {"unreadable", Permissions::CalendarStatus::denied, {"calendar on", "settings calendar", "guide calendar"}, false},
      {"readable", Permissions::CalendarStatus::fullAccess, {"calendar on"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDesktop d;
    d.calendarAfterAsking = c.after;
    Permissions p(d.platform(), &log);
    p.request(PermissionKind::calendar);
    settle();
    EXPECT_EQ(d.done, c.done);
    EXPECT_EQ(p.calendar(), c.granted);
  }
}

TEST_F(PermissionsTest, PollsOnlyWhileSomeoneWatches) {
  permissions->startWatching();
  permissions->startWatching();
  permissions->stopWatching();
  EXPECT_TRUE(permissions->polling());
  permissions->stopWatching();
  EXPECT_FALSE(permissions->polling());
  permissions->stopWatching();
  EXPECT_EQ(permissions->watchers(), 0);
  EXPECT_FALSE(permissions->polling());
  // Starting to watch reads the desktop at once.
  desktop.busOn = true;
  permissions->startWatching();
  EXPECT_TRUE(permissions->accessibility());
  permissions->stopWatching();
}

TEST_F(PermissionsTest, RelaunchPassesThePathAsAnArgumentAndReportsFailure) {
  permissions->relaunch();
  const QString expected = "/bin/sh -c|sleep 1; exec \"$0\"|" + QCoreApplication::applicationFilePath();
  EXPECT_EQ(desktop.done, (QStringList{expected, "quit"}));
  desktop.done.clear();
  desktop.startWorks = false;
  permissions->relaunch();
  EXPECT_EQ(desktop.done, QStringList{expected});
  EXPECT_EQ(log.lastCheck(), QStringLiteral("Restart failed: No such file"));
}

// Onboarding's calendar answer and the connector's come from one list of
// folders: a calendar in any of them, or in a folder the user added, is
// found by both.
TEST_F(PermissionsTest, TheDesktopCalendarAnswerAgreesWithTheConnectorForEveryFolder) {
  const QString event = QStringLiteral(
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:20270101T100000Z\r\n"
      "SUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  struct Case {
    const char* where;  // under the home folder; empty: none
    bool added;         // in a folder named by the "calendarFolders" setting
  };
  const Case cases[] = {
      {"", false},
      {".local/share/calendars/personal/event.ics", false},
      {".calendars/work/event.ics", false},
      {".local/share/evolution/calendar/system/calendar.ics", false},
      {"Documents/cals/event.ics", true},
  };
  SimAccessibility bus;
  const QByteArray realHome = qgetenv("HOME");
  for (const Case& c : cases) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    removeDefault("calendarFolders");
    const QString where = QString::fromUtf8(c.where);
    if (!where.isEmpty()) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(home.filePath(where)).path()));
      QFile file(home.filePath(where));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(event.toUtf8());
    }
    if (c.added) IcsCalendarSource::addUserFolder(QFileInfo(home.filePath(where)).path());
    const Permissions::CalendarStatus onboarding = Permissions::desktopPlatform(bus).calendarStatus();
    IcsCalendarSource connector;
    const bool found = connector.requestAccess();
    EXPECT_EQ(found, !where.isEmpty()) << c.where;
    EXPECT_EQ(onboarding == Permissions::CalendarStatus::fullAccess, found) << c.where;
    EXPECT_EQ(connector.calendarFiles().size(), where.isEmpty() ? 0 : 1) << c.where;
    removeDefault("calendarAccessAsked");
  }
  qunsetenv("XDG_DATA_HOME");
  qputenv("HOME", realHome);
}

TEST(PermissionsSettings, KeepsThePaneAddresses) {
  EXPECT_EQ(Permissions::settingsURL(PermissionKind::calendar)->toString(),
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"));
}

}  // namespace
}  // namespace quen
