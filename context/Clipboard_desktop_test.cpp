// Copies made by real applications in a private X session reach the
// clipboard block; a copy a password manager marks never does.
#include "context/ClipboardConnector.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/testing/DesktopSession.h"
#include "records/RequestLog.h"

#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

DesktopSession* session = nullptr;
QString startError;

class ClipboardDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session) << "the desktop session did not start: " << startError.toStdString();
    ASSERT_TRUE(workspace.isConnected());
    connector.setEnabled(true);
  }
  void TearDown() override {
    if (session) session->stopLaunched();
  }

  // Starts a program that copies and waits until the clipboard moved.
  void copyWith(const QStringList& argv) {
    const qint64 before = clipboard.changeCount();
    ASSERT_GT(session->launch(argv), 0) << argv.join(' ').toStdString();
    ASSERT_TRUE(DesktopSession::waitFor([&] { return clipboard.changeCount() != before; }))
        << "no copy from " << argv.join(' ').toStdString();
    // The program hands its copy out once its event loop runs.
    ASSERT_TRUE(DesktopSession::waitFor([&] { return clipboard.plainText().has_value(); }));
    connector.poll();
  }

  X11Workspace workspace;
  QtClipboard clipboard{workspace};
  RequestLog log{Clock::system()};
  ClipboardConnector connector{{&clipboard, &workspace, &Clock::system(), &log}};
};

TEST_F(ClipboardDesktopTest, textCopiedInAQtProgramIsOffered) {
  const QString text = QStringLiteral("The venue changed to the Albert Hall, doors at 7");
  copyWith({QStringLiteral(QUEN_TEST_FIELDS_APP), QStringLiteral("--copy=") + text});
  const QString block = connector.contextBlock(QStringLiteral("Nothing about it on the page"));
  EXPECT_TRUE(block.contains(text)) << block.toStdString() << " / " << connector.lastWhy().toStdString();
  // Text the page already shows is left out.
  EXPECT_EQ(connector.contextBlock(QStringLiteral("Note: ") + text), "");
}

TEST_F(ClipboardDesktopTest, textCopiedInAGtkEntryIsOffered) {
  const QString text = QStringLiteral("Flight BA 2490 leaves from gate 12");
  const qint64 before = clipboard.changeCount();
  ASSERT_GT(session->launch({QStringLiteral("zenity"), QStringLiteral("--entry"), QStringLiteral("--title=Quen Copy"),
                             QStringLiteral("--entry-text=") + text}),
            0);
  // Select the entry's text and copy it, as a user would.
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                              {"search", "--sync", "--name", "Quen Copy", "windowfocus", "--sync", "key",
                               "--clearmodifiers", "ctrl+a", "ctrl+c"}),
            0);
  ASSERT_TRUE(DesktopSession::waitFor([&] { return clipboard.changeCount() != before; })) << "zenity copied nothing";
  ASSERT_TRUE(DesktopSession::waitFor([&] { return clipboard.plainText().has_value(); }));
  connector.poll();
  EXPECT_TRUE(connector.contextBlock({}).contains(text)) << connector.lastWhy().toStdString();
}

TEST_F(ClipboardDesktopTest, aCopyMarkedSecretIsNeverOffered) {
  copyWith({QStringLiteral(QUEN_TEST_FIELDS_APP), QStringLiteral("--copy-secret=correct horse battery staple")});
  EXPECT_TRUE(clipboard.types().contains(Clipboard::secretHintType())) << clipboard.types().join(' ').toStdString();
  EXPECT_EQ(connector.contextBlock({}), "");
  EXPECT_FALSE(connector.lastWhy().isEmpty());
}

}  // namespace
}  // namespace quen

// The clipboard needs a QGuiApplication on the session's display, so the
// session starts before the application does.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  auto session = std::make_unique<quen::DesktopSession>();
  if (session->start(&quen::startError)) {
    quen::session = session.get();
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  QGuiApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  quen::session = nullptr;
  return result;
}
