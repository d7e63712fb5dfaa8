#include "memory/RecentWindows.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/TextUnits.h"
#include "memory/MemoryText.h"
#include "prompt/Characters.h"
#include "records/ActivityLog.h"
#include "records/RequestLog.h"
#include "records/UserDefaults.h"

#include <algorithm>

namespace quen {
namespace {

const QString enabledKey = QStringLiteral("recentWindowsEnabled");

const QLoggingCategory& log() { return logCategory("recent"); }

QString score3(float score) { return QString::asprintf("%.3f", double(score)); }

}  // namespace

RecentWindows::RecentWindows(WindowEmbedder& embedder, RequestLog& requestLog, ActivityLog* activityLog,
                             Clock& clock, QObject* parent)
    : QObject(parent),
      embedder_(embedder),
      requestLog_(requestLog),
      activityLog_(activityLog),
      clock_(clock),
      enabled_(readBoolDefault(enabledKey)) {}

void RecentWindows::setEnabled(bool enabled) {
  QUEN_ASSERT_MAIN_THREAD();
  const bool changed = enabled_ != enabled;
  enabled_ = enabled;
  writeBoolDefault(enabledKey, enabled);
  const bool forgetting = !enabled && !entries_.empty();
  if (!enabled) {
    entries_.clear();
    picks_.clear();
    facts_.clear();
  }
  if (activityLog_) activityLog_->refresh();
  if (changed) emit enabledChanged();
  if (forgetting) emit entriesChanged();
}

QStringList RecentWindows::chunkText(const QString& text) {
  const QStringList characters = PromptBuilder::detail::characters(text);
  const qsizetype length = characters.size();
  if (length <= pieceLength) return {text};
  QStringList pieces;
  for (qsizetype start = 0; start < length; start += pieceStep)
    pieces << characters.mid(start, std::min<qsizetype>(pieceLength, length - start)).join(QString());
  return pieces;
}

bool RecentWindows::touch(const QString& key) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_) return false;
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return false;
  it->seen = clock_.now();
  emit entriesChanged();
  return true;
}

void RecentWindows::ingest(const QStringList& pieces, const QString& app, const QString& key, const QString& bundle,
                           const QString& title) {
  QUEN_ASSERT_MAIN_THREAD();
  embedder_.embed(pieces, this, [=, this](WindowEmbedder::Embedded answer) {
    if (!enabled_) return;
    if (!answer.vectors) {
      setProblem(answer.problem);
      return;
    }
    setProblem(QString());
    qCInfo(log(), "Embedded %s: %ld chunk(s)", qUtf8Printable(app), long(pieces.size()));
    std::vector<Chunk> chunks;
    const size_t paired = std::min(size_t(pieces.size()), answer.vectors->size());
    for (size_t i = 0; i < paired; ++i)
      if ((*answer.vectors)[i]) chunks.push_back({pieces[qsizetype(i)], *(*answer.vectors)[i]});
    if (chunks.empty()) return;
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
    entries_.insert(entries_.begin(), Entry{key, app, bundle, title, clock_.now(), std::move(chunks)});
    prune();
    emit entriesChanged();
  });
}

void RecentWindows::prune() {
  const QDateTime cutoff = clock_.now().addSecs(-memorySpanSeconds);
  std::erase_if(entries_, [&](const Entry& e) { return e.seen < cutoff; });
  if (entries_.size() > size_t(entryCap)) entries_.resize(entryCap);
}

int RecentWindows::recentCount() const {
  const QDateTime cutoff = clock_.now().addSecs(-memorySpanSeconds);
  return int(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.seen >= cutoff; }));
}

void RecentWindows::pick(const QString& key, const QString& bundle, const QString& title, const QString& nearby,
                         const QString& further, std::function<void(QString)> done) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_) return done(QString());
  prune();
  const QDateTime now = clock_.now();
  std::erase_if(picks_, [&](const auto& p) { return p.second.first.msecsTo(now) >= pickLifetimeSeconds * 1000; });

  if (auto cached = picks_.find(key); cached != picks_.end()) {
    facts_.clear();
    for (const Hit& hit : cached->second.second) facts_[hit.id] = hit;
    return done(promptLines(cached->second.second));
  }

  const QString titleHead = graphemePrefix(title, titlePrefix);
  std::vector<Entry> candidates;
  for (const Entry& e : entries_)
    if (!(e.bundle == bundle && graphemePrefix(e.title, titlePrefix) == titleHead)) candidates.push_back(e);
  if (candidates.empty()) {
    picks_[key] = {now, {}};
    facts_.clear();
    return done(QString());
  }

  QStringList parts;
  for (const QString& part : {title, graphemeSuffix(nearby, queryTail), graphemeSuffix(further, queryTail)})
    if (!part.isEmpty()) parts << part;
  embedder_.embedQuery(parts.join(u'\n'), this,
                       [this, key, bundle, candidates = std::move(candidates), done](WindowEmbedder::Embedded answer) {
                         if (!answer.vectors || answer.vectors->empty() || !answer.vectors->front()) {
                           setProblem(answer.problem);
                           return done(QString());
                         }
                         done(answerFrom(key, bundle, candidates, *answer.vectors->front()));
                       });
}

QString RecentWindows::answerFrom(const QString& key, const QString& bundle, std::vector<Entry> candidates,
                                  const Vector& query) {
  std::vector<Hit> hits;
  for (const Entry& e : candidates) {
    const Chunk* best = &e.chunks.front();
    float bestScore = cosine(best->vector, query);
    for (const Chunk& c : e.chunks) {
      const float s = cosine(c.vector, query);
      if (s > bestScore) {
        best = &c;
        bestScore = s;
      }
    }
    hits.push_back(Hit{QString(), e.app, e.bundle, e.title, best->text, bestScore, e.seen});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (hits.size() > size_t(picksPerField)) hits.resize(picksPerField);
  for (size_t i = 0; i < hits.size(); ++i) hits[i].id = QStringLiteral("r%1").arg(i + 1);

  facts_.clear();
  for (const Hit& hit : hits) facts_[hit.id] = hit;
  picks_[key] = {clock_.now(), hits};

  QStringList items, logItems;
  for (const Hit& hit : hits) {
    QString item = u'[' + hit.id + QStringLiteral("] ") + hit.app;
    if (!hit.title.isEmpty()) item += QStringLiteral(" · ") + hit.title;
    items << item + u' ' + score3(hit.score);
    logItems << hit.id + u' ' + hit.app + u' ' + score3(hit.score);
  }
  requestLog_.noteCheck(QStringLiteral("Recent windows for this field (of %1): ").arg(candidates.size()) +
                        items.join(QStringLiteral(", ")));
  qCInfo(log(), "Picked for %s (of %ld): %s", qUtf8Printable(bundle.isEmpty() ? QStringLiteral("?") : bundle),
         long(candidates.size()), qUtf8Printable(logItems.join(QStringLiteral(", "))));
  return promptLines(hits);
}

QString RecentWindows::promptLines(const std::vector<Hit>& hits) const {
  QStringList lines;
  for (const Hit& hit : hits) lines << promptLine(hit);
  return lines.join(u'\n');
}

QString RecentWindows::promptLine(const Hit& hit) const {
  const qint64 minutes = hit.seen.secsTo(clock_.now()) / 60;
  const QString age = minutes < 1 ? QStringLiteral("just now") : QString::number(minutes) + QStringLiteral(" min ago");
  const QString titlePart = hit.title.isEmpty() ? QString() : QStringLiteral(" \"") + memory::collapse(hit.title) + u'"';
  return QStringLiteral("Recent window [") + hit.id + QStringLiteral("] ") + hit.app + titlePart + QStringLiteral(" (") +
         age + QStringLiteral("): ") + memory::collapse(graphemePrefix(hit.text, lineTextLimit));
}

bool RecentWindows::factUsed(const QString& id, const QStringList& suggestions, const QString& before,
                             const QString& nearby) const {
  QString name = id.toLower();
  auto trimmable = [](QChar c) { return c == u'[' || c == u']' || c == u' '; };
  while (!name.isEmpty() && trimmable(name.front())) name.remove(0, 1);
  while (!name.isEmpty() && trimmable(name.back())) name.chop(1);
  const auto hit = facts_.find(name);
  if (hit == facts_.end()) return false;
  const QSet<QString> factWords = memory::wordSet(hit->second.text);
  const QSet<QString> contextWords = memory::wordSet(before + u' ' + nearby);
  for (const QString& suggestion : suggestions)
    for (const QString& word : memory::letterDigitWords(suggestion))
      if ((graphemeCount(word) > 4 || memory::hasNumber(word)) && factWords.contains(word) &&
          !contextWords.contains(word))
        return true;
  return false;
}

void RecentWindows::setProblem(const QString& problem) {
  if (problem_ == problem) return;
  problem_ = problem;
  emit problemChanged();
}

}  // namespace quen
