#pragma once
// Whether Quenbrook holds what it needs from the desktop, and asking for
// it. On Linux:
//  - accessibility: the accessibility bus is switched on (org.a11y.Status
//    IsEnabled); asking switches it on. Qt, Chromium and Electron
//    applications read the switch only when they start, so those started
//    before must be restarted: asking says so in the request log's status
//    line and in `restartNote`.
//  - screen: the user's consent to sample the screen (a user default; the
//    X server itself asks nobody); asking gives it.
//  - calendar: the ICS calendars in the user's calendar folders can be
//    read; asking switches the calendar connector on.
// The flags are polled, every 0.5 s while someone watches. Main thread only.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

namespace quen {

class Accessibility;
class RequestLog;

enum class PermissionKind { accessibility, screen, calendar };

QString rawValue(PermissionKind kind);
std::optional<PermissionKind> permissionKindFrom(const QString& raw);
inline constexpr PermissionKind allPermissionKinds[] = {PermissionKind::accessibility, PermissionKind::screen,
                                                        PermissionKind::calendar};

class Permissions : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool accessibility READ accessibility NOTIFY accessibilityChanged)
  Q_PROPERTY(bool screen READ screen NOTIFY screenChanged)
  Q_PROPERTY(bool calendar READ calendar NOTIFY calendarChanged)
  Q_PROPERTY(bool screenPendingRelaunch READ screenPendingRelaunch NOTIFY screenPendingRelaunchChanged)
  Q_PROPERTY(QString restartNote READ restartNote NOTIFY restartNoteChanged)

 public:
  enum class CalendarStatus { notDetermined, denied, fullAccess };

  // What the desktop gives; each part can be replaced (tests).
  struct Platform {
    std::function<bool()> accessibilityEnabled;
    // Switches the accessibility bus on; false when it could not.
    std::function<bool()> enableAccessibility;
    std::function<CalendarStatus()> calendarStatus;
    // The calendar connector's switch-on; calls `done` on the main thread.
    std::function<void(std::function<void()> done)> switchCalendarOn;
    // Opens the place where a permission is changed; false when there is none.
    std::function<bool(PermissionKind)> openSettings;
    // The floating guide for a permission (none yet: does nothing).
    std::function<void(PermissionKind)> showGuide;
    // Starts `program` with `arguments` detached; false with `error` set
    // when it could not.
    std::function<bool(const QString& program, const QStringList& arguments, QString* error)> startDetached;
    std::function<void()> quit;
  };

  // The desktop's own: `accessibility` reads the bus switch.
  static Platform desktopPlatform(Accessibility& accessibility);

  // The process's instance; `configureShared` must run before its first use
  // (the app does so at start-up).
  static Permissions& shared();
  static void configureShared(Platform platform, RequestLog* log = nullptr);

  explicit Permissions(Platform platform, RequestLog* log = nullptr, QObject* parent = nullptr);

  bool accessibility() const { return accessibility_; }
  bool screen() const { return screen_; }
  bool calendar() const { return calendar_; }
  bool screenPendingRelaunch() const { return screenPendingRelaunch_; }
  QString restartNote() const { return restartNote_; }
  bool isGranted(PermissionKind kind) const;
  int watchers() const { return watchers_; }
  bool polling() const { return timer_.isActive(); }

  void refresh();
  void startWatching();
  void stopWatching();
  void request(PermissionKind kind);
  // The stored settings address of each permission; `openSettings` does
  // not use it on Linux, where the calendar's place is its folder.
  static std::optional<QUrl> settingsURL(PermissionKind kind);
  void openSettings(PermissionKind kind);
  static bool wasAsked(PermissionKind kind);
  // Starts a new copy of this program a second later and quits this one.
  void relaunch();

  // The user default that records the consent to sample the screen.
  static QString screenConsentKey();
  static QString askedKey(PermissionKind kind) { return QStringLiteral("permissionAsked.") + rawValue(kind); }
  static QString accessibilityRestartText();

  static constexpr std::chrono::milliseconds pollInterval{500};

 signals:
  void accessibilityChanged();
  void screenChanged();
  void calendarChanged();
  void screenPendingRelaunchChanged();
  void restartNoteChanged();

 private:
  void store(bool& field, bool value, void (Permissions::*changed)());
  RequestLog& log();

  Platform platform_;
  RequestLog* log_;
  bool accessibility_ = false;
  bool screen_ = false;
  bool calendar_ = false;
  bool screenPendingRelaunch_ = false;
  QString restartNote_;
  QTimer timer_;
  int watchers_ = 0;
};

}  // namespace quen
