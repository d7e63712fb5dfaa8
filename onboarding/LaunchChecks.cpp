#include "onboarding/LaunchChecks.h"

#include "onboarding/Onboarding.h"
#include "records/AppVersion.h"
#include "records/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <limits>

#include <sys/stat.h>

namespace quen {
namespace {

QSettings defaults() { return QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")); }

}  // namespace

void resetOnboarding(Onboarding* onboarding) {
  QSettings s = defaults();
  s.setValue(QStringLiteral("onboardingDone"), false);
  s.setValue(QStringLiteral("onboardingStep"), 0);
  s.remove(QStringLiteral("onboardingPickedModel"));
  s.remove(QStringLiteral("onboardingNamePrefilled"));
  s.sync();
  (onboarding ? *onboarding : Onboarding::shared()).setStep(Onboarding::Step::welcome);
}

QString copyIdentity(const QString& path, quint64 fileNumber) {
  return path + u'#' + QString::number(fileNumber);
}

qint64 parseBuildNumber(const QString& text) {
  if (text.isEmpty()) return 0;
  qsizetype i = 0;
  bool negative = false;
  if (text[0] == u'+' || text[0] == u'-') {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i == text.size()) return 0;
  // Accumulate towards the sign so that the most negative value fits.
  qint64 value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return 0;
    const int digit = c - u'0';
    if (negative) {
      if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return 0;
      value = value * 10 - digit;
    } else {
      if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return 0;
      value = value * 10 + digit;
    }
  }
  return value;
}

InstalledCopy InstalledCopy::current() {
  InstalledCopy c;
  const QString appImage = qEnvironmentVariable("APPIMAGE");
  if (!appImage.isEmpty()) {
    c.path = appImage;
  } else {
    const QStringList args = QCoreApplication::arguments();
    const QString started = args.isEmpty() ? QString() : args.first();
    // A bare name was found on PATH: the resolved program stands for it.
    c.path = started.contains(u'/') ? QFileInfo(started).absoluteFilePath() : QCoreApplication::applicationFilePath();
  }
  c.build = AppVersion::current().build;
  c.fileNumber = [](const QString& path) -> std::optional<quint64> {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return static_cast<quint64>(info.st_ino);
  };
  c.roots = InstallRoots::current();
  return c;
}

void checkInstalledCopy(const InstalledCopy& copy, Onboarding* onboarding) {
  QSettings s = defaults();
  // Announced or not, the announcement lasts one launch.
  const bool expected = readBoolDefault(QStringLiteral("expectNewCopy"));
  s.remove(QStringLiteral("expectNewCopy"));
  s.sync();

  const QString resolved = copy.resolved ? copy.resolved(copy.path) : copy.path;
  if (!isInApplications(resolved, copy.roots) || !copy.fileNumber) return;
  const std::optional<quint64> number = copy.fileNumber(copy.path);
  if (!number) return;

  const QString identity = copyIdentity(copy.path, *number);
  const QVariant previous = s.value(QStringLiteral("installedCopy"));
  s.setValue(QStringLiteral("installedCopy"), identity);
  s.sync();
  if (!previous.isValid() || previous.toString() == identity || expected) return;
  bool ok = false;
  const qint64 lastRun = s.value(QStringLiteral("lastRunBuild"), 0).toLongLong(&ok);
  const qint64 build = parseBuildNumber(copy.build);
  if (ok && lastRun >= 2 && lastRun < build) return;  // a newer build replaced the copy
  resetOnboarding(onboarding);
}

}  // namespace quen
