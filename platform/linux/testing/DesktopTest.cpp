#include "platform/linux/testing/DesktopTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMultiHash>
#include <QUrl>

namespace quen {

DesktopSession* DesktopTest::session = nullptr;
AtspiAccessibility* DesktopTest::ax = nullptr;
X11Workspace* DesktopTest::workspace = nullptr;
X11KeyInput* DesktopTest::keys = nullptr;
QString DesktopTest::startError;

void DesktopTest::SetUpTestSuite() {
  session = new DesktopSession;
  if (!session->start(&startError)) return;
  ax = new AtspiAccessibility;
  workspace = new X11Workspace;
  keys = new X11KeyInput;
}

void DesktopTest::TearDownTestSuite() {
  delete keys;
  delete workspace;
  delete ax;
  keys = nullptr;
  workspace = nullptr;
  ax = nullptr;
  delete session;
  session = nullptr;
}

void DesktopTest::SetUp() {
  ASSERT_TRUE(ax) << "the desktop session did not start: " << startError.toStdString();
  ASSERT_TRUE(workspace->isConnected());
  ASSERT_TRUE(keys->isConnected());
}

void DesktopTest::TearDown() {
  if (keys) keys->releaseAllKeys();
  if (session) session->stopLaunched();
}

qint32 DesktopTest::launchFocused(const QStringList& argv, const QString& wantRole,
                                  const QMap<QString, QString>& env, std::chrono::milliseconds timeout) {
  const qint32 launched = session->launch(argv, env);
  EXPECT_GT(launched, 0) << argv.join(' ').toStdString();
  if (!launched) return 0;
  // Some programs open their windows from a child process.
  qint32 pid = 0;
  const bool windowed = DesktopSession::waitFor([&] {
    for (qint32 p : processTree(launched)) {
      if (!workspace->windowsOfPid(p).isEmpty()) {
        pid = p;
        return true;
      }
    }
    return false;
  }, timeout);
  EXPECT_TRUE(windowed) << "no window for " << argv.join(' ').toStdString();
  if (!windowed) return 0;
  // A window focused before its toolkit is ready may not pass the focus
  // on to its field: focus it again now and then.
  QElapsedTimer sinceFocus;
  const bool ready = DesktopSession::waitFor([&] {
    if (!sinceFocus.isValid() || sinceFocus.elapsed() > 700) {
      workspace->focusWindow(workspace->windowsOfPid(pid).value(0));
      sinceFocus.start();
    }
    Element e = ax->focusedElement(pid).element;
    return e && e->role() == wantRole;
  }, timeout);
  EXPECT_TRUE(ready) << "no focused " << wantRole.toStdString() << " in " << argv.join(' ').toStdString();
  return ready ? pid : 0;
}

qint32 DesktopTest::launchSteady(const TestApp& app) {
  const qint32 pid = launchFocused(app.command(), app.role, app.env, app.startLimit);
  if (pid <= 0) return 0;
  Element field;
  QElapsedTimer kept;
  DesktopSession::waitFor([&] {
    Element now = focused(pid);
    if (!now || now->role() != app.role) return false;
    if (!sameElement(now, field)) {
      field = now;
      kept.start();
    }
    return kept.elapsed() > 700;
  }, std::chrono::seconds(30));
  return pid;
}

QList<qint32> DesktopTest::processTree(qint32 pid) {
  QMultiHash<qint32, qint32> children;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint32 child = entry.toInt(&isPid);
    if (!isPid) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) children.insert(fields[1].toInt(), child);
  }
  QList<qint32> out{pid};
  for (qsizetype i = 0; i < out.size(); ++i) out += children.values(out[i]);
  return out;
}

QString DesktopTest::freshFolder(const QString& name) {
  static int count = 0;
  const QString path = (session ? session->home() : QDir::tempPath()) + QStringLiteral("/%1-%2").arg(name).arg(++count);
  QDir().mkpath(path);
  return path;
}

QStringList DesktopTest::firefoxCommand(const QString& url) {
  const QString profile = freshFolder(QStringLiteral("firefox"));
  QFile prefs(profile + QStringLiteral("/user.js"));
  if (prefs.open(QIODevice::WriteOnly)) {
    prefs.write("user_pref(\"accessibility.force_disabled\", -1);\n"
                "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                "user_pref(\"ui.key.menuAccessKeyFocuses\", false);\n");
  }
  return {QStringLiteral("firefox-esr"), QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile, url};
}

QStringList DesktopTest::chromiumCommand(const QString& url) {
  // Tests run as root in CI, where Chromium's sandbox refuses to start.
  return {QStringLiteral("chromium"), QStringLiteral("--no-sandbox"), QStringLiteral("--force-renderer-accessibility"),
          QStringLiteral("--user-data-dir=") + freshFolder(QStringLiteral("chromium")), QStringLiteral("--no-first-run"),
          QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-gpu"),
          QStringLiteral("--password-store=basic"), url};
}

QStringList DesktopTest::libreOfficeWriterCommand() {
  // No tip of the day: its dialog would take the focus from the document.
  const QString profile = freshFolder(QStringLiteral("libreoffice"));
  QDir().mkpath(profile + QStringLiteral("/user"));
  QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
  if (settings.open(QIODevice::WriteOnly)) {
    settings.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\">"
        "<value>false</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" oor:op=\"fuse\">"
        "<value>false</value></prop></item>\n"
        "</oor:items>\n");
  }
  // The script starts the program as a child, again after making a profile.
  return {QStringLiteral("soffice"), QStringLiteral("--writer"), QStringLiteral("--norestore"),
          QStringLiteral("--nologo"), QStringLiteral("--nofirststartwizard"),
          QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString()};
}

QString DesktopTest::testPageUrl() { return QUrl::fromLocalFile(QStringLiteral(QUEN_TEST_PAGE)).toString(); }

bool DesktopTest::moveCaretTo(const Element& field, qsizetype target) {
  // A browser busy with a keymap change drops or delays a key now and
  // then: press towards the target until the caret is there.
  for (int presses = 0; presses < 40; ++presses) {
    const auto range = field->selectedRange();
    if (!range) return false;
    if (range->location == target && range->length == 0) return true;
    keys->pressKey({range->location > target ? Qt::Key_Left : Qt::Key_Right, {}});
    DesktopSession::waitFor([&] { return field->selectedRange() != range; }, std::chrono::seconds(5));
  }
  return false;
}

Element DesktopTest::focused(qint32 pid) { return ax->focusedElement(pid).element; }

bool DesktopTest::waitForText(qint32 pid, const QString& want) {
  return DesktopSession::waitFor([&] {
    Element e = focused(pid);
    return e && e->text() == want;
  });
}

}  // namespace quen
