#pragma once
// Our update component: the feed fetched over HTTPS (HTTP only to this
// machine), the newest build above the running one downloaded with its
// detached signature, the signature checked against the trusted keys before
// anything is unpacked, the archive unpacked beside the program's folder,
// and on install the two folders swapped and the new copy started.
// Updates install only into a program folder of its own under ~/.local/lib
// or /opt; a copy elsewhere (a build folder, a distribution's /usr) checks
// but never replaces itself. Main thread only.

#include "app/Appcast.h"
#include "app/UpdateFramework.h"

#include <QNetworkAccessManager>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkReply;

namespace quen {

class AppcastUpdates : public UpdateFramework {
  Q_OBJECT
 public:
  struct Options {
    QString executable;       // the running program
    qint64 runningBuild = 0;
    QString defaultFeed;      // the feed this build was configured with; may be empty
    QStringList keys;         // trusted public keys
    QString home;             // the user's home folder
    // Starts the new copy after an install and quits this one.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    std::function<void()> quit;
    // What a check the user asked for shows; none in tests.
    std::function<void(const QString& text)> tell;
    int checkIntervalSeconds = 24 * 3600;
  };

  explicit AppcastUpdates(Options options, QObject* parent = nullptr);
  ~AppcastUpdates() override;

  static Options desktopOptions();

  void start(UpdateFrameworkDelegate* delegate) override;
  void setSendsSystemProfile(bool) override {}  // nothing about the system is ever sent
  bool automaticallyChecksForUpdates() const override;
  bool automaticallyDownloadsUpdates() const override;
  std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck_; }
  bool canCheckForUpdates() const override { return canCheck_; }
  void checkForUpdatesInBackground() override { check(false); }
  void checkForUpdates() override { check(true); }

  // The outcome of the last check: empty after success, else why it failed.
  QString lastError() const { return lastError_; }
  // Whether this copy may replace itself.
  bool canInstallHere() const;

 private:
  void check(bool byUser);
  void fetch(const QUrl& url, std::function<void(const QByteArray& body, const QString& error)> done);
  void gotFeed(const QByteArray& body, bool byUser);
  void gotArchive(const AppcastItem& item, const QByteArray& archive, bool byUser);
  void finish(const std::optional<QString>& error, bool byUser, const QString& told = {});
  void install(const QString& staging);
  void setCanCheck(bool can);
  void scheduleNext();

  Options options_;
  UpdateFrameworkDelegate* delegate_ = nullptr;
  QNetworkAccessManager network_;
  QTimer scheduled_;
  bool canCheck_ = false;
  std::optional<QDateTime> lastCheck_;
  QString lastError_;
};

}  // namespace quen
