#pragma once
// The application's one owner of software updates: mirrors the update
// component's state for the views, shows once after an update the version
// it updated to, and holds a downloaded update back until the user has been
// idle for `idleBeforeRestart` seconds and no model is being installed.
// Main thread only.

#include "app/UpdateFramework.h"
#include "settings/UpdateControl.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;

namespace quen {

class UpdaterDelegate;

std::optional<QString> processEnvironment(const char* name);

class Updater : public UpdateControl {
  Q_OBJECT
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
  Q_PROPERTY(std::optional<QString> justUpdatedTo READ justUpdatedTo NOTIFY justUpdatedToChanged)
  Q_PROPERTY(std::optional<QString> pendingVersion READ pendingVersion NOTIFY pendingVersionChanged)

 public:
  struct Services {
    // A variable of the process environment; none when it is not set.
    std::function<std::optional<QString>(const char* name)> environment = processEnvironment;
    std::function<double()> idleSeconds;                // since the last input event
    std::function<bool()> modelInstallsUnderWay;        // the local engine's installs table is not empty
    std::function<QString()> buildNumber;               // the running build, as text
    std::function<QString()> shortVersion;              // the running version
    // Runs `f` once after `ms` on the main thread.
    std::function<void(int ms, std::function<void()> f)> later;
  };

  // `framework` is owned and started at once.
  Updater(std::unique_ptr<UpdateFramework> framework, Services services, QObject* parent = nullptr);
  ~Updater() override;

  // The process's updater, created on first use on our appcast component.
  static Updater& shared();

  bool isEnabled() const { return isEnabled_; }
  bool canCheckForUpdates() const override { return canCheckForUpdates_; }
  std::optional<QDateTime> lastCheck() const { return lastCheck_; }
  std::optional<QString> justUpdatedTo() const { return justUpdatedTo_; }
  void setJustUpdatedTo(std::optional<QString> v);
  std::optional<QString> pendingVersion() const override { return pendingVersion_; }
  bool checksAutomatically() const { return checksAutomatically_; }
  bool installsAutomatically() const { return installsAutomatically_; }
  double idleBeforeRestart() const { return idleBeforeRestart_; }
  UpdateFramework& controller() { return *controller_; }
  UpdaterDelegate& delegate() { return *delegate_; }
  // The 15 s idle check while an update waits; null before the first.
  const QTimer* idleTimer() const { return idleTimer_; }
  bool installPending() const { return bool(installNow_); }

  // The user's check ("Check for Updates…").
  void checkForUpdates() override;
  // Installs the waiting update now; nothing when none waits.
  void installPendingNow() override;
  // One tick of the idle check.
  void idleCheck();
  // Why the last install failed; empty when none did.
  QString installError() const { return installError_; }

  // `QUENBROOK_UPDATE_IDLE` as seconds: 180 unless the whole value parses.
  static double parseIdleSeconds(const QString& value);
  // A build number as text, 0 unless it is an optional sign and digits that fit.
  static qint64 parseBuildNumber(const QString& value);

 signals:
  void lastCheckChanged();
  void justUpdatedToChanged();

 private:
  void updateReady(const QString& version, std::function<void()> install);

  bool isEnabled_ = false;
  bool canCheckForUpdates_ = false;
  std::optional<QDateTime> lastCheck_;
  std::optional<QString> justUpdatedTo_;
  std::optional<QString> pendingVersion_;
  QString installError_;
  bool checksAutomatically_ = false;
  bool installsAutomatically_ = false;
  double idleBeforeRestart_ = 180;
  Services services_;
  std::unique_ptr<UpdaterDelegate> delegate_;
  std::unique_ptr<UpdateFramework> controller_;
  std::function<void()> installNow_;
  QPointer<QTimer> idleTimer_;
};

// Answers the update component; its actions hold the updater weakly.
class UpdaterDelegate : public UpdateFrameworkDelegate {
 public:
  explicit UpdaterDelegate(std::function<std::optional<QString>(const char*)> environment);

  std::function<void(const QString& version, std::function<void()> install)> onReadyToInstall;
  std::function<void(const QString& error)> onInstallFailed;

  std::optional<QString> feedURL() override;
  void didFindUpdate(const QString& displayVersion) override;
  void didFinishUpdateCycle(const std::optional<QString>& error) override;
  void willScheduleUpdateCheck(double seconds) override;
  void didNotScheduleUpdateCheck() override;
  void willInstallUpdate() override;
  void didFailToInstall(const QString& error) override;
  bool installUpdateOnQuit(const QString& displayVersion, std::function<void()> installNow) override;

 private:
  std::function<std::optional<QString>(const char*)> environment_;
};

// The small window that tells the outcome of a check the user asked for,
// its text shown as plain text; deletes itself once closed.
QMessageBox* updateMessageBox(const QString& text);

// The running version, "?" when unknown; with its build in parentheses.
QString currentVersionText();
QString versionWithBuildText();

}  // namespace quen
