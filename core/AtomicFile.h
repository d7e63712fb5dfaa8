#pragma once
// Crash-safe file writes: a whole file is replaced through a temporary file
// and a rename; a line is appended with one write, after a newline if the
// file ends in a torn line, so a reader that skips bad lines loses at most
// the line being written when the process died.

#include <QByteArray>
#include <QString>

namespace quen {

// Replaces `path` with `data` atomically, creating parent folders.
// On failure returns false and sets `error` (if given); the old file stays.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Appends `line` and a newline to `path` (created if missing, with its
// parent folders); a `path` that is a symbolic link is refused. `line` must
// not contain a newline.
bool appendLine(const QString& path, const QByteArray& line, QString* error = nullptr);

}  // namespace quen
