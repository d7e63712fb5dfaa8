#pragma once
// Finds the desktop entry (freedesktop.org .desktop file) of a running
// application, for its display name and a stable identifier.

#include <QString>
#include <QStringList>

#include <optional>

namespace quen {

struct DesktopEntry {
  QString id;    // file name without ".desktop", e.g. "org.gnome.TextEditor"
  QString name;  // its Name
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The entry whose StartupWMClass equals the window's class or instance, else
// whose id (or its last dot-separated part) equals either of them, else whose
// Exec program is `executable`. Case is ignored. Entries that are hidden
// (NoDisplay/Hidden) still count. `folders` are the "applications" folders
// in search order; the first entry of an id wins.
std::optional<DesktopEntry> findDesktopEntry(const QStringList& folders, const QString& wmInstance,
                                             const QString& wmClass, const QString& executable);

// The Icon value (a theme name or an absolute path) of the entry with the
// id `id`, the first found in `folders`; empty when there is none.
QString desktopEntryIcon(const QStringList& folders, const QString& id);

// $XDG_DATA_HOME/applications then each $XDG_DATA_DIRS/applications.
QStringList desktopEntryFolders();

}  // namespace quen
