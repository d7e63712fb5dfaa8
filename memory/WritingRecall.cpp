// Recall of the writing memory: the samples written in the places most like
// the current field, cached per field, and the word-run test.

#include "core/MainThread.h"
#include "memory/MemoryText.h"
#include "memory/WritingMemory.h"
#include "prompt/PromptBuilder.h"
#include "records/Redaction.h"
#include "records/RequestLog.h"

#include <QSet>

#include <algorithm>

namespace quen {

void WritingMemory::recall(const QString& key, const QString& site, const QString& querySite, const Place& context,
                           std::function<void(std::vector<Pick>)> done) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_ || !useInPrompt_ || samples_.empty()) return done({});
  const QDateTime now = clock_.now();
  std::erase_if(cachedPicks_, [&](const auto& entry) { return entry.second.first.msecsTo(now) >= cacheSeconds * 1000; });
  if (auto cached = cachedPicks_.find(key); cached != cachedPicks_.end()) return done(cached->second.second);

  const QString replied = PromptBuilder::redact(redact(context.nearby), true);
  const QString query = placeText(querySite, context.windowTitle, context.fieldLabel, replied);
  embedder_.embedQuery(query, this, [this, key, site, done](WindowEmbedder::Embedded answer) {
    if (!answer.vectors || answer.vectors->empty() || !answer.vectors->front()) {
      setProblem(answer.problem);
      return done({});
    }
    std::vector<Pick> picks = pickSamples(*answer.vectors->front(), site);
    cachedPicks_[key] = {clock_.now(), picks};
    if (!picks.empty()) {
      QStringList items;
      for (const Pick& p : picks) items << p.sample.site + u' ' + QString::asprintf("%.3f", double(p.score));
      requestLog_.noteCheck(QStringLiteral("Writing memory for this field (of %1): ").arg(vectors_.size()) +
                            items.join(QStringLiteral(", ")));
    }
    done(std::move(picks));
  });
}

std::vector<WritingMemory::Pick> WritingMemory::pickSamples(const Vector& vector, const QString& site) const {
  const Vector q = centred(vector, mean_ ? &*mean_ : nullptr);
  const float sameFloor = mean_ ? 0.30f : 0.90f;
  const float otherFloor = mean_ ? 0.45f : 0.96f;
  const QDateTime now = clock_.now();
  std::vector<Pick> candidates;
  for (const WritingSample& s : samples_) {
    const auto v = vectors_.find(s.id);
    if (v == vectors_.end()) continue;
    const Scored scored = sampleScore(s, v->second, q, site, now);
    if (scored.cosine < (s.site == site ? sameFloor : otherFloor)) continue;
    candidates.push_back({s, scored.score});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Pick& a, const Pick& b) { return a.score > b.score; });
  std::vector<Pick> chosen;
  QSet<QString> seen;
  for (const Pick& p : candidates) {
    if (chosen.size() == size_t(picksPerRecall)) break;
    const QString key = memory::collapse(p.sample.text).toLower();
    if (seen.contains(key)) continue;
    seen.insert(key);
    chosen.push_back(p);
  }
  return chosen;
}

bool WritingMemory::sharesWordRun(const QString& text, const QStringList& others) {
  auto runs = [](const QStringList& words) {
    QStringList out;
    for (qsizetype i = 0; i + wordRun <= words.size(); ++i) out << words.mid(i, wordRun).join(u' ');
    return out;
  };
  const QStringList words = memory::letterDigitWords(text);
  if (words.size() < wordRun) return false;
  const QStringList own = runs(words);
  const QSet<QString> set(own.begin(), own.end());
  for (const QString& other : others) {
    const QStringList otherWords = memory::letterDigitWords(other);
    if (otherWords.size() < wordRun) continue;
    for (const QString& run : runs(otherWords))
      if (set.contains(run)) return true;
  }
  return false;
}

}  // namespace quen
