#pragma once
// The memories as the store and the field watcher reach them: the recent
// windows' prompt lines and facts, the writing memory's recall and prompt
// block, the word-run filter over the recalled samples, and the written
// texts the field watcher hands over. Main thread only.

#include "context/FieldWatcher.h"
#include "memory/RecentWindows.h"
#include "memory/WindowEmbedder.h"
#include "memory/WritingMemory.h"
#include "suggest/StoreSeams.h"

#include <memory>
#include <vector>

namespace quen {

class MemoryConnectors : public RecentWindowsContext,
                         public WritingRecall,
                         public EchoTest,
                         public FieldWatcher::WritingMemory {
 public:
  // all-MiniLM-L6-v2 from `modelFolder` (appFolder()/models/... by default);
  // `downloading` tells whether it is on its way there (any thread).
  explicit MemoryConnectors(const QString& modelFolder = defaultModelFolder(),
                            std::function<bool()> downloading = {});
  ~MemoryConnectors() override;

  static QString defaultModelFolder();
  RecentWindows& recentWindows() { return *recent_; }
  quen::WritingMemory& writingMemory() { return *writing_; }
  WindowEmbedder& embedder() { return *embedder_; }

  void query(const QString& key, const QString& bundleID, const QString& title, const QString& nearby,
             const QString& before, std::function<void(QString)> done) override;
  std::optional<ContextSource> drawnOn(const QString& tag, const QStringList& suggestions, const QString& before,
                                       const QString& after) override;

  void start() override;
  void recall(const QString& key, const QString& currentKey, const ScreenContext& page,
              std::function<void(QStringList)> done) override;
  QString writingText(const QStringList& samples) override;

  // A suggestion that repeats eight words in a row of a recalled sample.
  bool echoes(const QString& suggestion, const PromptContext& context) override;

  void keepWritten(const FieldWatcher::Written& written) override;

 private:
  std::unique_ptr<WindowEmbedder> embedder_;
  std::unique_ptr<RecentWindows> recent_;
  std::unique_ptr<quen::WritingMemory> writing_;
  std::vector<quen::WritingMemory::Pick> lastPicks_;
};

}  // namespace quen
