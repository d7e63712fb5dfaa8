#pragma once
// The one shared wrapper around the sentence-embedding model: loads it on
// first use (again after a failed load) and embeds lists of texts, one job at
// a time, on its own worker thread.
//
// Calls may come from the main thread only; each answer is delivered there,
// bound to a context object: an answer whose context was destroyed in the
// meantime is dropped, so a closed window never hears of its job.

#include "memory/SentenceEmbedder.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quen {

class WindowEmbedder {
 public:
  using Vectors = std::vector<std::optional<Vector>>;

  // `problem` is the text of the last failed load, copied when the answer
  // was made (empty after a successful load).
  struct Embedded {
    std::optional<Vectors> vectors;  // none when no model can be used
    QString problem;
  };
  struct Identified {
    std::optional<QString> modelID;  // none when no model can be used
    QString problem;
  };

  explicit WindowEmbedder(std::unique_ptr<SentenceEmbedder> model);
  // Finishes the job under way; queued jobs are dropped unanswered.
  ~WindowEmbedder();
  WindowEmbedder(const WindowEmbedder&) = delete;
  WindowEmbedder& operator=(const WindowEmbedder&) = delete;

  // One optional vector per text, in order.
  void embed(const QStringList& texts, QObject* context, std::function<void(Embedded)> done);
  void modelID(QObject* context, std::function<void(Identified)> done);

  // The text of the last failed load; empty after a successful one.
  QString problem() const;
  // Blocks until every job queued so far has run (their answers are posted
  // to the main thread, not yet delivered). For tests and shutdown.
  void waitUntilIdle();
  // How many jobs were queued so far.
  quint64 jobsPosted() const;

 private:
  void post(std::function<void()> job);
  void run();
  // On the worker: the model's id, loading it when needed.
  std::optional<QString> ensureLoaded();

  std::unique_ptr<SentenceEmbedder> model_;
  std::optional<QString> loadedID_;  // worker only

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  quint64 posted_ = 0;
  bool stopping_ = false;
  QString problem_;
  std::thread worker_;
};

}  // namespace quen
