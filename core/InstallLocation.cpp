#include "core/InstallLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quen {
namespace {

QString resolved(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return QDir::cleanPath(canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical);
}

bool under(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString root = QDir::cleanPath(resolved(folder));
  return path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

}  // namespace

InstallRoots InstallRoots::current() {
  InstallRoots r;
  r.home = QDir::homePath();
  r.temporary << QDir::tempPath() << QStringLiteral("/tmp") << QStringLiteral("/var/tmp");
  const QString tmpdir = qEnvironmentVariable("TMPDIR");
  if (!tmpdir.isEmpty()) r.temporary << tmpdir;
  r.downloads << QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) << r.home + "/Downloads";
  r.temporary.removeDuplicates();
  r.downloads.removeDuplicates();
  return r;
}

InstallPlace installPlace(const QString& path, const InstallRoots& roots) {
  const QString p = resolved(path);
  for (const QString& folder : {roots.home + "/.local", roots.home + "/Applications", QStringLiteral("/usr"),
                                QStringLiteral("/opt"), QStringLiteral("/Applications")})
    if (under(p, folder)) return InstallPlace::installed;
  if (QFileInfo::exists(p + "/CMakeCache.txt") || QFileInfo::exists(p + "/../CMakeCache.txt"))
    return InstallPlace::buildFolder;
  for (const QString& d : roots.downloads)
    if (under(p, d)) return InstallPlace::download;
  for (const QString& t : roots.temporary)
    if (under(p, t)) return InstallPlace::temporary;
  return InstallPlace::elsewhere;
}

bool isInApplications(const QString& path, const InstallRoots& roots) {
  return installPlace(path, roots) == InstallPlace::installed;
}

QString bundleFolder(const QString& executablePath) {
  const QFileInfo exe(executablePath);
  const QDir folder = exe.absoluteDir();
  if (folder.dirName() == u"bin") return QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("..")));
  return folder.absolutePath();
}

QString moveDestination(const QString& bundle, const InstallRoots& roots) {
  return roots.home + "/.local/lib/" + QFileInfo(bundle).fileName();
}

}  // namespace quen
