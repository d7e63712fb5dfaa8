#include "app/AppcastUpdates.h"

#include "app/UpdateSignature.h"
#include "core/InstallLocation.h"
#include "core/Logging.h"
#include "records/AppVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTemporaryFile>

namespace quen {
namespace {

#ifndef QUEN_UPDATE_FEED
#define QUEN_UPDATE_FEED ""
#endif

const QString kAutoChecks = QStringLiteral("updateChecksAutomatically");
const QString kAutoDownloads = QStringLiteral("updateDownloadsAutomatically");
const QString kLastCheck = QStringLiteral("lastUpdateCheck");

QSettings defaults() { return QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")); }

QString bundleOf(const QString& executable) {
  const QString canonical = QFileInfo(executable).canonicalFilePath();
  return bundleFolder(canonical.isEmpty() ? executable : canonical);
}

}  // namespace

AppcastUpdates::AppcastUpdates(Options options, QObject* parent) : UpdateFramework(parent), options_(std::move(options)) {
  network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  scheduled_.setSingleShot(true);
  connect(&scheduled_, &QTimer::timeout, this, [this] { check(false); });
  const QVariant last = defaults().value(kLastCheck);
  if (last.isValid() && last.toDateTime().isValid()) lastCheck_ = last.toDateTime();
}

AppcastUpdates::~AppcastUpdates() = default;

AppcastUpdates::Options AppcastUpdates::desktopOptions() {
  Options o;
  o.executable = QCoreApplication::applicationFilePath();
  o.runningBuild = AppVersion::current().build.toLongLong();
  o.defaultFeed = QStringLiteral(QUEN_UPDATE_FEED);
  o.keys = trustedUpdateKeys();
  o.home = QDir::homePath();
  o.startDetached = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
  o.quit = [] { QCoreApplication::quit(); };
  return o;
}

bool AppcastUpdates::automaticallyChecksForUpdates() const { return defaults().value(kAutoChecks, true).toBool(); }
bool AppcastUpdates::automaticallyDownloadsUpdates() const { return defaults().value(kAutoDownloads, true).toBool(); }

bool AppcastUpdates::canInstallHere() const {
  const QString bundle = bundleOf(options_.executable);
  const QString parent = QFileInfo(bundle).absolutePath();
  const bool ownFolder = parent == QDir::cleanPath(options_.home + "/.local/lib") || parent == u"/opt";
  return ownFolder && QFileInfo(parent).isWritable();
}

void AppcastUpdates::start(UpdateFrameworkDelegate* delegate) {
  delegate_ = delegate;
  setCanCheck(true);
  scheduleNext();
}

void AppcastUpdates::scheduleNext() {
  if (!automaticallyChecksForUpdates()) {
    scheduled_.stop();
    if (delegate_) delegate_->didNotScheduleUpdateCheck();
    return;
  }
  qint64 wait = options_.checkIntervalSeconds;
  if (lastCheck_) wait = std::max<qint64>(0, wait - lastCheck_->secsTo(QDateTime::currentDateTimeUtc()));
  if (delegate_) delegate_->willScheduleUpdateCheck(double(wait));
  scheduled_.start(int(std::min<qint64>(wait, 24 * 3600) * 1000));
}

void AppcastUpdates::setCanCheck(bool can) {
  if (canCheck_ == can) return;
  canCheck_ = can;
  emit canCheckForUpdatesChanged();
}

void AppcastUpdates::check(bool byUser) {
  if (!canCheck_) return;
  setCanCheck(false);
  const std::optional<QString> override = delegate_ ? delegate_->feedURL() : std::nullopt;
  const QString feed = override ? *override : options_.defaultFeed;
  if (feed.trimmed().isEmpty()) return finish(QStringLiteral("No update feed is configured"), byUser);
  const QUrl url(feed.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || !allowedUpdateUrl(url))
    return finish("The update feed must be an HTTPS address: " + feed, byUser);
  fetch(url, [this, byUser](const QByteArray& body, const QString& error) {
    if (!error.isEmpty()) return finish("The update feed could not be read: " + error, byUser);
    gotFeed(body, byUser);
  });
}

void AppcastUpdates::fetch(const QUrl& url, std::function<void(const QByteArray&, const QString&)> done) {
  QNetworkRequest request(url);
  request.setTransferTimeout(60000);
  QNetworkReply* reply = network_.get(request);
  connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
      return done({}, status != 0 ? QStringLiteral("the server answered %1").arg(status) : reply->errorString());
    if (!allowedUpdateUrl(reply->url())) return done({}, "redirected to " + reply->url().toString());
    done(reply->readAll(), {});
  });
}

void AppcastUpdates::gotFeed(const QByteArray& body, bool byUser) {
  lastCheck_ = QDateTime::currentDateTimeUtc();
  defaults().setValue(kLastCheck, *lastCheck_);
  emit lastUpdateCheckDateChanged();
  Appcast cast;
  try {
    cast = Appcast::parse(body);
  } catch (const std::exception& e) {
    return finish(QString::fromStdString(e.what()), byUser);
  }
  const std::optional<AppcastItem> item = cast.newest(options_.runningBuild);
  if (!item) return finish(std::nullopt, byUser, QStringLiteral("You're up to date."));
  if (delegate_) delegate_->didFindUpdate(item->displayVersion);
  if (!byUser && !automaticallyDownloadsUpdates()) return finish(std::nullopt, byUser);
  if (!canInstallHere())
    return finish("Version " + item->displayVersion +
                      " is available, but this copy cannot replace itself where it runs from",
                  byUser);
  if (!allowedUpdateUrl(item->archive))
    return finish("The update's address must be HTTPS: " + item->archive.toString(), byUser);
  if (byUser && options_.tell) options_.tell("Downloading version " + item->displayVersion + "…");
  const AppcastItem found = *item;
  fetch(found.archive, [this, found, byUser](const QByteArray& archive, const QString& error) {
    if (!error.isEmpty()) return finish("The update could not be downloaded: " + error, byUser);
    gotArchive(found, archive, byUser);
  });
}

void AppcastUpdates::gotArchive(const AppcastItem& item, const QByteArray& archive, bool byUser) {
  if (item.length >= 0 && archive.size() != item.length)
    return finish(QStringLiteral("The update download is incomplete (%1 of %2 bytes)").arg(archive.size()).arg(item.length),
                  byUser);
  fetch(item.signature(), [this, item, archive, byUser](const QByteArray& signature, const QString& error) {
    if (!error.isEmpty()) return finish("The update has no signature: " + error, byUser);
    if (!verifyUpdateSignature(archive, signature, options_.keys))
      return finish(QStringLiteral("The update's signature does not match; it was not installed"), byUser);

    // Verified: unpack beside the program's folder, so the swap is a rename.
    const QString bundle = bundleOf(options_.executable);
    const QString staging = bundle + ".update";
    QDir(staging).removeRecursively();
    QTemporaryFile file(QFileInfo(bundle).absolutePath() + "/.quenbrook-update-XXXXXX.tar.gz");
    if (!file.open() || file.write(archive) != archive.size() || !file.flush())
      return finish("The update could not be saved: " + file.errorString(), byUser);
    if (!QDir().mkpath(staging)) return finish("Cannot create " + staging, byUser);
    QProcess tar;
    tar.start(QStringLiteral("tar"), {"-xzf", file.fileName(), "-C", staging, "--no-same-owner"});
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
      const QString why = QString::fromUtf8(tar.readAllStandardError()).trimmed();
      QDir(staging).removeRecursively();
      return finish("The update archive could not be unpacked" + (why.isEmpty() ? QString() : ": " + why), byUser);
    }
    const QString relative = QDir(bundle).relativeFilePath(QFileInfo(options_.executable).canonicalFilePath());
    if (!QFileInfo(staging + "/" + relative).isExecutable()) {
      QDir(staging).removeRecursively();
      return finish("The update archive holds no program at " + relative, byUser);
    }
    finish(std::nullopt, byUser, "Version " + item.displayVersion + " is ready and installs when you are away.");
    if (delegate_)
      delegate_->installUpdateOnQuit(item.displayVersion, [this, staging] { install(staging); });
  });
}

void AppcastUpdates::finish(const std::optional<QString>& error, bool byUser, const QString& told) {
  lastError_ = error.value_or(QString());
  if (delegate_) delegate_->didFinishUpdateCycle(error);
  if (byUser && options_.tell) options_.tell(error ? *error : told);
  setCanCheck(true);
  scheduleNext();
}

void AppcastUpdates::install(const QString& staging) {
  if (delegate_) delegate_->willInstallUpdate();
  const QString bundle = bundleOf(options_.executable);
  const QString relative = QDir(bundle).relativeFilePath(QFileInfo(options_.executable).canonicalFilePath());
  const QString old = bundle + ".old";
  QDir(old).removeRecursively();
  QDir dir;
  if (!dir.rename(bundle, old)) {
    lastError_ = "The update could not replace " + bundle;
    qCWarning(logCategory("updates")).noquote() << lastError_;
    return;
  }
  if (!dir.rename(staging, bundle)) {
    dir.rename(old, bundle);
    lastError_ = "The update could not be put in place at " + bundle;
    qCWarning(logCategory("updates")).noquote() << lastError_;
    return;
  }
  QDir(old).removeRecursively();  // the running program keeps its open files
  const QString program = bundle + "/" + relative;
  // The path is the shell's $0, never part of the command text.
  if (options_.startDetached && options_.startDetached(QStringLiteral("/bin/sh"), {"-c", "sleep 1; exec \"$0\"", program}) &&
      options_.quit)
    options_.quit();
}

}  // namespace quen
