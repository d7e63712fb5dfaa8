#include "memory/WindowEmbedder.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QPointer>

namespace quen {
namespace {

// From the worker: the receiver may be destroyed on the main thread at any
// moment, so it is neither touched nor checked here. The answer goes to the
// application object and the guard is read on the main thread, where the
// receiver dies.
void deliver(const QPointer<QObject>& target, std::function<void()> answer) {
  runOnMainThread([target, answer = std::move(answer)] {
    if (target) answer();
  });
}

}  // namespace

WindowEmbedder::WindowEmbedder(std::unique_ptr<SentenceEmbedder> model)
    : model_(std::move(model)), worker_([this] { run(); }) {}

WindowEmbedder::~WindowEmbedder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queries_.clear();
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

void WindowEmbedder::embed(const QStringList& texts, QObject* context, std::function<void(Embedded)> done) {
  QPointer<QObject> target(context);
  struct Progress {
    bool loaded = false;
    Vectors vectors;
  };
  auto progress = std::make_shared<Progress>();
  post(
      [this, texts, target, done = std::move(done), progress] {
        const size_t next = progress->vectors.size();
        if (next == 0 && !progress->loaded) {
          progress->loaded = true;
          if (!ensureLoaded()) {
            Embedded answer{std::nullopt, problem()};
            deliver(target, [done, answer = std::move(answer)] { done(answer); });
            return true;
          }
        }
        if (next < size_t(texts.size())) {
          progress->vectors.push_back(embedOne(texts[qsizetype(next)]));
          if (progress->vectors.size() < size_t(texts.size())) return false;
        }
        Embedded answer{std::move(progress->vectors), problem()};
        deliver(target, [done, answer = std::move(answer)] { done(answer); });
        return true;
      },
      false);
}

void WindowEmbedder::embedQuery(const QString& text, QObject* context, std::function<void(Embedded)> done) {
  QPointer<QObject> target(context);
  post(
      [this, text, target, done = std::move(done)] {
        Embedded answer;
        if (ensureLoaded()) answer.vectors = Vectors{embedOne(text)};
        answer.problem = problem();
        deliver(target, [done, answer = std::move(answer)] { done(answer); });
        return true;
      },
      true);
}

std::optional<Vector> WindowEmbedder::embedOne(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  try {
    return model_->embed(text);
  } catch (const std::exception& e) {
    qCWarning(logCategory("recent"), "Embedding a text failed: %s", e.what());
    return std::nullopt;
  }
}

void WindowEmbedder::modelID(QObject* context, std::function<void(Identified)> done) {
  QPointer<QObject> target(context);
  post(
      [this, target, done = std::move(done)] {
        Identified answer{ensureLoaded(), problem()};
        deliver(target, [done, answer = std::move(answer)] { done(answer); });
        return true;
      },
      false);
}

QString WindowEmbedder::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void WindowEmbedder::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queries_.empty() && jobs_.empty() && !busy_; });
}

quint64 WindowEmbedder::jobsPosted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void WindowEmbedder::post(Job job, bool query) {
  {
    std::lock_guard lock(mutex_);
    (query ? queries_ : jobs_).push_back(std::move(job));
    ++posted_;
  }
  wake_.notify_one();
}

void WindowEmbedder::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queries_.empty() || !jobs_.empty(); });
    if (stopping_) break;
    // A list's job stays at the front while it has texts left, and runs one
    // step at a time, so a query posted meanwhile runs next.
    std::deque<Job>& queue = queries_.empty() ? jobs_ : queries_;
    Job job = std::move(queue.front());
    queue.pop_front();
    busy_ = true;
    lock.unlock();
    const bool finished = job();
    lock.lock();
    if (!finished && !stopping_) jobs_.push_front(std::move(job));
    busy_ = false;
    if (queries_.empty() && jobs_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

std::optional<QString> WindowEmbedder::ensureLoaded() {
  if (loadedID_) return loadedID_;
  QString problem;
  try {
    loadedID_ = model_->load();
  } catch (const EmbedderUnavailable& e) {
    problem = QString::fromStdString(e.what());
  } catch (const std::exception& e) {
    problem = QStringLiteral("Couldn't load the embedding model: ") + QString::fromStdString(e.what());
  }
  std::lock_guard lock(mutex_);
  problem_ = problem;
  return loadedID_;
}

}  // namespace quen
