// Quenbrook started twice in a desktop session that has no tray: the first
// run shows its settings window, a second start hands over to it and ends,
// and a run that crashed leaves nothing in the way of the next one.

#include "app/SingleInstance.h"
#include "platform/linux/testing/DesktopTest.h"
#include "platform/linux/testing/Xdotool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <gtest/gtest.h>

#include <csignal>

namespace quen {
namespace {

bool showsSettings(qint64 pid) {
  for (const QRect& r : visibleWindowsOf(pid))
    if (r.width() >= 880 && r.height() >= 700) return true;
  return false;
}

class SingleInstanceDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
    // Onboarding done: no model is fetched at start, and the settings
    // window is where a session without a tray leads.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quenbrook";
    ASSERT_TRUE(QDir().mkpath(config));
    QSettings settings(config + "/Quenbrook.conf", QSettings::IniFormat);
    settings.setValue("onboardingDone", true);
    settings.sync();
  }

  void TearDown() override {
    for (QProcess* p : runs) {
      if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(10000)) p->kill();
        p->waitForFinished(5000);
      }
      delete p;
    }
    DesktopTest::TearDown();
  }

  // Quenbrook in the session (its environment is this process's).
  QProcess* start() {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUENBROOK_HOME", session->home() + "/quenbrook");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_FORCE_STDERR_LOGGING", "1");
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(QUEN_APP_BINARY), {});
    runs << p;
    return p;
  }

  // Reads the run's output until it holds `line`; false when it never does.
  static bool waitForLine(QProcess* p, QByteArray& seen, const QByteArray& line) {
    QElapsedTimer timer;
    timer.start();
    while (!seen.contains(line) && timer.elapsed() < 30000 && p->state() != QProcess::NotRunning) {
      p->waitForReadyRead(200);
      seen += p->readAll();
    }
    seen += p->readAll();
    return seen.contains(line);
  }

  static QString socketPath() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + "/" + SingleInstance::sessionName(session->display()) +
           ".socket";
  }

  QList<QProcess*> runs;
};

TEST_F(SingleInstanceDesktopTest, ASecondStartHandsOverAndTheFirstShowsItsSettings) {
  QProcess* first = start();
  QByteArray firstOut;
  ASSERT_TRUE(waitForLine(first, firstOut, "Settings window opened: there is no tray in this session"))
      << firstOut.toStdString();
  EXPECT_TRUE(DesktopSession::waitFor([&] { return showsSettings(first->processId()); }))
      << "no settings window on screen";
  ASSERT_TRUE(QFile::exists(socketPath()));

  QProcess* second = start();
  ASSERT_TRUE(second->waitForFinished(20000));
  const QByteArray secondOut = second->readAll();
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0) << secondOut.toStdString();
  EXPECT_TRUE(secondOut.contains("Quenbrook already runs in this session")) << secondOut.toStdString();
  EXPECT_FALSE(secondOut.contains("Quenbrook started")) << secondOut.toStdString();
  EXPECT_TRUE(waitForLine(first, firstOut, "Settings window opened: Quenbrook was started again"))
      << firstOut.toStdString();
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(showsSettings(first->processId()));

  // A clean quit takes the socket with it.
  ::kill(pid_t(first->processId()), SIGTERM);
  ASSERT_TRUE(first->waitForFinished(20000));
  EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first->exitCode(), 0) << (firstOut + first->readAll()).toStdString();
  EXPECT_FALSE(QFile::exists(socketPath()));
}

TEST_F(SingleInstanceDesktopTest, AStartAfterACrashTakesTheSessionOver) {
  QProcess* crashed = start();
  QByteArray out;
  ASSERT_TRUE(waitForLine(crashed, out, "Quenbrook started")) << out.toStdString();
  crashed->kill();  // SIGKILL: no clean-up at all
  ASSERT_TRUE(crashed->waitForFinished(5000));
  ASSERT_TRUE(QFile::exists(socketPath()));  // left behind

  QProcess* next = start();
  QByteArray nextOut;
  ASSERT_TRUE(waitForLine(next, nextOut, "Quenbrook started")) << nextOut.toStdString();
  EXPECT_FALSE(nextOut.contains("already runs")) << nextOut.toStdString();
  // And it is the one a later start finds.
  QProcess* later = start();
  ASSERT_TRUE(later->waitForFinished(20000));
  EXPECT_EQ(later->exitCode(), 0) << later->readAll().toStdString();
  EXPECT_TRUE(waitForLine(next, nextOut, "Settings window opened: Quenbrook was started again"))
      << nextOut.toStdString();
}

}  // namespace
}  // namespace quen
