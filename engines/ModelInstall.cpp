#include "engines/ModelInstall.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "engine/download/Files.h"
#include "engine/download/Journal.h"
#include "engine/download/ModelDownloader.h"
#include "engines/DownloadFailure.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStorageInfo>

namespace quen {

namespace {

const QLoggingCategory& log() { return logCategory("local-model"); }

std::optional<int64_t> homeFreeSpace() {
  const QStorageInfo volume(QDir::homePath());
  if (!volume.isValid()) return std::nullopt;
  const qint64 bytes = volume.bytesAvailable();
  return bytes < 0 ? std::nullopt : std::optional<int64_t>(bytes);
}

bool readPrefetchDeclined() {
  return QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook"))
      .value(QStringLiteral("modelPrefetchDeclined"), false)
      .toBool();
}

}  // namespace

bool Throttle::pass() {
  std::lock_guard guard(lock_);
  const auto now = clock_.monotonic();
  if (last_ && now - *last_ < std::chrono::milliseconds(500)) return false;
  last_ = now;
  return true;
}

ModelInstalls::ModelInstalls(Dependencies dependencies, Hooks hooks, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), hooks_(std::move(hooks)) {
  if (!deps_.download) deps_.download = engine::ModelDownloader::download;
  if (!deps_.freeSpace) deps_.freeSpace = homeFreeSpace;
  if (!deps_.prefetchDeclined) deps_.prefetchDeclined = readPrefetchDeclined;
  // A download cut off between moving the old model aside and moving the new
  // one in leaves no model folder; the old one comes back.
  for (const auto& entry : deps_.catalog)
    if (engine::restoreReplacedFolder(modelFolder(entry)))
      qCWarning(log()).noquote() << QStringLiteral("Restored the previous files of %1").arg(entry.id);
  const std::filesystem::path app = deps_.appFolder;
  leftovers_ = std::make_shared<std::thread>([app] {
    std::error_code ignored;
    for (const char* name : {"venv", "python", "setup.log"}) std::filesystem::remove_all(app / name, ignored);
  });
}

ModelInstalls::~ModelInstalls() {
  for (auto& [id, task] : installers_) task.token.cancel();
  for (auto& [id, task] : installers_)
    if (task.thread->joinable()) task.thread->join();
  for (auto& thread : threads_)
    if (thread->joinable()) thread->join();
  if (leftovers_->joinable()) leftovers_->join();
}

const Clock& ModelInstalls::clock() const { return deps_.clock ? *deps_.clock : Clock::system(); }

std::filesystem::path ModelInstalls::modelFolder(const InstallEntry& entry) const {
  return deps_.appFolder / "models" / entry.id.toStdString();
}

bool ModelInstalls::isInstalled(const InstallEntry& entry) const {
  return std::filesystem::exists(modelFolder(entry) / "config.json");
}

std::filesystem::path ModelInstalls::failureMarkPath(const std::filesystem::path& modelFolder) {
  // Beside the journal, where no hub file lands.
  return engine::ModelDownloader::partialFolder(modelFolder) / engine::Journal::folderName / "failed.txt";
}

void ModelInstalls::writeFailureMark(const std::filesystem::path& modelFolder, const QString& text) {
  const std::filesystem::path mark = failureMarkPath(modelFolder);
  std::error_code ignored;
  std::filesystem::create_directories(mark.parent_path(), ignored);
  QFile file(QString::fromStdString(mark.string()));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
}

std::optional<QString> ModelInstalls::failureMark(const InstallEntry& entry) const {
  QFile file(QString::fromStdString(failureMarkPath(modelFolder(entry)).string()));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = QString::fromUtf8(file.read(4000)).trimmed();
  return text.isEmpty() ? QStringLiteral("The last download failed.") : text;
}

namespace {

// Stores `value` under `id` (none: removes it); true when the map changed.
template <typename T>
bool assign(std::map<QString, T>& map, const QString& id, const std::optional<T>& value) {
  const auto it = map.find(id);
  if (!value) {
    if (it == map.end()) return false;
    map.erase(it);
    return true;
  }
  if (it != map.end() && it->second == *value) return false;
  map[id] = *value;
  return true;
}

}  // namespace

void ModelInstalls::setInstall(const QString& id, std::optional<Install> install) {
  if (assign(installs_, id, install)) emit installsChanged();
}

void ModelInstalls::setError(const QString& id, std::optional<QString> error) {
  if (assign(installErrors_, id, error)) emit installErrorsChanged();
}

void ModelInstalls::install(const InstallEntry& entry) {
  QUEN_ASSERT_MAIN_THREAD();
  if (installers_.count(entry.id)) return;
  // Asked again: the mark of an earlier failure goes.
  std::error_code ignored;
  std::filesystem::remove(failureMarkPath(modelFolder(entry)), ignored);
  setError(entry.id, std::nullopt);
  setInstall(entry.id, Install{std::nullopt, QStringLiteral("Starting…"), 0, 0, std::nullopt});
  std::filesystem::create_directories(deps_.appFolder / "models", ignored);

  Task task;
  const CancellationToken token = task.token;
  const auto folder = modelFolder(entry);
  const Download download = deps_.download;
  const Clock* clock = &this->clock();
  task.thread = std::make_shared<std::thread>([this, entry, token, folder, download, clock] {
    Throttle throttle(*clock);
    const engine::DownloadProgress progress = [&](int64_t done, int64_t total) {
      // The final report always goes through.
      if (!throttle.pass() && done != total) return;
      runOnMainThread(this, [this, entry, done, total] { recordProgress(entry, done, total); });
    };
    std::optional<DownloadFailure> failure;
    try {
      download(entry.source, folder, progress, token);
    } catch (const CancelledError&) {
    } catch (...) {
      if (!token.isCancelled()) {
        failure = describeDownloadFailure(entry.source, std::current_exception());
        qCCritical(log()).noquote() << QStringLiteral("Download of %1 failed: %2").arg(entry.id, failure->text);
        // The next launch leaves a download that will fail the same way alone.
        if (failure->lasting) writeFailureMark(folder, failure->text);
      }
    }
    std::optional<QString> error;
    if (failure) error = failure->text;
    runOnMainThread(this, [this, entry, error] { finishInstall(entry, error); });
  });
  installers_.emplace(entry.id, std::move(task));
  emit installersChanged();
}

void ModelInstalls::cancel(const QString& id) {
  QUEN_ASSERT_MAIN_THREAD();
  const auto it = installers_.find(id);
  if (it != installers_.end()) it->second.token.cancel();
}

void ModelInstalls::recordProgress(const InstallEntry& entry, int64_t done, int64_t total) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!installers_.count(entry.id)) return;
  const auto now = clock().monotonic();
  auto found = rateSamples_.find(entry.id);
  RateSample s = found != rateSamples_.end() ? found->second : RateSample{now, done, now, std::nullopt};
  const double dt = std::chrono::duration<double>(now - s.time).count();
  if (dt > 0.2 && done >= s.done) {
    const double instant = static_cast<double>(done - s.done) / dt;
    s.rate = s.rate ? 0.8 * *s.rate + 0.2 * instant : instant;
    s.time = now;
    s.done = done;
  }
  rateSamples_[entry.id] = s;
  const bool showSpeed = now - s.started >= std::chrono::seconds(3);
  setInstall(entry.id, Install{static_cast<double>(done) / static_cast<double>(std::max<int64_t>(total, 1)),
                               QStringLiteral("Downloading"), done, total,
                               showSpeed ? s.rate : std::nullopt});
}

void ModelInstalls::finishInstall(const InstallEntry& entry, const std::optional<QString>& error) {
  QUEN_ASSERT_MAIN_THREAD();
  const auto it = installers_.find(entry.id);
  if (it != installers_.end()) {
    if (it->second.thread->joinable()) it->second.thread->join();
    installers_.erase(it);
    emit installersChanged();
  }
  rateSamples_.erase(entry.id);
  // The error first: whoever sees the install end already finds why.
  setError(entry.id, error);
  setInstall(entry.id, std::nullopt);
  if (hooks_.filesChanged) hooks_.filesChanged();
  if (hooks_.finished) hooks_.finished(entry);
}

void ModelInstalls::remove(const InstallEntry& entry) {
  QUEN_ASSERT_MAIN_THREAD();
  if (hooks_.removing) hooks_.removing(entry);
  std::error_code ignored;
  std::filesystem::remove_all(modelFolder(entry), ignored);
  if (hooks_.filesChanged) hooks_.filesChanged();
  if (hooks_.removed) hooks_.removed(entry);
}

std::optional<QString> ModelInstalls::reasonToWait() const {
  if (!deps_.network) return std::nullopt;
  const NetworkState path = deps_.network->current();
  if (!path.satisfied) return QStringLiteral("offline");
  if (path.constrained) return QStringLiteral("Low Data Mode");
  if (path.expensive) return QStringLiteral("metered network");
  return std::nullopt;
}

std::optional<InstallEntry> ModelInstalls::prefetchCandidate(bool onboardingDone,
                                                            const std::vector<InstallEntry>& interrupted) const {
  if (onboardingDone || deps_.prefetchDeclined()) return std::nullopt;
  for (const auto& entry : deps_.catalog)
    if (isInstalled(entry)) return std::nullopt;
  for (const auto& entry : deps_.catalog)
    if (entry.id == deps_.defaultID && failureMark(entry)) return std::nullopt;
  for (const auto& entry : interrupted)
    if (entry.id == deps_.defaultID) return std::nullopt;
  for (const auto& entry : deps_.catalog)
    if (entry.id == deps_.defaultID) return entry;
  return std::nullopt;
}

void ModelInstalls::startAtLaunch(bool onboardingDone) {
  QUEN_ASSERT_MAIN_THREAD();
  std::vector<InstallEntry> interrupted;
  for (const auto& entry : deps_.catalog) {
    if (isInstalled(entry)) continue;
    // A download that failed for good waits for the user, its reason shown.
    if (const std::optional<QString> failed = failureMark(entry)) {
      setError(entry.id, failed);
      continue;
    }
    if (engine::Journal::existsIn(engine::ModelDownloader::partialFolder(modelFolder(entry))))
      interrupted.push_back(entry);
  }
  std::vector<InstallEntry> list;
  if (auto first = prefetchCandidate(onboardingDone, interrupted)) list.push_back(*first);
  list.insert(list.end(), interrupted.begin(), interrupted.end());
  if (list.empty()) return;
  threads_.push_back(std::make_shared<std::thread>([this, list] {
    const auto reason = reasonToWait();
    runOnMainThread(this, [this, list, reason] {
      if (reason)
        qCInfo(log()).noquote() << QStringLiteral("Not downloading at launch: %1").arg(*reason);
      else
        launchDownloads(list);
      emit launchDecided();
    });
  }));
}

void ModelInstalls::launchDownloads(const std::vector<InstallEntry>& list) {
  for (const auto& entry : list) {
    const auto free = deps_.freeSpace();
    const auto needed = static_cast<int64_t>(entry.downloadGB * 1'000'000'000) + 3'000'000'000LL;
    if (free && *free < needed) {
      qCInfo(log()).noquote() << QStringLiteral("Not downloading %1 at launch: not enough disk space").arg(entry.id);
      continue;
    }
    qCInfo(log()).noquote() << QStringLiteral("Downloading %1 at launch").arg(entry.id);
    install(entry);
  }
}

}  // namespace quen
