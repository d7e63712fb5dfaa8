#pragma once
// The store's memory of recent replies: a repeated request, or one whose
// text before the caret only grew along a cached continuation, is answered
// without a model call. Entries live 600 s (exactly 600 s still serves);
// at most 60 are kept, oldest first. Value type; main thread by use.

#include "prompt/CompleteMode.h"
#include "records/ContextSource.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quen {

class ReplyCache {
 public:
  static constexpr int maxEntries = 60;
  static constexpr int lifetimeSeconds = 600;

  struct Entry {
    QString key;
    CompleteMode mode = CompleteMode::complete;
    QString prefix;
    QString after;
    QStringList options;
    std::vector<ContextSource> sources;
    QDateTime at;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  struct Hit {
    QStringList options;
    std::vector<ContextSource> sources;
    QString reason;  // "same text as before", "typed "wo" along a cached suggestion", ...
    QDateTime storedAt;
  };

  const std::vector<Entry>& entries() const { return entries_; }

  // Drops entries older than the lifetime; true when any went.
  bool prune(const QDateTime& now);
  // The first entry, oldest first, that can answer the request.
  std::optional<Hit> find(const QString& key, CompleteMode mode, const QString& prefix, const QString& after) const;
  // Replaces an entry for the same request and drops the oldest past the cap.
  void insert(Entry entry);

 private:
  std::vector<Entry> entries_;
};

}  // namespace quen
