#pragma once
// The training log's records and their line format: one finished visit per
// line, compact JSON with snake-case keys in sorted order, dates as
// "2026-12-26T12:30:58Z" (UTC, whole seconds), "/" unescaped, optional
// values left out. The decoder is strict: a missing required key, a value of
// the wrong type or a date in another form makes the whole line unreadable;
// unknown keys are ignored.
//
// Value types; any thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quen {

struct TrainingPhrase {
  QString name;
  QString text;
  bool operator==(const TrainingPhrase&) const = default;
};

// The prompt context a request was made from.
struct TrainingContext {
  QString url;        // redacted (secrets only; see TrainingLog::makeContext)
  QString title;      // redacted
  QString app;
  QString field;      // redacted
  QString excerpt;    // redacted
  QString connected;  // redacted
  QString writing;
  std::vector<TrainingPhrase> phrases;
  bool operator==(const TrainingContext&) const = default;
};

// What was on screen when the visit began.
struct TrainingStart {
  QString title;   // redacted
  QString field;   // redacted
  QString nearby;  // last 2000 characters, redacted
  bool operator==(const TrainingStart&) const = default;
};

// "shown", "accepted" or "dismissed"; which optional fields each carries is
// TrainingLog's business.
struct TrainingEvent {
  double t = 0;  // seconds from the visit's start, to the millisecond
  QString type;
  std::optional<QString> mode;
  std::optional<QString> prefix;
  std::optional<QString> after;
  std::optional<QStringList> options;
  std::optional<qint64> index;
  std::optional<QString> engine;
  std::optional<QString> model;
  std::optional<QString> instructions;
  std::optional<bool> cached;
  std::optional<QString> now;
  std::optional<TrainingContext> context;
  bool operator==(const TrainingEvent&) const = default;
};

struct TrainingVisit {
  qint64 v = 1;
  QString id;  // upper-case UUID, 36 characters
  QDateTime startedAt;
  std::optional<QDateTime> endedAt;
  QString app;
  QString bundle;
  QString site;
  QString appVersion;
  bool startedEmpty = false;
  QString ending;     // "sent", "left" or "nothing"; empty while under way
  QString finalText;  // last 4000 characters, trimmed, redacted
  qint64 acceptedChars = 0;
  std::optional<TrainingStart> start;
  std::vector<TrainingEvent> events;
  bool operator==(const TrainingVisit&) const = default;
};

// The visit as one line, without the line feed; none when it cannot be
// encoded (a non-finite event time).
std::optional<QByteArray> encodeTrainingVisit(const TrainingVisit& visit);
// None when the line is not a readable visit.
std::optional<TrainingVisit> decodeTrainingVisit(const QByteArray& line);

// "2026-12-26T12:30:58Z" for any moment (fractions dropped), and back; the
// parser takes only that form (or a "+hh:mm" offset) and gives none for any
// other, fractional seconds included.
QString internetDateTime(const QDateTime& at);
std::optional<QDateTime> parseInternetDateTime(const QString& text);

// The most of a day file that is read; the folder is kept within 50 MiB,
// and a larger file is read up to here (its cut last line skipped).
inline constexpr qint64 trainingDayFileLimit = 64 * 1024 * 1024;

// Every visit in the ".jsonl" regular files of `folder`, newest `startedAt`
// first; links, unreadable files and lines are skipped. Any thread.
std::vector<TrainingVisit> readTrainingVisits(const QString& folder);

}  // namespace quen
