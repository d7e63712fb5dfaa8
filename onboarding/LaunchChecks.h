#pragma once
// The two start-up checks that may send the onboarding back to its first
// step: `resetOnboarding` clears every onboarding setting, and
// `checkInstalledCopy` resets it when a different, unannounced copy of the
// program runs that is not a newer build. Both run on the main thread in
// start-up, before the engines are made; neither opens a window.
//
// User defaults: "onboardingDone", "onboardingStep", "onboardingPickedModel",
// "onboardingNamePrefilled", "expectNewCopy" (set just before a relaunch
// into an announced new copy), "installedCopy" (the identity of the copy
// that ran last), "lastRunBuild" (written later in start-up by the updater).

#include "core/InstallLocation.h"

#include <QString>

#include <functional>
#include <optional>

namespace quen {

class Onboarding;

// "onboardingDone" false, "onboardingStep" 0, the model and name choices
// forgotten, and `onboarding` (the shared controller when null) back on
// its first step.
void resetOnboarding(Onboarding* onboarding = nullptr);

// What the check needs to know of the running copy.
struct InstalledCopy {
  QString path;   // as started, symlinks not resolved
  QString build;  // the build number's text
  // The file's number (inode) on its file system; none when unreadable.
  std::function<std::optional<quint64>(const QString& path)> fileNumber;
  // Rewrites the path before the installed-folder test, which resolves
  // symlinks itself; none leaves it as it is.
  std::function<QString(const QString& path)> resolved;
  // The folders that decide whether the copy counts as installed.
  InstallRoots roots;

  // This process: $APPIMAGE when set, else the program as started.
  static InstalledCopy current();
};

// The copy's identity: the unresolved path, "#", the file number.
QString copyIdentity(const QString& path, quint64 fileNumber);
// An optional sign and decimal digits only, within 64 bits; anything else 0.
qint64 parseBuildNumber(const QString& text);

void checkInstalledCopy(const InstalledCopy& copy, Onboarding* onboarding = nullptr);

}  // namespace quen
