#include "core/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quen {

QString appFolder() {
  const QString home = qEnvironmentVariable("QUENBROOK_HOME");
  if (!home.isEmpty()) return QDir::cleanPath(home);
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quenbrook");
}

QString cacheFolder() {
  const QString home = qEnvironmentVariable("QUENBROOK_HOME");
  if (!home.isEmpty()) return QDir::cleanPath(home + "/Caches");
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Quenbrook");
}

QString childPath(const QString& folder, const QString& name) {
  if (name.isEmpty() || name.contains(QChar(0)) || name.startsWith('/') || name.contains('\\')) return QString();
  const QStringList segments = name.split('/');
  for (const QString& s : segments)
    if (s.isEmpty() || s == "." || s == "..") return QString();
  return QDir::cleanPath(folder + '/' + name);
}

bool ensureFolder(const QString& path, QString* error) {
  // Each missing folder on the way is made in turn, so a failure names the
  // system's reason rather than only the path.
  const QString full = QDir::cleanPath(QDir().absoluteFilePath(path));
  for (qsizetype end = 1; end <= full.size(); ++end) {
    if (end < full.size() && full[end] != u'/') continue;
    const QByteArray prefix = QFile::encodeName(full.left(end));
    if (::mkdir(prefix.constData(), 0777) == 0) continue;
    int reason = errno;
    if (reason == EEXIST) {
      struct stat st {};
      if (::stat(prefix.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      reason = ENOTDIR;
    }
    if (error) *error = QString::fromLocal8Bit(std::strerror(reason));
    return false;
  }
  return true;
}

bool createPrivateFile(const QString& file, QString& error) {
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace quen
