#pragma once
// A sentence embedder for tests: vectors come from a table of texts, a text
// not in the table gets `fallback` (none by default), and loading fails with
// the scripted texts until told otherwise. Every call is recorded.

#include "memory/SentenceEmbedder.h"
#include "memory/WindowEmbedder.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

#include <functional>
#include <mutex>

namespace quen::testing {

class ScriptedEmbedder : public SentenceEmbedder {
 public:
  struct Script {
    std::mutex mutex;
    QString id = QStringLiteral("scripted/model#1");
    QString unavailable;  // load throws EmbedderUnavailable with it when set
    QString loadError;    // load throws another error with it when set
    QMap<QString, Vector> table;
    std::function<std::optional<Vector>(const QString&)> fallback;
    int loads = 0;
    QStringList embedded;  // every text asked for, in order
  };

  explicit ScriptedEmbedder(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  QString load() override {
    std::lock_guard lock(script_->mutex);
    ++script_->loads;
    if (!script_->unavailable.isEmpty()) throw EmbedderUnavailable(script_->unavailable);
    if (!script_->loadError.isEmpty()) throw std::runtime_error(script_->loadError.toStdString());
    return script_->id;
  }
  std::optional<Vector> embed(const QString& text) override {
    std::lock_guard lock(script_->mutex);
    script_->embedded << text;
    if (auto it = script_->table.find(text); it != script_->table.end()) return *it;
    return script_->fallback ? script_->fallback(text) : std::nullopt;
  }

 private:
  std::shared_ptr<Script> script_;
};

// Runs the embedder's queue and delivers the answers it posts until no
// answer queues another job.
inline void settle(WindowEmbedder& embedder) {
  for (;;) {
    const quint64 before = embedder.jobsPosted();
    embedder.waitUntilIdle();
    QCoreApplication::sendPostedEvents();
    if (embedder.jobsPosted() == before) return;
  }
}

}  // namespace quen::testing
