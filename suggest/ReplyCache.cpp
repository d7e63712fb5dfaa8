#include "suggest/ReplyCache.h"

#include "text/TextUtils.h"

#include <algorithm>

namespace quen {

bool ReplyCache::prune(const QDateTime& now) {
  const auto before = entries_.size();
  std::erase_if(entries_, [&](const Entry& e) { return e.at.msecsTo(now) > qint64(lifetimeSeconds) * 1000; });
  return entries_.size() != before;
}

std::optional<ReplyCache::Hit> ReplyCache::find(const QString& key, CompleteMode mode, const QString& prefix,
                                                const QString& after) const {
  for (const Entry& e : entries_) {
    if (e.key != key || e.mode != mode || e.after != after) continue;
    if (e.prefix == prefix) {
      if (e.options.isEmpty()) continue;
      return Hit{e.options, e.sources,
                 mode == CompleteMode::complete ? QStringLiteral("same text as before")
                                                : QStringLiteral("same field and message as before"),
                 e.at};
    }
    if (mode != CompleteMode::complete || !prefix.startsWith(e.prefix)) continue;
    const QString typed = prefix.mid(e.prefix.size());
    QStringList remainders;
    for (const QString& option : e.options) {
      if (!option.startsWith(typed)) continue;
      const QString rest = option.mid(typed.size());
      if (!Text::trimmed(rest).isEmpty()) remainders << rest;
    }
    if (remainders.isEmpty()) continue;
    return Hit{remainders, e.sources,
               QStringLiteral("typed \"") + typed + QStringLiteral("\" along a cached suggestion"), e.at};
  }
  return std::nullopt;
}

void ReplyCache::insert(Entry entry) {
  std::erase_if(entries_, [&](const Entry& e) {
    return e.key == entry.key && e.mode == entry.mode && e.prefix == entry.prefix && e.after == entry.after;
  });
  entries_.push_back(std::move(entry));
  if (entries_.size() > size_t(maxEntries)) entries_.erase(entries_.begin(), entries_.end() - maxEntries);
}

}  // namespace quen
