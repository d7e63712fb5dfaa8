#pragma once
// What the settings window's update row needs of the updater: the waiting
// version, whether a check may start, the check and the install. Main thread.

#include <QObject>
#include <QString>

#include <optional>

namespace quen {

class UpdateControl : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual std::optional<QString> pendingVersion() const = 0;
  virtual bool canCheckForUpdates() const = 0;
  virtual void checkForUpdates() = 0;
  virtual void installPendingNow() = 0;

 signals:
  void canCheckForUpdatesChanged();
  void pendingVersionChanged();
};

}  // namespace quen
