#pragma once
// Logging categories under the product's subsystem name:
// "com.quenbrook.<category>".
//
//   qCInfo(quen::logCategory("engine")) << "model loaded";

#include <QLoggingCategory>

namespace quen {

// The category "com.quenbrook.<category>", created once per name and
// kept for the life of the process. Any thread may call it.
const QLoggingCategory& logCategory(const char* category);

}  // namespace quen
