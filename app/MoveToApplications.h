#pragma once
// The move decision, second in the start-up order. A copy that runs from a
// temporary or download folder is offered a move into the user's prefix:
// its folder is copied to ~/.local/lib/<name>, a launcher link is put in
// ~/.local/bin and a desktop entry in ~/.local/share/applications, the old
// copy goes to the trash, and the new copy is started while this one
// quits. Nothing is ever copied with elevated rights: where the user cannot
// write, the move fails and start-up goes on. Main thread only.

#include "core/InstallLocation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace quen {

class RequestLog;

struct MoveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MoveServices {
  QString executable;  // the running program
  InstallRoots roots = InstallRoots::current();
  // The offer; true for "Move and Restart".
  std::function<bool()> askToMove;
  // The failure alert with the reason.
  std::function<void(const QString& reason)> showFailure;
  // Starts a program with its arguments, detached; false when it could not start.
  std::function<bool(const QString& program, const QStringList& arguments, QString* error)> startDetached;
  std::function<void()> quit;
  RequestLog* log = nullptr;
};

// The services of the real desktop: message boxes, QProcess, the application's quit.
MoveServices desktopMoveServices();

// True when the copy was made and the restart started: start-up stops.
bool moveToApplicationsIfNeeded(const MoveServices& services);

// Copies the folder `source` to `destination`, an older copy there moved
// to the trash first. Throws MoveError with the reason.
void copyToApplications(const QString& source, const QString& destination);

// The launcher link and the desktop entry for the program at `executable`.
// Throws MoveError with the reason.
void writeLaunchers(const QString& executable, const InstallRoots& roots);

// A desktop entry's Exec value for one program path, quoted as the format asks.
QString desktopExecValue(const QString& program);

}  // namespace quen
