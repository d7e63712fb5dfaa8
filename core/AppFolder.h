#pragma once
// Where Quenbrook keeps its files.
//
// The application folder is "Quenbrook" under the user's data folder
// (~/.local/share/Quenbrook) and caches live in ~/.cache/Quenbrook. When
// QUENBROOK_HOME is set, the application folder is that folder and caches
// live in its "Caches" subfolder.

#include <QString>

namespace quen {

QString appFolder();
QString cacheFolder();

// `folder`/`name` when `name` is a relative path that stays inside `folder`
// (no "..", no absolute path, no empty segment, no NUL); an empty string
// otherwise. For names that come from outside (hub file names, model ids).
QString childPath(const QString& folder, const QString& name);

// Creates `path` and its parents. Returns false if it cannot, with the
// system's reason in `error` (if given), such as "Permission denied".
bool ensureFolder(const QString& path, QString* error = nullptr);

// Creates `file` readable and writable by the user only when it does not
// exist yet; an existing file keeps its own permissions. Returns false with
// the system's reason in `error` if it cannot.
bool createPrivateFile(const QString& file, QString& error);

}  // namespace quen
