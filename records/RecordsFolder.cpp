#include "records/RecordsFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quen {
namespace {

bool fail(QString* reason, const QString& text) {
  if (reason) *reason = text;
  return false;
}

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

bool isOwnRecordsFolder(const QString& folder, QString* reason) {
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
    return errno == ENOENT ? true : fail(reason, folder + ": " + systemReason());
  if (S_ISLNK(st.st_mode)) return fail(reason, folder + " is a link; nothing is written or removed through it");
  return true;
}

QFileInfoList recordsFolderEntries(const QString& folder) {
  if (!isOwnRecordsFolder(folder)) return {};
  return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::optional<QByteArray> readRecordsFile(const QString& path, qint64 limit, QString* reason) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fail(reason, path + ": " + (errno == ELOOP ? QStringLiteral("a link is not read") : systemReason()));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(reason, path + " is not a regular file");
    return std::nullopt;
  }
  QByteArray data;
  data.resize(qsizetype(std::min<qint64>(limit, qint64(st.st_size))));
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
