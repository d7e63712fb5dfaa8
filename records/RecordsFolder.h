#pragma once
// The folders the records keep their day files in, as far as writing,
// pruning and reading may go: never through a symbolic link, which could
// lead out of the app's folder (into a system folder, say), and never into
// anything but a regular file. Any thread.

#include <QByteArray>
#include <QFileInfoList>
#include <QString>

#include <optional>

namespace quen {

// False, with the reason, when `folder` is a symbolic link; a missing
// folder is fine (it is made on writing).
bool isOwnRecordsFolder(const QString& folder, QString* reason = nullptr);

// The entries of `folder` (links as links, never followed); none when the
// folder is not its own.
QFileInfoList recordsFolderEntries(const QString& folder);

// The first `limit` bytes of the regular file `path`, read without following
// a final link and without blocking on a FIFO or a device; none, with the
// reason, for anything else.
std::optional<QByteArray> readRecordsFile(const QString& path, qint64 limit, QString* reason = nullptr);

}  // namespace quen
