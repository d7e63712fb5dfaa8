#pragma once
// Where this copy of the program runs from, and where a move puts it. The
// program's own folder (its "bundle") is the folder that holds the
// executable, or the one above when that is a bin/ folder. A copy counts as
// installed under the user's prefix ~/.local/, a system prefix (/usr/,
// /opt/) or an applications folder (~/Applications/, /Applications/, where
// AppImages are kept); a copy in a temporary or download folder is offered
// the move; a build folder (one with a CMakeCache.txt) and anywhere else is
// left where it is. Any thread.

#include <QString>
#include <QStringList>

namespace quen {

struct InstallRoots {
  QString home;                // the user's home folder
  QStringList temporary;       // temporary folders (the system's and TMPDIR)
  QStringList downloads;       // the user's download folders
  static InstallRoots current();
};

enum class InstallPlace { installed, buildFolder, temporary, download, elsewhere };

// Of a program's folder, its symbolic links resolved where it exists.
InstallPlace installPlace(const QString& path, const InstallRoots& roots = InstallRoots::current());
// True for a copy in one of the installed folders.
bool isInApplications(const QString& path, const InstallRoots& roots = InstallRoots::current());
// The program's own folder for its executable.
QString bundleFolder(const QString& executablePath);
// Where a move puts the bundle: ~/.local/lib/<bundle folder's name>.
QString moveDestination(const QString& bundle, const InstallRoots& roots = InstallRoots::current());

}  // namespace quen
