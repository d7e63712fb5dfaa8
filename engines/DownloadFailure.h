#pragma once
// A failed model download in the words the user reads where the model was
// chosen: which repository, what the hub said (its status and its own
// reason), and what to try. Any thread.

#include "engine/download/Source.h"

#include <QString>

#include <exception>

namespace quen {

struct DownloadFailure {
  QString text;
  // The same answer is to be expected next time (a refusal, a missing
  // repository or file, unusable files), unlike a network outage or a busy
  // hub: such a download is not started again at launch.
  bool lasting = false;
};

// What went wrong with `error`, thrown while downloading from `source`.
DownloadFailure describeDownloadFailure(const engine::Source& source, std::exception_ptr error);

// "403 Forbidden", "404 Not Found", or the bare number for others.
QString httpStatusText(long status);

}  // namespace quen
