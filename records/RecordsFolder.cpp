#include "records/RecordsFolder.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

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
  QString why;
  const std::optional<QByteArray> data = readRegularFile(path, limit, {.followLinks = false, .cutAtLimit = true}, &why);
  if (!data) fail(reason, why == u"not a regular file" ? path + " is not a regular file" : path + ": " + why);
  return data;
}

}  // namespace quen
