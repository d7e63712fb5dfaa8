#include "core/AtomicFile.h"

#include "core/AppFolder.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quen {
namespace {

bool fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error) {
  if (QString reason; !ensureFolder(QFileInfo(path).absolutePath(), &reason)) return fail(error, reason);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(error, file.errorString());
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return fail(error, file.errorString());
  }
  if (!file.commit()) return fail(error, file.errorString());
  return true;
}

bool appendLine(const QString& path, const QByteArray& line, QString* error) {
  if (line.contains('\n')) return fail(error, QStringLiteral("A line cannot hold a newline"));
  if (QString reason; !ensureFolder(QFileInfo(path).absolutePath(), &reason)) return fail(error, reason);
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(error, QString::fromLocal8Bit(std::strerror(errno)));

  QByteArray record;
  record.reserve(line.size() + 2);
  // A torn last line (no newline) is closed off so this line stands alone.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n') record.append('\n');
  }
  record.append(line);
  record.append('\n');

  const char* p = record.constData();
  qsizetype left = record.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      const QString text = QString::fromLocal8Bit(std::strerror(errno));
      ::close(fd);
      return fail(error, text);
    }
    p += n;
    left -= n;
  }
  ::close(fd);
  return true;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, RegularRead how, QString* why) {
  auto refuse = [why](const QString& text) -> std::optional<QByteArray> {
    if (why) *why = text;
    return std::nullopt;
  };
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (how.followLinks ? 0 : O_NOFOLLOW);
  const int fd = ::open(QFile::encodeName(path).constData(), flags);
  if (fd < 0)
    return refuse(!how.followLinks && errno == ELOOP ? QStringLiteral("a link is not read")
                                                     : QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(QStringLiteral("not a regular file"));
  }
  if (st.st_size > limit && !how.cutAtLimit) {
    ::close(fd);
    return refuse(QStringLiteral("larger than %1 bytes").arg(limit));
  }
  QByteArray data(qsizetype(std::min<qint64>(limit, qint64(st.st_size))), Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < data.size()) {
    const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += n;
  }
  ::close(fd);
  data.truncate(filled);
  return data;
}

}  // namespace quen
