#include "memory/WritingMemory.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/TextUnits.h"
#include "memory/MemoryText.h"
#include "prompt/Characters.h"
#include "prompt/PromptBuilder.h"
#include "records/Redaction.h"
#include "records/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace quen {
namespace {

const QString enabledKey = QStringLiteral("writingMemoryEnabled");
const QString inPromptKey = QStringLiteral("writingMemoryInPrompt");

const QLoggingCategory& log() { return logCategory("writing"); }

// Secret redaction, then white space per line and e-mail and number masks.
QString cleaned(const QString& text) { return PromptBuilder::redact(redact(text), true); }

bool looksLikeCode(const QString& text) {
  if (text.contains(QStringLiteral("```")) || text.contains(QStringLiteral("=>")) ||
      text.contains(QStringLiteral("();")))
    return true;
  static const QString codeCharacters = QStringLiteral("{}[]();=<>$\\|`");
  const QStringList characters = PromptBuilder::detail::characters(text);
  const auto matching = std::count_if(characters.begin(), characters.end(), [](const QString& c) {
    return c.size() == 1 && codeCharacters.contains(c.front());
  });
  return double(matching) / double(std::max<qsizetype>(1, characters.size())) > 0.06;
}

double acceptedShareOf(const WritingMemory::Written& w) {
  return double(w.acceptedChars) / double(std::max<qsizetype>(1, graphemeCount(w.text)));
}

QString wordKey(const QString& text) { return memory::whitespaceWords(text).join(u' ').toLower(); }

}  // namespace

WritingMemory::WritingMemory(WindowEmbedder& embedder, RequestLog& requestLog, Clock& clock, QObject* parent)
    : QObject(parent),
      embedder_(embedder),
      requestLog_(requestLog),
      clock_(clock),
      enabled_(readBoolDefault(enabledKey)),
      useInPrompt_(readBoolDefault(inPromptKey)) {}

WritingMemory::~WritingMemory() = default;

void WritingMemory::open(const QString& path) {
  QUEN_ASSERT_MAIN_THREAD();
  store_ = WritingStore::open(path);
  storePath_ = path;
  if (!store_) {
    setProblem(QStringLiteral("Couldn't open the writing memory store."));
    qCCritical(log(), "writing store failed to open");
    return;
  }
  setSamples(store_->fetchAll().value_or(std::vector<WritingSample>{}));
  for (const WritingSample& s : samples_)
    if (s.vector) vectors_[s.id] = vectorFromBytes(*s.vector);
  prune();
  updateMean();
  if (enabled_ && !embedding_) startEmbedding();
}

void WritingMemory::setEnabled(bool enabled) {
  QUEN_ASSERT_MAIN_THREAD();
  const bool changed = enabled_ != enabled;
  enabled_ = enabled;
  writeBoolDefault(enabledKey, enabled);
  cachedPicks_.clear();
  if (changed) emit enabledChanged();
  if (enabled_ && !embedding_) startEmbedding();
}

void WritingMemory::setUseInPrompt(bool use) {
  QUEN_ASSERT_MAIN_THREAD();
  const bool changed = useInPrompt_ != use;
  useInPrompt_ = use;
  writeBoolDefault(inPromptKey, use);
  cachedPicks_.clear();
  if (changed) emit useInPromptChanged();
}

std::optional<QString> WritingMemory::keepableText(const Written& written) {
  if (written.ending != Written::Ending::sent) return std::nullopt;
  const QString text = memory::trimmed(cleaned(written.text));
  const qsizetype length = graphemeCount(text);
  if (length < minChars || length > maxChars) return std::nullopt;
  if (memory::whitespaceWords(text).size() < 3) return std::nullopt;
  if ((written.field + u' ' + written.title).toLower().contains(QStringLiteral("search"))) return std::nullopt;
  if (looksLikeCode(text)) return std::nullopt;
  if (acceptedShareOf(written) > 0.8) return std::nullopt;
  return text;
}

void WritingMemory::keep(const Written& written) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_ || !store_) return;
  const std::optional<QString> text = keepableText(written);
  if (!text) return;

  const QString key = wordKey(*text);
  for (WritingSample& s : samples_) {
    if (wordKey(s.text) != key) continue;
    s.createdAt = clock_.now();
    store_->updateCreatedAt(s);
    sortSamples();
    emit samplesChanged();
    return;
  }

  WritingSample sample(*text, written.app, written.bundle, written.site, graphemePrefix(written.title, 200),
                       graphemePrefix(written.field, 160), graphemeSuffix(cleaned(written.nearby), 300),
                       std::min(1.0, acceptedShareOf(written)),
                       written.ending == Written::Ending::left ? QStringLiteral("left") : QStringLiteral("sent"));
  sample.createdAt = clock_.now();
  if (!store_->insert(sample)) {
    // Kept for this run only; a negative id never meets a stored one.
    static RecordId unsavedID = 0;
    sample.id = --unsavedID;
  }
  samples_.insert(samples_.begin(), sample);
  prune();
  emit samplesChanged();
  qCInfo(log(), "Kept %s text from %s: %ld chars, %ld in memory", qUtf8Printable(sample.ending),
         qUtf8Printable(written.app), long(graphemeCount(sample.text)), long(samples_.size()));
  if (!embedding_) startEmbedding();
}

void WritingMemory::prune() {
  const QDateTime cutoff = clock_.now().addSecs(-keepSeconds);
  std::vector<RecordId> stale;
  for (size_t i = 0; i < samples_.size(); ++i)
    if (i >= size_t(maxSamples) || samples_[i].createdAt < cutoff) stale.push_back(samples_[i].id);
  if (stale.empty()) return;
  for (RecordId id : stale) {
    vectors_.erase(id);
    if (store_) store_->remove(id);
  }
  std::erase_if(samples_, [&](const WritingSample& s) { return std::find(stale.begin(), stale.end(), s.id) != stale.end(); });
  emit samplesChanged();
}

void WritingMemory::forget(const WritingSample& sample) {
  QUEN_ASSERT_MAIN_THREAD();
  vectors_.erase(sample.id);
  std::erase_if(samples_, [&](const WritingSample& s) { return s.id == sample.id; });
  std::erase(unsaved_, sample.id);
  if (store_) store_->remove(sample.id);
  cachedPicks_.clear();
  emit samplesChanged();
  updateMean();
}

void WritingMemory::forgetAll() {
  QUEN_ASSERT_MAIN_THREAD();
  if (store_) store_->removeAll();
  setSamples({});
  vectors_.clear();
  unsaved_.clear();
  setMean(std::nullopt);
  cachedPicks_.clear();
}

QString WritingMemory::exportJSON() const {
  QJsonArray array;
  for (const WritingSample& s : samples_) {
    QJsonObject o;
    o[QStringLiteral("created_at")] = s.createdAt.toUTC().toString(Qt::ISODate);
    o[QStringLiteral("text")] = s.text;
    o[QStringLiteral("app")] = s.app;
    o[QStringLiteral("bundle")] = s.bundle;
    o[QStringLiteral("site")] = s.site;
    o[QStringLiteral("title")] = s.title;
    o[QStringLiteral("field")] = s.field;
    o[QStringLiteral("replying_to")] = s.replyingTo;
    o[QStringLiteral("ending")] = s.ending;
    o[QStringLiteral("accepted_share")] = s.acceptedShare;
    o[QStringLiteral("embedder")] = s.embedder;
    o[QStringLiteral("has_vector")] = vectors_.count(s.id) != 0;
    array.append(o);
  }
  // QJsonObject keeps its keys sorted.
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString WritingMemory::promptLines(const std::vector<Pick>& picks) {
  QStringList entries;
  for (const Pick& pick : picks) {
    QStringList parts;
    for (const QString& part : {memory::collapse(pick.sample.site), memory::collapse(pick.sample.title)})
      if (!part.isEmpty()) parts << part;
    QString header = parts.join(QStringLiteral(" \u00b7 "));
    const QString replying = memory::collapse(pick.sample.replyingTo);
    if (!replying.isEmpty())
      header += QStringLiteral(", replying to \"\u2026") + graphemeSuffix(replying, 120) + u'"';
    entries << u'[' + header + QStringLiteral("]\n") + PromptBuilder::shorten(pick.sample.text, 280);
  }
  return entries.join(QStringLiteral("\n\n"));
}

void WritingMemory::setSamples(std::vector<WritingSample> samples) {
  samples_ = std::move(samples);
  emit samplesChanged();
}

void WritingMemory::sortSamples() {
  std::stable_sort(samples_.begin(), samples_.end(),
                   [](const WritingSample& a, const WritingSample& b) { return a.createdAt > b.createdAt; });
}

void WritingMemory::reportProblem(const QString& problem) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!problem.isEmpty()) setProblem(problem);
}

void WritingMemory::setProblem(const QString& problem) {
  if (problem_ == problem) return;
  problem_ = problem;
  emit problemChanged();
}

void WritingMemory::setMean(std::optional<Vector> mean) {
  if (mean_ == mean) return;
  mean_ = std::move(mean);
  emit meanChanged();
}

WritingSample* WritingMemory::sampleWithID(RecordId id) {
  auto it = std::find_if(samples_.begin(), samples_.end(), [&](const WritingSample& s) { return s.id == id; });
  return it == samples_.end() ? nullptr : &*it;
}

}  // namespace quen
