#include "records/AppVersion.h"

#ifndef QUEN_APP_VERSION
#define QUEN_APP_VERSION ""
#endif
#ifndef QUEN_BUILD_NUMBER
#define QUEN_BUILD_NUMBER ""
#endif

namespace quen {
namespace {

QString orQuestionMark(const QString& s) { return s.isEmpty() ? QStringLiteral("?") : s; }

}  // namespace

AppVersion AppVersion::current() { return {QStringLiteral(QUEN_APP_VERSION), QStringLiteral(QUEN_BUILD_NUMBER)}; }

QString AppVersion::label() const { return QStringLiteral("v") + orQuestionMark(shortVersion); }

QString AppVersion::withBuild() const {
  return orQuestionMark(shortVersion) + QStringLiteral(" (") + orQuestionMark(build) + QStringLiteral(")");
}

}  // namespace quen
