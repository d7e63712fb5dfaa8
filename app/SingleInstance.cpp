#include "app/SingleInstance.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quen {
namespace {

const QByteArray kShowSettings = "settings\n";
const QByteArray kShown = "ok\n";
constexpr qint64 kConnectMs = 1000;
constexpr qint64 kAnswerMs = 3000;
constexpr qint64 kGiveUpMs = 15000;
constexpr qint64 kLongestMessage = 64;

}  // namespace

SingleInstance::SingleInstance(QString folder, const QString& display, QObject* parent)
    : QObject(parent), base_(QDir(folder).filePath(sessionName(display))) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::~SingleInstance() {
  server_.close();  // removes the socket file
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::defaultFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
  return QDir::tempPath();
}

QString SingleInstance::sessionName(const QString& display) {
  static const QRegularExpression screen(QStringLiteral(R"((:\d+)\.\d+$)"));
  QString d = display.trimmed();
  d.replace(screen, QStringLiteral("\\1"));
  if (d.isEmpty()) d = QStringLiteral("none");
  for (QChar& c : d)
    if (!(c.unicode() < 128 && c.isLetterOrNumber()) && c != u'.' && c != u'-') c = u'_';
  return QStringLiteral("quenbrook-%1-%2").arg(::getuid()).arg(d);
}

SingleInstance::Claim SingleInstance::claim() {
  QUEN_ASSERT_MAIN_THREAD();
  // A run that is quitting (an update or a move starting the new copy)
  // holds the lock but answers nobody: wait for it to go, then take over.
  QElapsedTimer waited;
  waited.start();
  while (true) {
    if (lock()) {
      // A socket file left by a run that crashed would make listen() fail.
      QLocalServer::removeServer(socketPath());
      if (!server_.listen(socketPath()))
        qCWarning(logCategory("app")).noquote()
            << QStringLiteral("A later start cannot reach this one at %1: %2").arg(socketPath(), server_.errorString());
      return Claim::first;
    }
    if (handOver()) return Claim::handedOver;
    if (waited.elapsed() >= kGiveUpMs) return Claim::failed;
    QThread::msleep(100);
  }
}

bool SingleInstance::lock() {
  const QString path = base_ + QStringLiteral(".lock");
  lockFd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    // Without the lock this run goes on alone rather than not at all.
    qCWarning(logCategory("app")).noquote()
        << QStringLiteral("Cannot open %1 (%2); a second start will not find this one")
               .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
  }
  // The kernel drops the lock with the process, so a crashed run leaves none.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
  const int failure = errno;
  ::close(lockFd_);
  lockFd_ = -1;
  if (failure == EWOULDBLOCK) return false;
  qCWarning(logCategory("app")).noquote()
      << QStringLiteral("Cannot lock %1 (%2); a second start will not find this one")
             .arg(path, QString::fromLocal8Bit(std::strerror(failure)));
  return true;
}

bool SingleInstance::handOver() {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(int(kConnectMs))) {
    // The running one listens right after it takes the lock.
    error_ = QStringLiteral("Quenbrook already runs in this session but cannot be reached at %1: %2")
                 .arg(socketPath(), socket.errorString());
    return false;
  }
  socket.write(kShowSettings);
  QElapsedTimer waited;
  waited.start();
  while (!socket.canReadLine() && waited.elapsed() < kAnswerMs &&
         socket.waitForReadyRead(int(kAnswerMs - waited.elapsed()))) {
  }
  if (socket.canReadLine() && socket.readLine() == kShown) return true;
  error_ = QStringLiteral("Quenbrook already runs in this session but did not answer at %1").arg(socketPath());
  return false;
}

void SingleInstance::serve() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestMessage) socket->abort();
        return;
      }
      const bool asked = socket->readLine(kLongestMessage) == kShowSettings;
      if (asked) {
        socket->write(kShown);
        socket->flush();
      }
      socket->disconnectFromServer();
      if (asked) emit activationRequested();
    });
  }
}

}  // namespace quen
