#include "records/testing/RecordsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace quen::testing {

void RecordsTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  oldHome_ = qgetenv("QUENBROOK_HOME");
  qputenv("QUENBROOK_HOME", dir_.path().toUtf8());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path() + "/config");
}

void RecordsTest::TearDown() {
  if (oldHome_.isNull())
    qunsetenv("QUENBROOK_HOME");
  else
    qputenv("QUENBROOK_HOME", oldHome_);
}

void RecordsTest::setDefault(const QString& key, const QVariant& value) {
  QSettings("Quenbrook", "Quenbrook").setValue(key, value);
}

void RecordsTest::removeDefault(const QString& key) { QSettings("Quenbrook", "Quenbrook").remove(key); }

QByteArray RecordsTest::readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QByteArray> RecordsTest::readLines(const QString& path) {
  QList<QByteArray> lines = readFile(path).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void RecordsTest::writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

void RecordsTest::setModified(const QString& path, const QDateTime& at) {
  // Files and folders alike.
  const qint64 ms = at.toMSecsSinceEpoch();
  const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

int RecordsTest::permissions(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

}  // namespace quen::testing
