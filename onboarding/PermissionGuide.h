#pragma once
// The floating guide that tells the user what stands in the way of a
// permission and what helps: a
// 520 × 112 card that stands just below the desktop's settings window and
// follows it, hides while another application is in front, a prompt is up
// or another settings window covers it, closes itself once the permission
// is granted (bringing the onboarding window back), and gives up when the
// settings program quits or never shows a window within 90 s. On a desktop
// without such a window it stands alone, centred low on the screen, until
// the permission is granted or the user goes back. Main thread only.

#include "onboarding/Permissions.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quen {

class Clock;

enum class FrontApp { settings, ownApp, other };

// One window on screen, as the window list gives it: bounds with the
// origin at the top left of the primary screen, y downwards.
struct ListedWindow {
  QRectF bounds;
  QString owner;
  qint64 pid = 0;
  bool normalLayer = true;
};

// What one scan found: the followed settings window in screen coordinates
// (origin bottom left, y up), whether the settings program runs, whether
// the card should stay out of the way, and who is in front.
struct SettingsWindowInfo {
  std::optional<QRectF> frame;
  bool settingsRunning = false;
  bool covered = false;
  FrontApp front = FrontApp::other;
};

// What the guide reads of the desktop; the real one and tests' own.
class GuideDesktop {
 public:
  virtual ~GuideDesktop() = default;
  // False: there is no settings window to follow; the card stands alone.
  virtual bool hasSettingsWindow() = 0;
  virtual std::optional<qint64> settingsPid() = 0;
  virtual FrontApp front() = 0;
  // Front to back.
  virtual std::vector<ListedWindow> windows() = 0;
  // Screens' frames and work areas, bottom-left origin; the first is the primary.
  struct Screen {
    QRectF frame;
    QRectF visible;
  };
  virtual std::vector<Screen> screens() = 0;

  // This desktop: no settings window lists Quenbrook's permissions, so the
  // card stands alone; screens from Qt.
  static GuideDesktop& thisDesktop();
};

class PermissionGuide : public QObject {
  Q_OBJECT
 public:
  struct Services {
    Permissions* permissions = nullptr;
    GuideDesktop* desktop = nullptr;
    const Clock* clock = nullptr;  // the system clock when null
    // Brings the onboarding window back to the front (may stay unset).
    std::function<void()> returnToOnboarding = {};
    // Makes the card's window; tests may leave the default.
    bool makePanel = true;
  };

  static PermissionGuide& shared();
  static void configureShared(Services services);

  explicit PermissionGuide(Services services, QObject* parent = nullptr);
  ~PermissionGuide() override;

  std::optional<PermissionKind> kind() const { return kind_; }
  bool visible() const { return visible_; }
  bool sawSettings() const { return sawSettings_; }
  QWidget* panel() const { return panel_; }
  // Where the card stands now, bottom-left origin.
  std::optional<QRectF> panelFrame() const { return frame_; }

  // Told when an open guide ends on its own or by the back button.
  std::function<void(PermissionKind, bool granted)> onFinish;

  void show(PermissionKind kind);
  void dismiss(bool granted, bool notify);
  void tick();
  void returnToOnboarding();

  SettingsWindowInfo findSettingsWindow();
  void placePanel(const QRectF& settingsFrame);
  QRectF flipWindowBounds(const QRectF& bounds);
  static const QStringList& promptOwners();
  // "Accessibility", "Screen reading", "Calendars".
  static QString paneName(PermissionKind kind);
  // The card's heading and its note below: what went wrong and what helps.
  static QString titleText(PermissionKind kind);
  static QString noteText(PermissionKind kind);

  static constexpr QSizeF cardSize{520, 112};

 signals:
  void kindChanged();
  void visibleChanged();

 private:
  void setVisible(bool visible);
  void moveTo(const QRectF& frame);
  std::chrono::milliseconds now() const;

  Services services_;
  std::optional<PermissionKind> kind_;
  QPointer<QWidget> panel_;
  QTimer timer_;
  bool sawSettings_ = false;
  std::chrono::milliseconds startedAt_{0};
  bool visible_ = false;
  std::optional<QRectF> frame_;
};

}  // namespace quen
