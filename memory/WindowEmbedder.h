#pragma once
// The one shared wrapper around the sentence-embedding model: loads it on
// first use (again after a failed load) and embeds lists of texts on its own
// worker thread. Queries (one text a request waits for) go ahead of the
// lists, which are embedded a text at a time and in order, so a query waits
// for at most one text of a list under way.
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
  // The same for one text, ahead of every list not yet embedded.
  void embedQuery(const QString& text, QObject* context, std::function<void(Embedded)> done);
  void modelID(QObject* context, std::function<void(Identified)> done);

  // The text of the last failed load; empty after a successful one.
  QString problem() const;
  // Blocks until every job queued so far has run (their answers are posted
  // to the main thread, not yet delivered). For tests and shutdown.
  void waitUntilIdle();
  // How many jobs were queued so far.
  quint64 jobsPosted() const;

 private:
  // A job runs in steps; a step answers whether the job is done.
  using Job = std::function<bool()>;
  void post(Job job, bool query);
  void run();
  // On the worker: one text's vector, none when it yields none or fails.
  std::optional<Vector> embedOne(const QString& text);
  // On the worker: the model's id, loading it when needed.
  std::optional<QString> ensureLoaded();

  std::unique_ptr<SentenceEmbedder> model_;
  std::optional<QString> loadedID_;  // worker only

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queries_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  quint64 posted_ = 0;
  bool stopping_ = false;
  QString problem_;
  std::thread worker_;
};

}  // namespace quen
