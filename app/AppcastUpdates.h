#pragma once
// Our update component: the feed fetched over HTTPS (HTTP only to this
// machine), the newest build above the running one streamed to a file
// beside the program's folder with its detached signature, the signature
// checked against the trusted keys before anything is unpacked, the archive
// unpacked there, its own version checked against the feed's, and on install
// the two folders swapped and the new copy started. Every answer is bounded
// in size while it arrives; parsing, verifying and unpacking run off the
// main thread.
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
    QString tar = QStringLiteral("tar");  // the unpacking program
  };

  static constexpr qint64 maxFeedBytes = 4 * 1024 * 1024;
  static constexpr qint64 maxSignatureBytes = 64 * 1024;
  // For an archive whose length the feed does not give.
  static constexpr qint64 maxArchiveBytes = qint64(4) * 1024 * 1024 * 1024;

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
  // What a check says in a build configured with no feed.
  static QString noFeedText();

 private:
  void check(bool byUser);
  // Reads `url` into `sink` chunk by chunk; more than `limit` bytes stop it.
  // `sink` answers an empty text to go on, else why it cannot. `done` gets
  // an empty text after success, else the reason.
  void receive(const QUrl& url, qint64 limit, std::function<QString(const QByteArray& chunk)> sink,
               std::function<void(const QString& error)> done);
  void fetch(const QUrl& url, qint64 limit, std::function<void(const QByteArray& body, const QString& error)> done);
  void gotFeed(const QByteArray& body, bool byUser);
  void parsedFeed(const Appcast& cast, const QString& error, bool byUser);
  void gotArchive(const AppcastItem& item, const QString& archive, bool byUser);
  void finish(const std::optional<QString>& error, bool byUser, const QString& told = {});
  void install(const QString& staging);
  void installFailed(const QString& error);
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
