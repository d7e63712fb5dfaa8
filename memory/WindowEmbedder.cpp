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
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

void WindowEmbedder::embed(const QStringList& texts, QObject* context, std::function<void(Embedded)> done) {
  QPointer<QObject> target(context);
  post([this, texts, target, done = std::move(done)] {
    Embedded answer;
    if (ensureLoaded()) {
      Vectors vectors;
      vectors.reserve(size_t(texts.size()));
      for (const QString& text : texts) {
        std::optional<Vector> v;
        if (!text.isEmpty()) {
          try {
            v = model_->embed(text);
          } catch (const std::exception& e) {
            qCWarning(logCategory("recent"), "Embedding a text failed: %s", e.what());
          }
        }
        vectors.push_back(std::move(v));
      }
      answer.vectors = std::move(vectors);
    }
    answer.problem = problem();
    deliver(target, [done, answer = std::move(answer)] { done(answer); });
  });
}

void WindowEmbedder::modelID(QObject* context, std::function<void(Identified)> done) {
  QPointer<QObject> target(context);
  post([this, target, done = std::move(done)] {
    Identified answer{ensureLoaded(), problem()};
    deliver(target, [done, answer = std::move(answer)] { done(answer); });
  });
}

QString WindowEmbedder::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void WindowEmbedder::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

quint64 WindowEmbedder::jobsPosted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void WindowEmbedder::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    ++posted_;
  }
  wake_.notify_one();
}

void WindowEmbedder::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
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
