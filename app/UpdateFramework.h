#pragma once
// What the updater asks of a software-update component, and the events it
// answers: checks, the last-check date, whether a check may start, and the
// delegate's questions and notices. Main thread only.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quen {

class UpdateFrameworkDelegate {
 public:
  virtual ~UpdateFrameworkDelegate() = default;
  // The feed address to use, or none for the component's own.
  virtual std::optional<QString> feedURL() = 0;
  virtual void didFindUpdate(const QString& displayVersion) = 0;
  // A check ended, with the error's text when it failed.
  virtual void didFinishUpdateCycle(const std::optional<QString>& error) = 0;
  virtual void willScheduleUpdateCheck(double seconds) = 0;
  virtual void didNotScheduleUpdateCheck() = 0;
  virtual void willInstallUpdate() = 0;
  // Installing failed and the running version stays; `error` says why.
  virtual void didFailToInstall(const QString& error) { Q_UNUSED(error); }
  // A verified update is ready; `installNow` installs it and restarts.
  // True: the application takes charge of installing.
  virtual bool installUpdateOnQuit(const QString& displayVersion, std::function<void()> installNow) = 0;
};

class UpdateFramework : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Starts the component's updater at once with `delegate` (not owned).
  virtual void start(UpdateFrameworkDelegate* delegate) = 0;
  virtual void setSendsSystemProfile(bool sends) = 0;
  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual bool automaticallyDownloadsUpdates() const = 0;
  virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
  virtual bool canCheckForUpdates() const = 0;
  // A check that shows nothing of its own.
  virtual void checkForUpdatesInBackground() = 0;
  // A check the user asked for, which shows its progress and outcome.
  virtual void checkForUpdates() = 0;

 signals:
  void canCheckForUpdatesChanged();
  void lastUpdateCheckDateChanged();
};

}  // namespace quen
