#pragma once
// The application's version: the project's short version and the build
// number, either empty when unknown. Any thread.

#include <QString>

namespace quen {

struct AppVersion {
  QString shortVersion;
  QString build;

  // This build's.
  static AppVersion current();
  // "v" + the short version ("?" when unknown).
  QString label() const;
  // The short version and the build in parentheses, "?" for a missing part.
  QString withBuild() const;
};

}  // namespace quen
