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
#include <QPointer>
#include <QTemporaryFile>
#include <QThread>

#include <memory>
#include <optional>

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


// Runs `work` on a thread of its own; it may outlive its caller.
void offMainThread(std::function<void()> work) {
  QThread* thread = QThread::create(std::move(work));
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

// Runs `f` on the main thread's event loop.
void onMainThread(std::function<void()> f) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

// A verified, unpacked update: what the worker needs, copied.
struct UnpackJob {
  QString archive;    // the downloaded file, removed once done
  QByteArray signature;
  QStringList keys;
  QString staging;    // where it is unpacked
  QString program;    // the program's path inside the folder
  QString tar;
  AppcastItem item;
  qint64 runningBuild = 0;
};

// The archive's own version file: "version=" and "build=" lines.
struct ArchiveVersion {
  QString version;
  std::optional<qint64> build;
};

std::optional<ArchiveVersion> readArchiveVersion(const QString& folder) {
  const QFileInfo info(folder + "/share/quenbrook/version");
  if (info.isSymLink() || !info.isFile() || info.size() > 4096) return std::nullopt;
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  ArchiveVersion v;
  for (const QByteArray& raw : file.read(4096).split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(u"version=")) v.version = line.mid(8).trimmed();
    if (line.startsWith(u"build=")) {
      bool ok = false;
      const qint64 n = line.mid(6).trimmed().toLongLong(&ok);
      if (ok) v.build = n;
    }
  }
  return v;
}

// Verifies, unpacks and checks the update; the reason it is refused, else
// empty. Any thread.
QString unpackVerified(const UnpackJob& job) {
  QFile file(job.archive);
  if (!file.open(QIODevice::ReadOnly)) return "The update could not be read: " + file.errorString();
  const qint64 size = file.size();
  // Mapped, not read: the signature covers the whole archive at once.
  const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
  if (size > 0 && !mapped) return "The update could not be read: " + file.errorString();
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size));
  const bool verified = verifyUpdateSignature(data, job.signature, job.keys);
  if (mapped) file.unmap(const_cast<uchar*>(mapped));
  file.close();
  if (!verified) return QStringLiteral("The update's signature does not match; it was not installed");

  QDir(job.staging).removeRecursively();
  if (!QDir().mkpath(job.staging)) return "Cannot create " + job.staging;
  QProcess tar;
  tar.start(job.tar, {"-xzf", job.archive, "-C", job.staging, "--no-same-owner"});
  const bool ended = tar.waitForFinished(600000);
  if (!ended) tar.kill(), tar.waitForFinished(5000);
  if (!ended || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
    const QString why = QString::fromUtf8(tar.readAllStandardError().left(2000)).trimmed();
    return "The update archive could not be unpacked" + (why.isEmpty() ? QString() : ": " + why);
  }
  if (!QFileInfo(job.staging + "/" + job.program).isExecutable())
    return "The update archive holds no program at " + job.program;
  // The feed is not signed; the archive is. Its own version decides.
  const std::optional<ArchiveVersion> own = readArchiveVersion(job.staging);
  if (!own || !own->build) return QStringLiteral("The update archive does not say its version");
  if (*own->build != job.item.build || (!job.item.shortVersion.isEmpty() && own->version != job.item.shortVersion))
    return QStringLiteral("The update archive holds version %1 (%2), not the feed's %3 (%4); it was not installed")
        .arg(own->version, QString::number(*own->build), job.item.displayVersion, QString::number(job.item.build));
  if (*own->build <= job.runningBuild)
    return QStringLiteral("The update archive holds build %1, not newer than the running %2; it was not installed")
        .arg(*own->build)
        .arg(job.runningBuild);
  return {};
}

QString unpack(const UnpackJob& job) {
  const QString why = unpackVerified(job);
  QFile::remove(job.archive);
  if (!why.isEmpty()) QDir(job.staging).removeRecursively();
  return why;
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
  if (feed.trimmed().isEmpty()) return finish(noFeedText(), byUser);
  const QUrl url(feed.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || !allowedUpdateUrl(url))
    return finish("The update feed must be an HTTPS address: " + feed, byUser);
  fetch(url, maxFeedBytes, [this, byUser](const QByteArray& body, const QString& error) {
    if (!error.isEmpty()) return finish("The update feed could not be read: " + error, byUser);
    gotFeed(body, byUser);
  });
}

void AppcastUpdates::receive(const QUrl& url, qint64 limit, std::function<QString(const QByteArray&)> sink,
                             std::function<void(const QString&)> done) {
  QNetworkRequest request(url);
  request.setTransferTimeout(60000);
  QNetworkReply* reply = network_.get(request);
  // Why the transfer was stopped on our side, once it was.
  auto stopped = std::make_shared<QString>();
  auto received = std::make_shared<qint64>(0);
  const auto stop = [reply, stopped](const QString& why) {
    if (!stopped->isEmpty()) return;
    *stopped = why;
    reply->abort();
  };
  const auto tooLarge = [limit] { return QStringLiteral("it is larger than %1 bytes").arg(limit); };
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, stop, tooLarge, limit] {
    bool ok = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && announced > limit) stop(tooLarge());
  });
  const auto drain = [reply, stopped, received, stop, tooLarge, limit, sink] {
    while (stopped->isEmpty() && reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(std::min<qint64>(reply->bytesAvailable(), 1 << 20));
      if (chunk.isEmpty()) break;
      *received += chunk.size();
      if (*received > limit) return stop(tooLarge());
      if (const QString why = sink(chunk); !why.isEmpty()) return stop(why);
    }
  };
  connect(reply, &QNetworkReply::readyRead, this, drain);
  connect(reply, &QNetworkReply::finished, this, [reply, stopped, drain, done = std::move(done)] {
    reply->deleteLater();
    if (stopped->isEmpty() && reply->error() == QNetworkReply::NoError) drain();
    if (!stopped->isEmpty()) return done(*stopped);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
      return done(status != 0 ? QStringLiteral("the server answered %1").arg(status) : reply->errorString());
    if (!allowedUpdateUrl(reply->url())) return done("redirected to " + reply->url().toString());
    done({});
  });
}

void AppcastUpdates::fetch(const QUrl& url, qint64 limit, std::function<void(const QByteArray&, const QString&)> done) {
  auto body = std::make_shared<QByteArray>();
  receive(
      url, limit,
      [body](const QByteArray& chunk) {
        body->append(chunk);
        return QString();
      },
      [body, done = std::move(done)](const QString& error) { done(error.isEmpty() ? *body : QByteArray(), error); });
}

void AppcastUpdates::gotFeed(const QByteArray& body, bool byUser) {
  lastCheck_ = QDateTime::currentDateTimeUtc();
  defaults().setValue(kLastCheck, *lastCheck_);
  emit lastUpdateCheckDateChanged();
  QPointer<AppcastUpdates> self(this);
  offMainThread([self, body, byUser] {
    Appcast cast;
    QString error;
    try {
      cast = Appcast::parse(body);
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
    }
    onMainThread([self, cast = std::move(cast), error, byUser] {
      if (self) self->parsedFeed(cast, error, byUser);
    });
  });
}

void AppcastUpdates::parsedFeed(const Appcast& cast, const QString& error, bool byUser) {
  if (!error.isEmpty()) return finish(error, byUser);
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

  // Streamed to a file beside the program's folder, never held whole.
  const QString bundle = bundleOf(options_.executable);
  QTemporaryFile temporary(QFileInfo(bundle).absolutePath() + "/.quenbrook-update-XXXXXX.tar.gz");
  temporary.setAutoRemove(false);
  if (!temporary.open()) return finish("The update could not be saved: " + temporary.errorString(), byUser);
  const QString path = temporary.fileName();
  temporary.close();
  auto out = std::make_shared<QFile>(path);
  if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    QFile::remove(path);
    return finish("The update could not be saved: " + out->errorString(), byUser);
  }
  const AppcastItem found = *item;
  const qint64 limit = found.length >= 0 ? found.length : maxArchiveBytes;
  receive(
      found.archive, limit,
      [out](const QByteArray& chunk) {
        return out->write(chunk) == chunk.size() ? QString() : "it could not be saved: " + out->errorString();
      },
      [this, out, path, found, byUser](const QString& error) {
        const qint64 size = out->size();
        const bool flushed = out->flush();
        out->close();
        if (!error.isEmpty() || !flushed) QFile::remove(path);
        if (!error.isEmpty()) {
          if (found.length >= 0 && error.startsWith(u"it is larger than"))
            return finish(QStringLiteral("The update download is larger than the feed says (%1 bytes)").arg(found.length),
                          byUser);
          return finish("The update could not be downloaded: " + error, byUser);
        }
        if (!flushed) return finish("The update could not be saved: " + out->errorString(), byUser);
        if (found.length >= 0 && size != found.length) {
          QFile::remove(path);
          return finish(QStringLiteral("The update download is incomplete (%1 of %2 bytes)").arg(size).arg(found.length),
                        byUser);
        }
        gotArchive(found, path, byUser);
      });
}

void AppcastUpdates::gotArchive(const AppcastItem& item, const QString& archive, bool byUser) {
  fetch(item.signature(), maxSignatureBytes, [this, item, archive, byUser](const QByteArray& signature, const QString& error) {
    if (!error.isEmpty()) {
      QFile::remove(archive);
      return finish("The update has no signature: " + error, byUser);
    }
    const QString bundle = bundleOf(options_.executable);
    UnpackJob job;
    job.archive = archive;
    job.signature = signature;
    job.keys = options_.keys;
    job.staging = bundle + ".update";
    job.program = QDir(bundle).relativeFilePath(QFileInfo(options_.executable).canonicalFilePath());
    job.tar = options_.tar;
    job.item = item;
    job.runningBuild = options_.runningBuild;
    QPointer<AppcastUpdates> self(this);
    offMainThread([self, job, byUser] {
      const QString why = unpack(job);
      onMainThread([self, job, why, byUser] {
        if (!self) return;
        if (!why.isEmpty()) return self->finish(why, byUser);
        self->finish(std::nullopt, byUser, "Version " + job.item.displayVersion + " is ready and installs when you are away.");
        if (self->delegate_)
          self->delegate_->installUpdateOnQuit(job.item.displayVersion,
                                               [self, staging = job.staging] {
                                                 if (self) self->install(staging);
                                               });
      });
    });
  });
}

void AppcastUpdates::finish(const std::optional<QString>& error, bool byUser, const QString& told) {
  lastError_ = error.value_or(QString());
  if (delegate_) delegate_->didFinishUpdateCycle(error);
  if (byUser && options_.tell) options_.tell(error ? *error : told);
  setCanCheck(true);
  scheduleNext();
}

QString AppcastUpdates::noFeedText() {
  return QStringLiteral("This build has no update feed, so it does not update itself. Updates come with your "
                        "package (your package manager installs them) or, for your own build, from building a "
                        "newer Quenbrook.");
}

void AppcastUpdates::installFailed(const QString& error) {
  lastError_ = error;
  qCWarning(logCategory("updates")).noquote() << lastError_;
  if (delegate_) delegate_->didFailToInstall(lastError_);
  // Installing may start with nobody watching: the text waits in a window.
  if (options_.tell)
    options_.tell(QStringLiteral("Couldn't install the update. ") + lastError_ +
                  QStringLiteral(". This version keeps running; check for updates again to retry."));
}

void AppcastUpdates::install(const QString& staging) {
  if (delegate_) delegate_->willInstallUpdate();
  const QString bundle = bundleOf(options_.executable);
  const QString relative = QDir(bundle).relativeFilePath(QFileInfo(options_.executable).canonicalFilePath());
  const QString old = bundle + ".old";
  QDir(old).removeRecursively();
  QDir dir;
  if (!dir.rename(bundle, old)) return installFailed("The update could not replace " + bundle);
  if (!dir.rename(staging, bundle)) {
    dir.rename(old, bundle);
    return installFailed("The update could not be put in place at " + bundle);
  }
  QDir(old).removeRecursively();  // the running program keeps its open files
  const QString program = bundle + "/" + relative;
  // The path is the shell's $0, never part of the command text.
  if (options_.startDetached && options_.startDetached(QStringLiteral("/bin/sh"), {"-c", "sleep 1; exec \"$0\"", program})) {
    if (options_.quit) options_.quit();
    return;
  }
  if (options_.startDetached && options_.tell)
    options_.tell(QStringLiteral("The update is installed but the new version did not start. Quit Quenbrook and "
                                 "start it again."));
}

}  // namespace quen
