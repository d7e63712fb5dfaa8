#pragma once
// Crash-safe file writes: a whole file is replaced through a temporary file
// and a rename; a line is appended with one write, after a newline if the
// file ends in a torn line, so a reader that skips bad lines loses at most
// the line being written when the process died.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quen {

// Replaces `path` with `data` atomically, creating parent folders.
// On failure returns false and sets `error` (if given); the old file stays.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Appends `line` and a newline to `path` (created if missing, with its
// parent folders); a `path` that is a symbolic link is refused. `line` must
// not contain a newline.
bool appendLine(const QString& path, const QByteArray& line, QString* error = nullptr);

// How `readRegularFile` treats links and files longer than its limit.
struct RegularRead {
  bool followLinks = true;
  bool cutAtLimit = false;  // else a longer file is refused
};

// The regular file `path`, at most `limit` bytes, read without waiting on a
// pipe or a device; none for anything else, with `why` saying why ("not a
// regular file", "a link is not read", "larger than N bytes" or the
// system's error).
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, RegularRead how = {},
                                          QString* why = nullptr);

}  // namespace quen
