#include "app/SingleInstance.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quen {
namespace {

TEST(SingleInstance, OneSessionPerUserAndDisplay) {
  const QString user = QString::number(::getuid());
  struct Case {
    QString display, name;
  } cases[] = {
      {":0", "quenbrook-" + user + "-_0"},
      {":0.0", "quenbrook-" + user + "-_0"},
      {" :1 ", "quenbrook-" + user + "-_1"},
      {"localhost:10.0", "quenbrook-" + user + "-localhost_10"},
      {"host.example:2.1", "quenbrook-" + user + "-host.example_2"},
      {"/tmp/../x:3", "quenbrook-" + user + "-_tmp_.._x_3"},
      {"", "quenbrook-" + user + "-none"},
  };
  for (const Case& c : cases) EXPECT_EQ(SingleInstance::sessionName(c.display), c.name) << c.display.toStdString();
}

// The lock and socket a crashed run leaves: the socket file stays, its
// server is gone, and the kernel has dropped the lock.
TEST(SingleInstance, ARunThatCrashedLeavesNothingInTheWay) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  SingleInstance earlier(folder.path(), ":5");
  {
    // A bound socket whose owner went away.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(earlier.socketPath());
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    QFile lock(folder.filePath(SingleInstance::sessionName(":5") + ".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::exists(earlier.socketPath()));

  SingleInstance instance(folder.path(), ":5");
  EXPECT_EQ(instance.claim(), SingleInstance::Claim::first);
  // It answers a later start.
  int asked = 0;
  QObject::connect(&instance, &SingleInstance::activationRequested, [&] { ++asked; });
  QLocalSocket later;
  later.connectToServer(instance.socketPath());
  ASSERT_TRUE(later.waitForConnected(2000)) << later.errorString().toStdString();
  later.write("settings\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return later.canReadLine(); }, 5000));
  EXPECT_EQ(later.readLine(), "ok\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
  // Anything else is not a request.
  QLocalSocket stranger;
  stranger.connectToServer(instance.socketPath());
  ASSERT_TRUE(stranger.waitForConnected(2000));
  stranger.write("open everything\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 5000));
  EXPECT_EQ(asked, 1);
}

// An update or a move starts the new copy while the old one is quitting:
// it holds the lock and its socket takes connections, but its event loop has
// ended. The new copy waits for the lock rather than giving up.
TEST(SingleInstance, AStartWaitsForARunThatIsQuitting) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString base = folder.filePath(SingleInstance::sessionName(":6"));
  const int held = ::open(QFile::encodeName(base + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  QLocalServer quitting;  // never served: this thread is inside claim()
  ASSERT_TRUE(quitting.listen(base + ".socket"));
  // The old run's exit, some time after the new one began to wait.
  std::thread exits([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(held);
  });
  SingleInstance instance(folder.path(), ":6");
  const SingleInstance::Claim claim = instance.claim();
  exits.join();
  EXPECT_EQ(claim, SingleInstance::Claim::first) << instance.error().toStdString();
}

}  // namespace
}  // namespace quen
