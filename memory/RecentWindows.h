#pragma once
// What the user read in other windows during the last ten minutes: each
// window's text in overlapping pieces with their vectors, at most 40
// windows, in memory only. A suggestion request picks the two windows that
// best match the field being written, as prompt lines the model may cite
// ("r1", "r2"), and keeps them as `facts` to check later whether a
// suggestion used one.
//
// Main thread only. `ingest` and `pick` wait for the window embedder; other
// calls may run in between.

#include "core/Clock.h"
#include "memory/WindowEmbedder.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace quen {

class ActivityLog;
class RequestLog;

class RecentWindows : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

 public:
  static constexpr qint64 memorySpanSeconds = 600;
  static constexpr int entryCap = 40;
  static constexpr qint64 pickLifetimeSeconds = 60;
  static constexpr int picksPerField = 2;
  static constexpr int titlePrefix = 160;
  static constexpr int queryTail = 600;
  static constexpr int pieceLength = 800;
  static constexpr int pieceStep = 650;
  static constexpr int lineTextLimit = 450;

  struct Chunk {
    QString text;
    Vector vector;
  };
  struct Entry {
    QString key;  // bundle identifier, "|", cleaned window title
    QString app;
    QString bundle;
    QString title;
    QDateTime seen;
    std::vector<Chunk> chunks;  // never empty
  };
  struct Hit {
    QString id;  // "r1", "r2"
    QString app;
    QString bundle;
    QString title;
    QString text;  // the best-matching piece
    float score = 0;
    QDateTime seen;
  };
  using Pick = std::pair<QDateTime, std::vector<Hit>>;

  // `activityLog`, when given, is refreshed whenever `enabled` is set, so
  // its capture loop runs while either of them wants it.
  RecentWindows(WindowEmbedder& embedder, RequestLog& requestLog, ActivityLog* activityLog = nullptr,
                Clock& clock = Clock::system(), QObject* parent = nullptr);

  // The user default "recentWindowsEnabled". Every assignment, also of the
  // current value, writes the default; turning it off forgets everything.
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);

  const std::vector<Entry>& entries() const { return entries_; }
  const std::map<QString, Pick>& picks() const { return picks_; }
  const std::map<QString, Hit>& facts() const { return facts_; }
  void setFacts(std::map<QString, Hit> facts) { facts_ = std::move(facts); }
  QString problem() const { return problem_; }

  // Pieces of at most 800 characters starting every 650 characters; a text
  // of 800 or fewer is one piece (the empty text gives one empty piece).
  static QStringList chunkText(const QString& text);

  // Marks the window as seen now; whether it is remembered.
  bool touch(const QString& key);

  // Embeds the pieces and remembers the window at the front, replacing an
  // entry with the same key. Returns at once.
  void ingest(const QStringList& pieces, const QString& app, const QString& key, const QString& bundle,
              const QString& title);

  // The prompt lines for a field, joined by "\n" ("" for none), given to
  // `done` on the main thread (at once when nothing needs embedding).
  void pick(const QString& key, const QString& bundle, const QString& title, const QString& nearby,
            const QString& further, std::function<void(QString)> done);

  // Whether a suggestion uses the window the identifier names: a word of
  // more than 4 characters, or with a number in it, that the window's piece
  // holds and the text before the caret and the nearby text do not.
  bool factUsed(const QString& id, const QStringList& suggestions, const QString& before,
                const QString& nearby) const;

  // Entries seen within the memory span.
  int recentCount() const;

  QString promptLines(const std::vector<Hit>& hits) const;
  QString promptLine(const Hit& hit) const;

 signals:
  void enabledChanged();
  void problemChanged();
  // A window was remembered, seen again or forgotten.
  void entriesChanged();

 private:
  void prune();
  void setProblem(const QString& problem);
  QString answerFrom(const QString& key, const QString& bundle, std::vector<Entry> candidates,
                     const Vector& query);

  WindowEmbedder& embedder_;
  RequestLog& requestLog_;
  ActivityLog* activityLog_;
  Clock& clock_;
  bool enabled_;
  std::vector<Entry> entries_;
  QString problem_;
  std::map<QString, Pick> picks_;
  std::map<QString, Hit> facts_;
};

}  // namespace quen
