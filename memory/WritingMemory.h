#pragma once
// The user's own earlier writing: short texts sent in other applications,
// kept with where they were written, in a store of their own. Each sample
// carries a sentence vector of its place (site, window title, field label,
// the text replied to); recall finds the samples written in places most
// like the current field and renders them as prompt lines.
//
// Main thread only. The embedding run and `recall` wait for the window
// embedder; other calls may run in between.

#include "core/Clock.h"
#include "memory/WindowEmbedder.h"
#include "memory/WritingStore.h"
#include "records/PersistentModel.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quen {

class RequestLog;

class WritingMemory : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(bool useInPrompt READ useInPrompt WRITE setUseInPrompt NOTIFY useInPromptChanged)
  Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

 public:
  static constexpr int minChars = 15;
  static constexpr int maxChars = 1000;
  static constexpr int maxSamples = 2000;
  static constexpr qint64 keepSeconds = 7776000;  // 90 days
  static constexpr int embedBatch = 16;
  static constexpr int picksPerRecall = 3;
  static constexpr qint64 cacheSeconds = 600;
  static constexpr int wordRun = 8;

  // The end of a visit to a field with text in it.
  struct Written {
    enum class Ending { sent, left };
    QString text;  // trimmed
    Ending ending = Ending::left;
    QString app;
    QString bundle;
    QString site;
    qint64 acceptedChars = 0;
    QString title;
    QString field;
    QString nearby;
  };
  // The focused field's window as the screen context read it.
  struct Place {
    QString windowTitle;
    QString fieldLabel;
    QString nearby;
  };
  struct Pick {
    WritingSample sample;
    float score = 0;
  };
  using CachedPicks = std::pair<QDateTime, std::vector<Pick>>;

  WritingMemory(WindowEmbedder& embedder, RequestLog& requestLog, Clock& clock = Clock::system(),
                QObject* parent = nullptr);
  ~WritingMemory() override;

  // Opens the store at `path`, loads and prunes the samples, and starts
  // embedding when enabled. When the store cannot be opened, `problem` says
  // so and the memory works without samples for the life of the object.
  void open(const QString& path = WritingStore::defaultPath());

  // "Learn from what I write", the user default "writingMemoryEnabled".
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Whether recalled samples go into prompts, "writingMemoryInPrompt".
  bool useInPrompt() const { return useInPrompt_; }
  void setUseInPrompt(bool use);

  const std::vector<WritingSample>& samples() const { return samples_; }
  QString problem() const { return problem_; }
  const std::map<RecordId, Vector>& vectors() const { return vectors_; }
  const std::optional<Vector>& mean() const { return mean_; }
  const std::vector<Vector>& referenceVectors() const { return referenceVectors_; }
  const std::optional<QString>& embedderID() const { return embedderID_; }
  const std::map<QString, CachedPicks>& cachedPicks() const { return cachedPicks_; }
  bool embedding() const { return embedding_; }
  bool storeOpen() const { return store_ != nullptr; }
  // The store file; empty while no store is open.
  QString storePath() const { return store_ ? storePath_ : QString(); }
  // Shows `problem` (a failed embedding elsewhere, such as a query typed
  // into the inspector) until the memory clears it; an empty text changes
  // nothing, so an unrelated standing problem stays.
  void reportProblem(const QString& problem);

  // --- Keeping ---------------------------------------------------------------

  // The text worth keeping from a visit, or none: sent, redacted and
  // cleaned, 15 to 1000 characters, three words or more, not from a search
  // field, not code, not mostly accepted suggestions.
  static std::optional<QString> keepableText(const Written& written);
  // Keeps the text as a new sample, or renews the sample with the same words.
  void keep(const Written& written);
  void forget(const WritingSample& sample);
  void forgetAll();
  // The samples as a JSON array, indented, keys sorted.
  QString exportJSON() const;
  // "[site · title, replying to "…tail"]\n" and the text, per pick,
  // separated by blank lines.
  static QString promptLines(const std::vector<Pick>& picks);

  // --- Vectors -----------------------------------------------------------------

  static const QStringList& referenceTexts();
  // The non-empty collapsed parts (site, title, field, the last 300
  // characters of the replied-to text) joined by "\n".
  static QString placeText(const QString& site, const QString& title, const QString& field,
                           const QString& replyingTo);
  // Starts an embedding run of the pending samples unless one is under way.
  void startEmbedding();
  void updateMean();
  // Every sample with a vector, scored against `query`, best first.
  std::vector<Pick> scoreSamples(const Vector& query, const QString& site) const;
  std::vector<Pick> similarSamples(const WritingSample& sample) const;

  // --- Recall ------------------------------------------------------------------

  // At most three picks for the field, best first, given to `done` on the
  // main thread (at once when nothing needs embedding).
  void recall(const QString& key, const QString& site, const QString& querySite, const Place& context,
              std::function<void(std::vector<Pick>)> done);
  std::vector<Pick> pickSamples(const Vector& vector, const QString& site) const;
  // Whether `text` shares eight consecutive words with one of `others`.
  static bool sharesWordRun(const QString& text, const QStringList& others);

 signals:
  void enabledChanged();
  void useInPromptChanged();
  void samplesChanged();
  void problemChanged();
  void meanChanged();
  // An embedding run ended.
  void embeddingFinished();

 private:
  void prune();
  void setSamples(std::vector<WritingSample> samples);
  void setProblem(const QString& problem);
  void setMean(std::optional<Vector> mean);
  void sortSamples();
  void saveVectors();
  struct Scored {
    float cosine;
    float score;
  };
  // One sample's vector, centred, against the centred query.
  Scored sampleScore(const WritingSample& sample, const Vector& v, const Vector& query, const QString& site,
                     const QDateTime& now) const;
  void embedPending(QString modelID);
  void embedChunk(QString modelID, std::vector<RecordId> pending, size_t from);
  void finishRun();
  WritingSample* sampleWithID(RecordId id);

  WindowEmbedder& embedder_;
  RequestLog& requestLog_;
  Clock& clock_;
  bool enabled_;
  bool useInPrompt_;
  std::vector<WritingSample> samples_;
  QString problem_;
  std::unique_ptr<WritingStore> store_;
  QString storePath_;
  std::map<RecordId, Vector> vectors_;
  std::optional<Vector> mean_;
  std::vector<Vector> referenceVectors_;
  std::optional<QString> embedderID_;
  std::map<QString, CachedPicks> cachedPicks_;
  bool embedding_ = false;
  std::vector<RecordId> unsaved_;  // samples given a vector since the last save
};

}  // namespace quen
