#include "app/MoveToApplications.h"

#include "app/testing/TestFiles.h"
#include "records/RequestLog.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quen {
namespace {

using testing::readFile;
using testing::writeFile;

class MoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    home = dir.path() + "/home";
    roots.home = home;
    roots.temporary = {dir.path() + "/tmp"};
    roots.downloads = {home + "/Downloads"};
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());  // the trash stays inside the test
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/config");
    log.setDiskSwitch([] { return false; });
  }
  void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

  // A program folder with its executable in bin/ and a library beside it.
  QString makeBundle(const QString& folder) {
    writeFile(folder + "/bin/quenbrook", "program");
    QFile::setPermissions(folder + "/bin/quenbrook", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(folder + "/lib/libmlx.so", "library");
    return folder + "/bin/quenbrook";
  }

  MoveServices services(const QString& exe, bool answer = true) {
    MoveServices s;
    s.executable = exe;
    s.roots = roots;
    s.askToMove = [this, answer] {
      ++asked;
      return answer;
    };
    s.showFailure = [this](const QString& reason) { failures << reason; };
    s.startDetached = [this](const QString& program, const QStringList& args, QString* error) {
      started << (QStringList{program} + args);
      if (!startWorks && error) *error = "no such program";
      return startWorks;
    };
    s.quit = [this] { ++quits; };
    s.log = &log;
    return s;
  }

  QTemporaryDir dir;
  QString home;
  InstallRoots roots;
  RequestLog log;
  int asked = 0;
  int quits = 0;
  bool startWorks = true;
  QStringList failures;
  QList<QStringList> started;
};

TEST_F(MoveTest, TheDecisionFollowsWhereTheProgramRuns) {
  writeFile(dir.path() + "/build/CMakeCache.txt");
  writeFile(dir.path() + "/tmp/ci/build/CMakeCache.txt");
  ASSERT_TRUE(QDir().mkpath(home + "/.local/lib/Quenbrook"));
  ASSERT_TRUE(QFile::link(home + "/.local/lib/Quenbrook", home + "/apps-link"));
  struct Case {
    QString path;
    InstallPlace place;
  } cases[] = {
      {home + "/.local/lib/Quenbrook", InstallPlace::installed},
      {home + "/apps-link", InstallPlace::installed},  // judged by where the link leads
      {QStringLiteral("/usr/lib/quenbrook"), InstallPlace::installed},
      {QStringLiteral("/opt/quenbrook"), InstallPlace::installed},
      {home + "/Applications/Quenbrook.AppImage", InstallPlace::installed},
      {QStringLiteral("/Applications/Quenbrook.AppImage"), InstallPlace::installed},
      {home + "/Applicationsx/Quenbrook.AppImage", InstallPlace::elsewhere},
      {home + "/Downloads/Quenbrook", InstallPlace::download},
      {dir.path() + "/tmp/Quenbrook", InstallPlace::temporary},
      {dir.path() + "/tmp/ci/build", InstallPlace::buildFolder},  // a clean clone's build in a temporary folder
      {dir.path() + "/build", InstallPlace::buildFolder},
      {home + "/src/Quenbrook", InstallPlace::elsewhere},
      {home + "/.localx/Quenbrook", InstallPlace::elsewhere},
      {dir.path() + "/tmpfiles/Quenbrook", InstallPlace::elsewhere},
  };
  for (const Case& c : cases) EXPECT_EQ(installPlace(c.path, roots), c.place) << c.path.toStdString();
  EXPECT_TRUE(isInApplications(home + "/.local/lib/Quenbrook/bin/quenbrook", roots));
  EXPECT_FALSE(isInApplications(home + "/Downloads/Quenbrook/bin/quenbrook", roots));
  EXPECT_EQ(bundleFolder("/a/Quenbrook/bin/quenbrook"), "/a/Quenbrook");
  EXPECT_EQ(bundleFolder("/a/Quenbrook/quenbrook"), "/a/Quenbrook");
}

TEST_F(MoveTest, OnlyACopyInATemporaryOrDownloadFolderIsOffered) {
  writeFile(dir.path() + "/build/CMakeCache.txt");
  for (const QString& folder : {dir.path() + "/build", home + "/.local/lib/Quenbrook", home + "/src/Quenbrook"}) {
    EXPECT_FALSE(moveToApplicationsIfNeeded(services(makeBundle(folder))));
  }
  EXPECT_EQ(asked, 0);

  const QString exe = makeBundle(home + "/Downloads/Quenbrook 2");
  EXPECT_FALSE(moveToApplicationsIfNeeded(services(exe, false)));  // "Not Now"
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(QFileInfo::exists(exe));
  EXPECT_FALSE(QFileInfo::exists(home + "/.local/lib/Quenbrook 2"));
  EXPECT_TRUE(started.isEmpty());
}

TEST_F(MoveTest, AMoveCopiesTheFolderLinksItAndRestartsFromTheNewPlace) {
  const QString exe = makeBundle(home + "/Downloads/Quen \"brook's\" $HOME");
  // An older copy at the destination is replaced.
  writeFile(home + "/.local/lib/Quen \"brook's\" $HOME/bin/old-file");

  ASSERT_TRUE(moveToApplicationsIfNeeded(services(exe)));
  const QString destination = home + "/.local/lib/Quen \"brook's\" $HOME";
  const QString newExe = destination + "/bin/quenbrook";
  EXPECT_EQ(readFile(newExe), "program");
  EXPECT_EQ(readFile(destination + "/lib/libmlx.so"), "library");
  EXPECT_TRUE(QFileInfo(newExe).isExecutable());
  EXPECT_FALSE(QFileInfo::exists(destination + "/bin/old-file"));
  EXPECT_FALSE(QFileInfo::exists(exe)) << "the old copy goes to the trash";
  EXPECT_EQ(QFileInfo(home + "/.local/bin/quenbrook").symLinkTarget(), newExe);
  const QString entry = readFile(home + "/.local/share/applications/quenbrook.desktop");
  EXPECT_TRUE(entry.contains("\nExec=" + desktopExecValue(newExe) + "\n")) << entry.toStdString();

  EXPECT_TRUE(QSettings("Quenbrook", "Quenbrook").value("expectNewCopy").toBool());
  ASSERT_EQ(started.size(), 1);
  // The path travels as an argument, never inside the command text.
  EXPECT_EQ(started[0], (QStringList{"/bin/sh", "-c", "sleep 1; exec \"$0\"", newExe}));
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(failures.isEmpty());
}

TEST_F(MoveTest, LinksInsideTheFolderAreCopiedAsLinksThatLeadIntoTheNewCopy) {
  const QString old = home + "/Downloads/Quenbrook";
  const QString exe = makeBundle(old);
  writeFile(old + "/lib/libmlx.so.0.29", "versioned library");
  ASSERT_TRUE(QFile::remove(old + "/lib/libmlx.so"));
  ASSERT_EQ(::symlink("libmlx.so.0.29", QFile::encodeName(old + "/lib/libmlx.so").constData()), 0);
  ASSERT_EQ(::symlink("../lib", QFile::encodeName(old + "/bin/lib").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(old + "/lib/libmlx.so.0.29").constData(),
                      QFile::encodeName(old + "/libmlx-absolute.so").constData()), 0);
  ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(old + "/elsewhere").constData()), 0);

  ASSERT_TRUE(moveToApplicationsIfNeeded(services(exe)));
  ASSERT_FALSE(QFileInfo::exists(old)) << "the old copy went to the trash";
  const QString copy = home + "/.local/lib/Quenbrook";
  struct Case {
    QString link, text;
  } cases[] = {
      {"/lib/libmlx.so", "libmlx.so.0.29"},
      {"/bin/lib", "../lib"},
      {"/libmlx-absolute.so", copy + "/lib/libmlx.so.0.29"},
      {"/elsewhere", "/etc/hostname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.toStdString());
    ASSERT_TRUE(QFileInfo(copy + c.link).isSymLink());
    char text[4096] = {};
    ASSERT_GT(::readlink(QFile::encodeName(copy + c.link).constData(), text, sizeof text - 1), 0);
    EXPECT_EQ(QFile::decodeName(text), c.text);
  }
  EXPECT_EQ(readFile(copy + "/lib/libmlx.so"), "versioned library");
  EXPECT_EQ(readFile(copy + "/bin/lib/libmlx.so"), "versioned library");
  EXPECT_EQ(readFile(copy + "/libmlx-absolute.so"), "versioned library");
}

TEST_F(MoveTest, AFailedCopyLeavesTheOldCopyAndNoHalfCopy) {
  const QString exe = makeBundle(dir.path() + "/tmp/Quenbrook");
  // A file where the programs' folder should be: nothing can be copied
  // there (a folder without write rights would not stop root).
  writeFile(home + "/.local/lib");

  EXPECT_FALSE(moveToApplicationsIfNeeded(services(exe)));
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(log.lastCheck().startsWith("Move to the programs folder failed: ")) << log.lastCheck().toStdString();
  EXPECT_TRUE(QFileInfo::exists(exe));
  EXPECT_FALSE(QFileInfo::exists(home + "/.local/lib/Quenbrook"));
  EXPECT_TRUE(started.isEmpty());
  EXPECT_FALSE(QSettings("Quenbrook", "Quenbrook").contains("expectNewCopy"));
}

TEST_F(MoveTest, ARestartThatCannotStartStillStopsStartUp) {
  startWorks = false;
  ASSERT_TRUE(moveToApplicationsIfNeeded(services(makeBundle(home + "/Downloads/Quenbrook"))));
  EXPECT_EQ(log.lastCheck(), "Restart failed: no such program");
  EXPECT_EQ(quits, 0);
}

TEST_F(MoveTest, DesktopEntryExecValuesAreQuoted) {
  struct Case {
    QString path, exec;
  } cases[] = {
      {"/home/a/.local/lib/Q/bin/quenbrook", "\"/home/a/.local/lib/Q/bin/quenbrook\""},
      {"/home/a b/q", "\"/home/a b/q\""},
      {"/h/\"q\"", "\"/h/\\\\\"q\\\\\"\""},
      {"/h/$x`y`", "\"/h/\\\\$x\\\\`y\\\\`\""},
      {"/h/a\\b", "\"/h/a\\\\\\\\b\""},
      {"/h/100%", "\"/h/100%%\""},
  };
  for (const Case& c : cases) EXPECT_EQ(desktopExecValue(c.path), c.exec) << c.path.toStdString();
}

}  // namespace
}  // namespace quen
