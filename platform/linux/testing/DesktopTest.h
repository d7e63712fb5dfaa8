#pragma once
// A gtest fixture for tests against real applications: one private desktop
// session per test binary (libatspi connects once per process), the Linux
// layers made after it, and helpers to start an application with the
// keyboard focus in its field. Applications a test starts are stopped after
// it; the session is stopped when the binary's tests end.

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11KeyInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/testing/DesktopSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace quen {

// An application tests type into: how to start it and the role of its field.
struct TestApp {
  const char* name;
  std::function<QStringList()> command;
  QString role;
  QMap<QString, QString> env;
  std::chrono::milliseconds startLimit;
};
inline std::ostream& operator<<(std::ostream& out, const TestApp& app) { return out << app.name; }

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Starts `argv` (with `env` added), waits for its window (or a child
  // process's), focuses it and waits until its focused element has
  // `wantRole`. Returns the pid of the window's process (0 on failure, with
  // the test failed).
  qint32 launchFocused(const QStringList& argv, const QString& wantRole, const QMap<QString, QString>& env = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Starts `app` with its field focused and waits until one field has kept
  // the focus for a moment: big programs replace their first field while
  // they load.
  qint32 launchSteady(const TestApp& app);
  Element focused(qint32 pid);
  // Presses Left or Right until the caret of `field` is at `target`.
  bool moveCaretTo(const Element& field, qsizetype target);
  // Waits until the focused element of `pid` holds `want`.
  bool waitForText(qint32 pid, const QString& want);

 public:
  // Commands for real applications, each with a fresh profile in the
  // session's home and its accessibility on.
  static QStringList firefoxCommand(const QString& url);
  static QStringList chromiumCommand(const QString& url);
  static QStringList libreOfficeWriterCommand();
  // A small local page with a text area, as a file:// address.
  static QString testPageUrl();
  // The process and all its descendants, parents first.
  static QList<qint32> processTree(qint32 pid);
  // A new folder in the session's home.
  static QString freshFolder(const QString& name);

 protected:
  static DesktopSession* session;
  static AtspiAccessibility* ax;
  static X11Workspace* workspace;
  static X11KeyInput* keys;
  static QString startError;
};

}  // namespace quen
