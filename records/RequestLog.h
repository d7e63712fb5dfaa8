#pragma once
// The in-memory log of the latest model requests (newest first, at most 200),
// with the one-line diagnostic `lastCheck` that any subsystem may set, and
// two mirrors of the controller's state. When "requestLogToDisk" is on, an
// entry that leaves `pending` is written to its day file 0.5 s later, as it
// then stands (RequestLogFile.h).
//
// Main thread only.

#include "core/Clock.h"
#include "records/CompleteMode.h"
#include "records/ContextSource.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quen {

struct LogEntry {
  enum class Status { pending, done, failed };
  enum class Engine { appleIntelligence, fallback, fallbackAfterEmpty, cache, local };

  QUuid id;
  QDateTime started;
  CompleteMode mode = CompleteMode::complete;
  QString host;
  Engine engine = Engine::local;
  QString model;
  QString instructions;
  QString prompt;
  QString rawResponse;
  QStringList suggestions;
  QStringList contextUsed;
  std::optional<QString> error;
  QString warmth;
  QStringList sources;               // `displayLine` of each context source
  std::optional<double> firstShown;  // seconds from start to the first text shown
  std::optional<double> lead;        // seconds from the triggering key event to the start
  std::optional<double> duration;    // seconds
  Status status = Status::pending;

  // The name the log file stores (kept as it always was).
  static QString engineName(Engine engine);
  static std::optional<Engine> engineFromName(const QString& name);
  // The name shown: "System model", "Fallback", "System model → Fallback",
  // "Cache", "Open model".
  static QString engineLabel(Engine engine);
};

// What an engine hands over when an exchange ends.
struct ModelExchange {
  QString instructions;
  QString prompt;
  QString rawResponse;
  QStringList suggestions;
  QStringList contextUsed;
  std::optional<QString> error;
  QString warmth;
};

// A reply served from the store's cache, as `serveFromCache` records it.
struct CachedReply {
  QStringList suggestions;
  std::vector<ContextSource> sources;
  QDateTime created;
};

class RequestLog : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
  Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted WRITE setAccessibilityGranted NOTIFY
                 accessibilityGrantedChanged)
  Q_PROPERTY(bool tapInstalled READ tapInstalled WRITE setTapInstalled NOTIFY tapInstalledChanged)
  Q_PROPERTY(QString lastCheck READ lastCheck NOTIFY lastCheckChanged)
  Q_PROPERTY(QDateTime lastCheckAt READ lastCheckAt NOTIFY lastCheckAtChanged)

 public:
  static constexpr int maxEntries = 200;

  // Writes one finished entry to disk; the default is `writeRequestLine`.
  using FileWriter = std::function<void(const LogEntry&)>;
  // Whether finished entries go to disk; the default reads "requestLogToDisk".
  using DiskSwitch = std::function<bool()>;

  static RequestLog& shared();

  explicit RequestLog(Clock& clock = Clock::system(), QObject* parent = nullptr);

  const std::vector<LogEntry>& entries() const { return entries_; }
  const LogEntry* entry(const QUuid& id) const;

  bool paused() const { return paused_; }
  void setPaused(bool paused);
  bool accessibilityGranted() const { return accessibilityGranted_; }
  void setAccessibilityGranted(bool granted);
  bool tapInstalled() const { return tapInstalled_; }
  void setTapInstalled(bool installed);
  QString lastCheck() const { return lastCheck_; }
  QDateTime lastCheckAt() const { return lastCheckAt_; }
  std::optional<QDateTime> trigger() const { return trigger_; }
  // The controller sets it to now each time it schedules a suggestion.
  void setTrigger(std::optional<QDateTime> at);

  // A new pending entry at the front; none (and no change) while paused.
  std::optional<QUuid> begin(CompleteMode mode, const QString& host, LogEntry::Engine engine);
  // Applies `change` to the entry with `id`; nothing when `id` is none or gone.
  void update(const std::optional<QUuid>& id, const std::function<void(LogEntry&)>& change);

  void recordModel(const std::optional<QUuid>& id, const QString& model);
  void markFirstShown(const std::optional<QUuid>& id, double seconds);
  void recordSources(const std::optional<QUuid>& id, const std::vector<ContextSource>& sources);
  void finish(const std::optional<QUuid>& id, const ModelExchange& exchange, const QStringList& suggestions,
              double duration, bool fallingBack = false, bool afterEmpty = false);
  void timeOut(const std::optional<QUuid>& id);
  void serveFromCache(const std::optional<QUuid>& id, const QString& key, const CachedReply& reply,
                      const QDateTime& start);
  void clear();
  // Sets `lastCheck` (notifying only when it changed) and moves `lastCheckAt` to now.
  void noteCheck(const QString& text);

  void setFileWriter(FileWriter writer) { fileWriter_ = std::move(writer); }
  void setDiskSwitch(DiskSwitch diskSwitch) { diskSwitch_ = std::move(diskSwitch); }

 signals:
  void entriesChanged();
  void pausedChanged();
  void accessibilityGrantedChanged();
  void tapInstalledChanged();
  void lastCheckChanged();
  void lastCheckAtChanged();
  void triggerChanged();

 private:
  void scheduleWrite(const QUuid& id);

  Clock& clock_;
  std::vector<LogEntry> entries_;
  bool paused_ = false;
  bool accessibilityGranted_ = false;
  bool tapInstalled_ = false;
  QString lastCheck_ = QStringLiteral("Waiting for you to type in another app");
  QDateTime lastCheckAt_;
  std::optional<QDateTime> trigger_;
  FileWriter fileWriter_;
  DiskSwitch diskSwitch_;
};

}  // namespace quen
