#include "records/RequestLogFile.h"

#include "core/AppFolder.h"
#include "core/AtomicFile.h"
#include "records/JsonLine.h"
#include "records/RecordsFolder.h"
#include "records/Redaction.h"
#include "records/RequestLog.h"
#include "records/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace quen {
namespace {

JsonValue redactedList(const QStringList& list) {
  JsonArray out;
  out.reserve(list.size());
  for (const QString& s : list) out.emplace_back(redact(s));
  return out;
}

}  // namespace

bool requestLogToDisk() { return readBoolDefault(QStringLiteral("requestLogToDisk")); }

std::optional<QByteArray> requestLogLine(const LogEntry& entry) {
  JsonObject o;
  o["id"] = entry.id.toString(QUuid::WithoutBraces).toUpper();
  o["ts"] = entry.started.toUTC().toString(Qt::ISODate);
  o["mode"] = completeModeName(entry.mode);
  o["host"] = entry.host;
  o["engine"] = LogEntry::engineName(entry.engine);
  o["status"] = entry.status == LogEntry::Status::failed ? "failed" : "done";
  // Text from other applications reaches the disk only through the secret
  // redaction; the entry in memory keeps it whole for the log window.
  o["instructions"] = redact(entry.instructions);
  o["prompt"] = redact(entry.prompt);
  o["raw"] = redact(entry.rawResponse);
  o["suggestions"] = redactedList(entry.suggestions);
  o["context_used"] = redactedList(entry.contextUsed);
  o["sources"] = redactedList(entry.sources);
  o["warmth"] = redact(entry.warmth);
  if (!entry.model.isEmpty()) o["model"] = entry.model;
  if (entry.error) o["error"] = redact(*entry.error);
  if (entry.duration) o["duration"] = *entry.duration;
  if (entry.firstShown) o["first_shown"] = *entry.firstShown;
  if (entry.lead) o["lead"] = *entry.lead;
  return jsonLine(JsonValue(std::move(o)), SlashEscape::plain);
}

RequestLogFile& RequestLogFile::shared() {
  static RequestLogFile* file = new RequestLogFile(appFolder() + QStringLiteral("/requests"), RequestLog::shared());
  return *file;
}

RequestLogFile::RequestLogFile(QString folder, RequestLog& log, Clock& clock)
    : folder_(std::move(folder)), log_(log), clock_(clock) {}

void RequestLogFile::writeRequestLine(const LogEntry& entry) {
  const std::optional<QByteArray> line = requestLogLine(entry);
  if (!line) return;
  static const QLocale locale = QLocale::system();
  const QString name = locale.toString(clock_.now().toLocalTime().date(), QStringLiteral("yyyy-MM-dd")) +
                       QStringLiteral(".jsonl");
  if (QString reason; !isOwnRecordsFolder(folder_, &reason) || !ensureFolder(folder_, &reason)) {
    log_.noteCheck(QStringLiteral("Request log file: ") + reason);
    return;
  }
  if (!pruned_) {
    pruned_ = true;
    pruneRequestFiles();
  }
  QString error;
  if (!appendLine(folder_ + QLatin1Char('/') + name, *line, &error))
    log_.noteCheck(QStringLiteral("Request log file: ") + error);
}

void RequestLogFile::pruneRequestFiles() {
  const QDateTime cutoff = clock_.now().addSecs(-keepSeconds);
  // A linked folder is left alone: what it leads to is not ours.
  for (const QFileInfo& item : recordsFolderEntries(folder_)) {
    const QDateTime modified = item.lastModified();
    if (!modified.isValid() || modified >= cutoff) continue;
    // An old folder goes with what it holds; a link goes, never what it
    // points to.
    if (item.isDir() && !item.isSymLink())
      QDir(item.absoluteFilePath()).removeRecursively();
    else
      QFile::remove(item.absoluteFilePath());
  }
}

}  // namespace quen
