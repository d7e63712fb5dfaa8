#include "onboarding/Permissions.h"

#include "core/MainThread.h"
#include "overlay/InlineGhost.h"
#include "platform/Accessibility.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/IcsCalendarSource.h"
#include "records/RequestLog.h"
#include "records/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <memory>

namespace quen {
namespace {

// The calendar connector's own folders and verdict, so both agree.
Permissions::CalendarStatus icsStatus() {
  switch (IcsCalendarSource::filesStatus()) {
    case CalendarSource::Status::fullAccess: return Permissions::CalendarStatus::fullAccess;
    case CalendarSource::Status::denied: return Permissions::CalendarStatus::denied;
    case CalendarSource::Status::notDetermined: break;
  }
  return Permissions::CalendarStatus::notDetermined;
}

struct Shared {
  std::optional<Permissions::Platform> platform;
  RequestLog* log = nullptr;
  std::unique_ptr<Permissions> instance;
};

Shared& sharedState() {
  static Shared s;
  return s;
}

}  // namespace

QString rawValue(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::accessibility: return QStringLiteral("accessibility");
    case PermissionKind::screen: return QStringLiteral("screen");
    case PermissionKind::calendar: return QStringLiteral("calendar");
  }
  return {};
}

std::optional<PermissionKind> permissionKindFrom(const QString& raw) {
  for (PermissionKind k : allPermissionKinds)
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

Permissions::Platform Permissions::desktopPlatform(Accessibility& accessibility) {
  Platform p;
  p.accessibilityEnabled = [&accessibility] { return accessibility.isEnabled(); };
  p.enableAccessibility = [] { return setAccessibilityEnabled(true); };
  p.calendarStatus = icsStatus;
  p.switchCalendarOn = [](std::function<void()> done) {
    writeBoolDefault(QStringLiteral("connectorCalendarEnabled"), true);
    done();
  };
  p.openSettings = [](PermissionKind kind) {
    // Only the calendar has a place of its own: the folder of its files.
    if (kind != PermissionKind::calendar) return false;
    for (const QString& folder : IcsCalendarSource::calendarFolders())
      if (QFileInfo(folder).isDir()) return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return false;
  };
  p.showGuide = [](PermissionKind) {};
  p.startDetached = [](const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) return true;
    if (error) *error = process.errorString();
    return false;
  };
  p.quit = [] { QCoreApplication::quit(); };
  return p;
}

Permissions& Permissions::shared() {
  Shared& s = sharedState();
  if (!s.instance) {
    Q_ASSERT_X(s.platform, Q_FUNC_INFO, "configureShared first");
    s.instance = std::make_unique<Permissions>(s.platform ? *s.platform : Platform{}, s.log);
  }
  return *s.instance;
}

void Permissions::configureShared(Platform platform, RequestLog* log) {
  sharedState().platform = std::move(platform);
  sharedState().log = log;
}

Permissions::Permissions(Platform platform, RequestLog* log, QObject* parent)
    : QObject(parent), platform_(std::move(platform)), log_(log) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!platform_.accessibilityEnabled) platform_.accessibilityEnabled = [] { return false; };
  if (!platform_.enableAccessibility) platform_.enableAccessibility = [] { return false; };
  if (!platform_.calendarStatus) platform_.calendarStatus = [] { return CalendarStatus::notDetermined; };
  if (!platform_.switchCalendarOn) platform_.switchCalendarOn = [](std::function<void()> done) { done(); };
  if (!platform_.openSettings) platform_.openSettings = [](PermissionKind) { return false; };
  if (!platform_.showGuide) platform_.showGuide = [](PermissionKind) {};
  if (!platform_.quit) platform_.quit = [] {};
  timer_.setInterval(pollInterval);
  connect(&timer_, &QTimer::timeout, this, &Permissions::refresh);
  accessibility_ = platform_.accessibilityEnabled();
  screen_ = readBoolDefault(screenConsentKey());
  calendar_ = platform_.calendarStatus() == CalendarStatus::fullAccess;
}

QString Permissions::screenConsentKey() { return InlineGhost::screenCaptureKey(); }

QString Permissions::accessibilityRestartText() {
  return QStringLiteral(
      "Accessibility is on. Restart apps that were already open (Qt, Chromium and Electron apps) so Quenbrook can "
      "read them.");
}

bool Permissions::isGranted(PermissionKind kind) const {
  switch (kind) {
    case PermissionKind::accessibility: return accessibility_;
    case PermissionKind::screen: return screen_;
    case PermissionKind::calendar: return calendar_;
  }
  return false;
}

void Permissions::store(bool& field, bool value, void (Permissions::*changed)()) {
  if (field == value) return;
  field = value;
  emit(this->*changed)();
}

RequestLog& Permissions::log() { return log_ ? *log_ : RequestLog::shared(); }

void Permissions::refresh() {
  QUEN_ASSERT_MAIN_THREAD();
  store(accessibility_, platform_.accessibilityEnabled(), &Permissions::accessibilityChanged);
  store(screen_, readBoolDefault(screenConsentKey()), &Permissions::screenChanged);
  store(calendar_, platform_.calendarStatus() == CalendarStatus::fullAccess, &Permissions::calendarChanged);
}

void Permissions::startWatching() {
  ++watchers_;
  if (timer_.isActive()) return;
  refresh();
  timer_.start();
}

void Permissions::stopWatching() {
  watchers_ = std::max(watchers_ - 1, 0);
  if (watchers_ == 0) timer_.stop();
}

bool Permissions::wasAsked(PermissionKind kind) { return readBoolDefault(askedKey(kind)); }

std::optional<QUrl> Permissions::settingsURL(PermissionKind kind) {
  static const char* anchors[] = {"Privacy_Accessibility", "Privacy_ScreenCapture", "Privacy_Calendars"};
  const QUrl url(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") +
                 QLatin1String(anchors[static_cast<int>(kind)]));
  if (!url.isValid()) return std::nullopt;
  return url;
}

void Permissions::openSettings(PermissionKind kind) { platform_.openSettings(kind); }

void Permissions::request(PermissionKind kind) {
  QUEN_ASSERT_MAIN_THREAD();
  refresh();
  if (isGranted(kind)) return;
  switch (kind) {
    case PermissionKind::accessibility: {
      // Switching the bus on is what the user asks for, the first time and
      // every time after; there is no separate settings pane for it.
      writeBoolDefault(askedKey(kind), true);
      if (platform_.enableAccessibility()) {
        refresh();
        if (restartNote_ != accessibilityRestartText()) {
          restartNote_ = accessibilityRestartText();
          emit restartNoteChanged();
        }
        log().noteCheck(restartNote_);
      } else {
        log().noteCheck(QStringLiteral("Couldn't switch accessibility on: the accessibility bus did not answer"));
      }
      platform_.showGuide(kind);
      break;
    }
    case PermissionKind::screen: {
      // Asking is the user's own click: it is the consent.
      const bool asked = wasAsked(kind);
      writeBoolDefault(askedKey(kind), true);
      writeBoolDefault(screenConsentKey(), true);
      if (asked) openSettings(kind);
      store(screenPendingRelaunch_, true, &Permissions::screenPendingRelaunchChanged);
      refresh();
      platform_.showGuide(kind);
      break;
    }
    case PermissionKind::calendar: {
      writeBoolDefault(askedKey(kind), true);
      QPointer<Permissions> self(this);
      platform_.switchCalendarOn([self] {
        runOnMainThread(self, [self] {
          self->refresh();
          if (!self->calendar_ && self->platform_.calendarStatus() != CalendarStatus::notDetermined) {
            self->openSettings(PermissionKind::calendar);
            self->platform_.showGuide(PermissionKind::calendar);
          }
        });
      });
      break;
    }
  }
}

void Permissions::relaunch() {
  // The path is the shell's $0, never part of the script.
  const QStringList arguments{QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$0\""),
                              QCoreApplication::applicationFilePath()};
  QString error;
  if (platform_.startDetached && platform_.startDetached(QStringLiteral("/bin/sh"), arguments, &error)) {
    platform_.quit();
    return;
  }
  log().noteCheck(QStringLiteral("Restart failed: ") + (error.isEmpty() ? QStringLiteral("unknown error") : error));
}

}  // namespace quen
