#include "records/RequestLog.h"

#include "core/MainThread.h"
#include "records/RequestLogFile.h"

#include <QPointer>

#include <algorithm>

namespace quen {
namespace {

constexpr double maxLeadSeconds = 5.0;
constexpr auto writeDelay = std::chrono::milliseconds(500);

}  // namespace

QString LogEntry::engineName(Engine engine) {
  switch (engine) {
    case Engine::appleIntelligence: return QStringLiteral("Apple Intelligence");
    case Engine::fallback: return QStringLiteral("Fallback");
    case Engine::fallbackAfterEmpty: return QStringLiteral("Apple Intelligence \u2192 Fallback");
    case Engine::cache: return QStringLiteral("Cache");
    case Engine::local: return QStringLiteral("Open model");
  }
  return {};
}

QString LogEntry::engineLabel(Engine engine) {
  switch (engine) {
    case Engine::appleIntelligence: return QStringLiteral("System model");
    case Engine::fallbackAfterEmpty: return QStringLiteral("System model \u2192 Fallback");
    default: return engineName(engine);
  }
}

std::optional<LogEntry::Engine> LogEntry::engineFromName(const QString& name) {
  for (Engine e : {Engine::appleIntelligence, Engine::fallback, Engine::fallbackAfterEmpty, Engine::cache,
                   Engine::local})
    if (engineName(e) == name) return e;
  return std::nullopt;
}

RequestLog& RequestLog::shared() {
  static RequestLog* log = new RequestLog();  // never torn down
  return *log;
}

RequestLog::RequestLog(Clock& clock, QObject* parent)
    : QObject(parent),
      clock_(clock),
      fileWriter_([](const LogEntry& entry) { RequestLogFile::shared().writeRequestLine(entry); }),
      diskSwitch_(&requestLogToDisk) {}

const LogEntry* RequestLog::entry(const QUuid& id) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) { return e.id == id; });
  return it == entries_.end() ? nullptr : &*it;
}

void RequestLog::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  emit pausedChanged();
}

void RequestLog::setAccessibilityGranted(bool granted) {
  if (accessibilityGranted_ == granted) return;
  accessibilityGranted_ = granted;
  emit accessibilityGrantedChanged();
}

void RequestLog::setTapInstalled(bool installed) {
  if (tapInstalled_ == installed) return;
  tapInstalled_ = installed;
  emit tapInstalledChanged();
}

void RequestLog::setTrigger(std::optional<QDateTime> at) {
  if (trigger_ == at) return;
  trigger_ = std::move(at);
  emit triggerChanged();
}

std::optional<QUuid> RequestLog::begin(CompleteMode mode, const QString& host, LogEntry::Engine engine) {
  QUEN_ASSERT_MAIN_THREAD();
  if (paused_) return std::nullopt;
  LogEntry entry;
  entry.id = QUuid::createUuid();
  entry.started = clock_.now();
  entry.mode = mode;
  entry.host = host;
  entry.engine = engine;
  if (trigger_) {
    const double lead = trigger_->msecsTo(entry.started) / 1000.0;
    if (lead < maxLeadSeconds) entry.lead = lead;
    setTrigger(std::nullopt);
  }
  const QUuid id = entry.id;
  entries_.insert(entries_.begin(), std::move(entry));
  if (entries_.size() > size_t(maxEntries)) entries_.resize(maxEntries);
  emit entriesChanged();
  return id;
}

void RequestLog::update(const std::optional<QUuid>& id, const std::function<void(LogEntry&)>& change) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!id) return;
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) { return e.id == *id; });
  if (it == entries_.end()) return;
  const LogEntry::Status before = it->status;
  change(*it);
  const LogEntry::Status after = it->status;
  emit entriesChanged();
  if (before == LogEntry::Status::pending && after != LogEntry::Status::pending && diskSwitch_ && diskSwitch_())
    scheduleWrite(*id);
}

void RequestLog::scheduleWrite(const QUuid& id) {
  // The entry is written as it stands 0.5 s later, so a first-shown time
  // that arrives just after the finish is part of the line.
  clock_.callAfter(writeDelay, this, [this, id] {
    const LogEntry* e = entry(id);
    if (e && fileWriter_) fileWriter_(*e);
  });
}

void RequestLog::recordModel(const std::optional<QUuid>& id, const QString& model) {
  update(id, [&](LogEntry& e) { e.model = model; });
}

void RequestLog::markFirstShown(const std::optional<QUuid>& id, double seconds) {
  update(id, [&](LogEntry& e) { e.firstShown = seconds; });
}

void RequestLog::recordSources(const std::optional<QUuid>& id, const std::vector<ContextSource>& sources) {
  update(id, [&](LogEntry& e) {
    e.sources.clear();
    for (const ContextSource& s : sources) e.sources.append(s.displayLine());
  });
}

void RequestLog::finish(const std::optional<QUuid>& id, const ModelExchange& exchange,
                        const QStringList& suggestions, double duration, bool fallingBack, bool afterEmpty) {
  update(id, [&](LogEntry& e) {
    e.instructions = exchange.instructions;
    e.prompt = exchange.prompt;
    e.rawResponse = exchange.rawResponse;
    e.contextUsed = exchange.contextUsed;
    e.warmth = exchange.warmth;
    e.suggestions = suggestions;
    e.duration = duration;
    e.error = exchange.error;
    if (fallingBack)
      e.error = exchange.error.value_or(QStringLiteral("Failed")) + QStringLiteral(". Falling back to the built-in phrases.");
    e.status = (!exchange.error || !suggestions.isEmpty()) ? LogEntry::Status::done : LogEntry::Status::failed;
    if (afterEmpty) e.engine = LogEntry::Engine::fallbackAfterEmpty;
  });
}

void RequestLog::timeOut(const std::optional<QUuid>& id) {
  update(id, [](LogEntry& e) {
    e.error = QStringLiteral("Timed out after 5 s waiting for an earlier request to finish.");
    e.duration = 5.0;
    e.status = LogEntry::Status::failed;
  });
}

void RequestLog::serveFromCache(const std::optional<QUuid>& id, const QString& key, const CachedReply& reply,
                                const QDateTime& start) {
  const QDateTime now = clock_.now();
  update(id, [&](LogEntry& e) {
    const qint64 age = reply.created.msecsTo(start) / 1000;  // whole seconds, fraction dropped
    e.prompt = QStringLiteral("Served from the reply cache: ") + key + QStringLiteral(", ") + QString::number(age) +
               QStringLiteral(" s old. No model call.");
    e.suggestions = reply.suggestions;
    e.sources.clear();
    for (const ContextSource& s : reply.sources) e.sources.append(s.displayLine());
    e.duration = start.msecsTo(now) / 1000.0;
    e.status = LogEntry::Status::done;
  });
}

void RequestLog::clear() {
  QUEN_ASSERT_MAIN_THREAD();
  entries_.clear();
  emit entriesChanged();
}

void RequestLog::noteCheck(const QString& text) {
  QUEN_ASSERT_MAIN_THREAD();
  if (lastCheck_ != text) {
    lastCheck_ = text;
    emit lastCheckChanged();
  }
  const QDateTime now = clock_.now();
  if (lastCheckAt_ != now) {
    lastCheckAt_ = now;
    emit lastCheckAtChanged();
  }
}

}  // namespace quen
