#pragma once
// Getting catalogue models onto the disk and off it again: one download per
// model through the model downloader, its progress throttled onto the main
// thread and smoothed into a speed, the outcome recorded, removal, and the
// launch-time resumption and prefetch with their network and disk checks.
//
// The local model engine owns one `ModelInstalls` and answers its hooks;
// views observe the installs and errors through it.
// Main thread only, except where a member says otherwise.

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "engine/download/ShardCopy.h"
#include "engine/download/Source.h"
#include "platform/NetworkPath.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quen {

// What installing needs to know of a catalogue entry.
struct InstallEntry {
  QString id;
  engine::Source source;
  double downloadGB = 0;
  bool operator==(const InstallEntry&) const = default;
};

// One download in progress.
struct Install {
  std::optional<double> fraction;  // none until the first report
  QString stage;                   // "Starting…", then "Downloading"
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
  std::optional<double> bytesPerSecond;  // none for the first 3 seconds
  bool operator==(const Install&) const = default;
};

// A time gate shared between threads: passes at most once per half second.
class Throttle {
 public:
  explicit Throttle(const Clock& clock) : clock_(clock) {}
  bool pass();  // any thread

 private:
  const Clock& clock_;
  std::mutex lock_;
  std::optional<std::chrono::milliseconds> last_;
};

class ModelInstalls : public QObject {
  Q_OBJECT
 public:
  using Download = std::function<void(const engine::Source&, const std::filesystem::path&,
                                      const engine::DownloadProgress&, const CancellationToken&)>;

  struct Dependencies {
    std::filesystem::path appFolder;            // holds "models" and the setup leftovers
    std::vector<InstallEntry> catalog;          // in catalogue order
    QString defaultID;                          // the entry fetched unasked at first launch
    NetworkPath* network = nullptr;             // not owned
    Clock* clock = nullptr;                     // not owned; the system clock when null
    Download download;                          // the model downloader when empty
    // Free bytes on the home volume; none when they cannot be read. Any thread.
    std::function<std::optional<int64_t>()> freeSpace;
    std::function<bool()> prefetchDeclined;     // the "modelPrefetchDeclined" setting
  };

  // The local engine's parts of finishing and removing.
  struct Hooks {
    std::function<void()> filesChanged;                 // files under the models folder changed
    std::function<void(const InstallEntry&)> finished;  // after a download ended
    std::function<void(const InstallEntry&)> removing;  // before an installed model is deleted
    std::function<void(const InstallEntry&)> removed;   // after it was
  };

  // Queues the removal of an earlier setup's leftovers from the app folder.
  ModelInstalls(Dependencies dependencies, Hooks hooks, QObject* parent = nullptr);
  ~ModelInstalls() override;  // cancels and waits for running downloads

  const std::map<QString, Install>& installs() const { return installs_; }
  const std::map<QString, QString>& installErrors() const { return installErrors_; }
  bool isInstalling(const QString& id) const { return installers_.count(id) > 0; }

  std::filesystem::path modelFolder(const InstallEntry& entry) const;
  bool isInstalled(const InstallEntry& entry) const;
  // The words of a failure that will recur (a refusal, a missing file, bad
  // files), kept beside the download until the user installs again; such a
  // download is not started at launch. Any thread.
  std::optional<QString> failureMark(const InstallEntry& entry) const;
  static std::filesystem::path failureMarkPath(const std::filesystem::path& modelFolder);
  static void writeFailureMark(const std::filesystem::path& modelFolder, const QString& text);

  void install(const InstallEntry& entry);
  // Cancels the entry's download; it ends with no error text.
  void cancel(const QString& id);
  void remove(const InstallEntry& entry);

  // Resumes interrupted downloads and, before onboarding is done, fetches
  // the default model, unless the network or the disk says no or the
  // download failed for good before (its reason becomes the entry's error).
  void startAtLaunch(bool onboardingDone);
  // Why a launch-time download should wait: "offline", "Low Data Mode",
  // "metered network", or none. Blocks on the network check; any thread.
  std::optional<QString> reasonToWait() const;
  std::optional<InstallEntry> prefetchCandidate(bool onboardingDone, const std::vector<InstallEntry>& interrupted) const;

  // Reached through the throttled hop from the downloader's threads.
  void recordProgress(const InstallEntry& entry, int64_t done, int64_t total);
  void finishInstall(const InstallEntry& entry, const std::optional<QString>& error);

 signals:
  void installsChanged();
  void installErrorsChanged();
  void installersChanged();
  // The launch-time step has started its downloads, or decided to wait.
  void launchDecided();

 private:
  struct RateSample {
    std::chrono::milliseconds time;
    int64_t done = 0;
    std::chrono::milliseconds started;
    std::optional<double> rate;
  };
  struct Task {
    CancellationToken token;
    std::shared_ptr<std::thread> thread;
  };

  const Clock& clock() const;
  void setInstall(const QString& id, std::optional<Install> install);
  void setError(const QString& id, std::optional<QString> error);
  void launchDownloads(const std::vector<InstallEntry>& list);

  Dependencies deps_;
  Hooks hooks_;
  std::map<QString, Install> installs_;
  std::map<QString, QString> installErrors_;
  std::map<QString, Task> installers_;
  std::map<QString, RateSample> rateSamples_;
  std::vector<std::shared_ptr<std::thread>> threads_;  // every thread started, joined at the end
  std::shared_ptr<std::thread> leftovers_;
};

}  // namespace quen
