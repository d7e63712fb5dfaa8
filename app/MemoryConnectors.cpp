#include "app/MemoryConnectors.h"

#include "core/AppFolder.h"
#include "memory/BertSentenceEmbedder.h"
#include "records/ActivityLog.h"
#include "records/RequestLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace quen {

QString MemoryConnectors::defaultModelFolder() {
  return appFolder() + QStringLiteral("/models/all-MiniLM-L6-v2");
}

MemoryConnectors::MemoryConnectors(const QString& modelFolder, std::function<bool()> downloading) {
  // The folder's quenbrook-source.json names the revision it was fetched at.
  QString revision = QStringLiteral("main");
  QFile source(modelFolder + QStringLiteral("/quenbrook-source.json"));
  if (source.open(QIODevice::ReadOnly)) {
    const QString r = QJsonDocument::fromJson(source.readAll()).object().value(QStringLiteral("revision")).toString();
    if (!r.isEmpty()) revision = r;
  }
  const QString id = QString::fromLatin1(BertSentenceEmbedder::defaultRepo) + u'#' + revision;
  embedder_ = std::make_unique<WindowEmbedder>(std::make_unique<BertSentenceEmbedder>(modelFolder.toStdString(), id,
                                                                                  std::move(downloading)));
  recent_ = std::make_unique<RecentWindows>(*embedder_, RequestLog::shared(), &ActivityLog::shared());
  writing_ = std::make_unique<quen::WritingMemory>(*embedder_, RequestLog::shared());
}

MemoryConnectors::~MemoryConnectors() = default;

void MemoryConnectors::query(const QString& key, const QString& bundleID, const QString& title, const QString& nearby,
                             const QString& before, std::function<void(QString)> done) {
  recent_->pick(key, bundleID, title, nearby, before, std::move(done));
}

std::optional<ContextSource> MemoryConnectors::drawnOn(const QString& tag, const QStringList& suggestions,
                                                       const QString& before, const QString& after) {
  if (!recent_->factUsed(tag, suggestions, before, after)) return std::nullopt;
  QString id = tag.toLower();
  id.remove(u'[').remove(u']').remove(u' ');
  const auto hit = recent_->facts().find(id);
  if (hit == recent_->facts().end()) return std::nullopt;
  return ContextSource{ContextSource::Kind::recent, hit->second.app, hit->second.bundle};
}

void MemoryConnectors::start() { writing_->open(); }

void MemoryConnectors::recall(const QString& key, const QString& currentKey, const ScreenContext& page,
                              std::function<void(QStringList)> done) {
  writing_->recall(key, currentKey, currentKey, {page.windowTitle, page.fieldLabel, page.nearby},
                   [this, done = std::move(done)](std::vector<quen::WritingMemory::Pick> picks) {
                     lastPicks_ = picks;
                     QStringList texts;
                     for (const auto& p : picks) texts << p.sample.text;
                     done(texts);
                   });
}

QString MemoryConnectors::writingText(const QStringList& samples) {
  std::vector<quen::WritingMemory::Pick> picks;
  for (const QString& text : samples)
    for (const auto& p : lastPicks_)
      if (p.sample.text == text) {
        picks.push_back(p);
        break;
      }
  return quen::WritingMemory::promptLines(picks);
}

bool MemoryConnectors::echoes(const QString& suggestion, const PromptContext&) {
  QStringList texts;
  for (const auto& p : lastPicks_) texts << p.sample.text;
  return quen::WritingMemory::sharesWordRun(suggestion, texts);
}

void MemoryConnectors::keepWritten(const FieldWatcher::Written& w) {
  quen::WritingMemory::Written written;
  written.text = w.text;
  written.ending = w.ending == FieldWatcher::Ending::sent ? quen::WritingMemory::Written::Ending::sent
                                                         : quen::WritingMemory::Written::Ending::left;
  written.app = w.app;
  written.bundle = w.bundle;
  written.site = w.site;
  written.acceptedChars = w.acceptedChars;
  written.title = w.title;
  written.field = w.field;
  written.nearby = w.nearby;
  writing_->keep(written);
}

}  // namespace quen
