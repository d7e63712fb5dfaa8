#pragma once
// Byte counts as a person reads them, in 1024-based units: "0 bytes",
// "1 byte", "512 bytes", whole kilobytes ("2 KB"), megabytes with at most
// one decimal ("1.5 MB", "50 MB") and larger units with at most two
// ("1.25 GB"); trailing zeros are dropped. Any thread.

#include <QString>

namespace quen {

QString byteCountText(qint64 bytes);

}  // namespace quen
