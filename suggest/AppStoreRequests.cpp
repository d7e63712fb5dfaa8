// The store's suggestion requests: keeping or cancelling the running one,
// waiting for the model, the reply cache, context gathering and the tail
// that runs when an engine has answered.

#include "suggest/AppStore.h"

#include "context/FieldWatcher.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/Observable.h"
#include "core/TextUnits.h"
#include "prompt/Characters.h"
#include "prompt/PromptBuilder.h"
#include "records/CompleteMode.h"
#include "records/RequestLog.h"
#include "text/TextUtils.h"

#include <QTimeZone>

#include <set>

namespace quen {
namespace {

const QLoggingCategory& engineLog() { return logCategory("engine"); }

QString joinNonEmpty(const QStringList& parts) {
  QStringList kept;
  for (const QString& p : parts)
    if (!p.isEmpty()) kept << p;
  return kept.join(u'\n');
}

// Why an earlier request cannot serve the new one; none when it can.
std::optional<QString> staleReason(const std::optional<AppStore::RunningRequest>& running, const QString& key,
                                   CompleteMode mode, const QString& prefix, const QString& after,
                                   qsizetype& typedMore) {
  if (!running) return QStringLiteral("no request recorded");
  if (running->mode != CompleteMode::complete || mode != CompleteMode::complete) return QStringLiteral("a draft");
  if (running->key != key) return QStringLiteral("another field or context");
  if (running->after != after) return QStringLiteral("text after the caret changed");
  if (!prefix.startsWith(running->prefix)) return QStringLiteral("text was deleted or changed");
  const qsizetype oldCount = graphemeCount(running->prefix);
  const qsizetype newCount = graphemeCount(prefix);
  if (oldCount == newCount) return QStringLiteral("same text");
  typedMore = newCount - oldCount;
  if (typedMore > AppStore::keepWithinChars) return QStringLiteral("typed more than 40 chars since");
  return std::nullopt;
}

}  // namespace

struct AppStore::Pending {
  qint64 ticket = 0;
  SuggestionRequest request;
  std::function<void(Suggestions)> done;
  QString recentLines;
  QStringList samples;
  QString key;
  std::chrono::milliseconds deadline{0};  // on the clock's monotonic time
  QDateTime deadlineAt;
  bool waited = false;
  PromptContext context;
  QUuid id;
  bool finished = false;

  void finish(Suggestions result) {
    if (finished) return;
    finished = true;
    if (done) done(std::move(result));
  }
};

bool AppStore::overtaken(const Pending& p) const { return p.ticket != latestTicket_; }

QString AppStore::aboutLine() const {
  const QString words = PromptBuilder::detail::collapse(aboutMe_);
  return words.isEmpty() ? QString() : QStringLiteral("About me: ") + words;
}

QString AppStore::connectedText(const QString& nearby, const QString& recentLines) const {
  const QString local = joinNonEmpty({aboutLine(), services_.connectors.calendar->lineForNow()});
  return joinNonEmpty({local, services_.connectors.clipboard->contextBlock(nearby), recentLines});
}

PromptContext AppStore::promptContext(const QString& after, const ScreenContext& page, const QString& recentLines,
                                      const QString& writing) const {
  const QString key = currentKey();
  PromptContext c;
  c.url = !contextIsApp_ && !key.isEmpty() ? QStringLiteral("https://") + key : QString();
  c.title = page.windowTitle;
  c.app = contextIsApp_ ? key : QString();
  c.field = page.fieldLabel;
  c.after = after;
  c.excerpt = page.nearby;
  c.connected = connectedText(page.nearby, recentLines);
  c.now = PromptBuilder::nowText(services_.clock->now(), QTimeZone::systemTimeZone());
  c.phrases = phrases_;
  c.writing = writing;
  return c;
}

QString AppStore::requestKey(CompleteMode mode, const ScreenContext& page) const {
  QStringList parts;
  parts << (typingEngine_ == TypingEngine::local ? QStringLiteral("local:") + localModelID_ : QStringLiteral("apple"));
  parts << completeModeName(mode) << currentKey() << page.windowTitle << page.fieldLabel;
  parts << (voiceEnabled_ ? voiceNote_ : QString());
  parts << services_.connectors.clipboard->contextBlock(page.nearby);
  for (const PromptPhrase& p : phrases_) parts << p.name + u'=' + p.text;
  if (mode == CompleteMode::draft) {
    parts << page.nearby << aboutLine();
  }
  return parts.join(u'|');
}

void AppStore::requestSuggestions(SuggestionRequest request, std::function<void(Suggestions)> done) {
  QUEN_ASSERT_MAIN_THREAD();
  if (services_.fieldWatcher != nullptr) services_.fieldWatcher->attachScreen(request.screen);
  if (!enabledHere()) {
    if (done) done({});
    return;
  }
  ++latestTicket_;
  emit latestTicketChanged();
  auto p = std::make_shared<Pending>();
  p->ticket = latestTicket_;
  p->request = std::move(request);
  p->done = std::move(done);
  gatherContext(std::move(p));
}

void AppStore::gatherContext(std::shared_ptr<Pending> p) {
  const ScreenContext& page = p->request.screen;
  const QString memoryKey = QStringList{currentKey(), page.windowTitle, page.fieldLabel}.join(u'|');
  const QString recentKey = memoryKey + u'|' + completeModeName(p->request.mode);
  // Both memories are asked at once; whichever answers after the request
  // has gone on is ignored.
  struct Gathering {
    bool recent = false;
    bool writing = false;
    bool gone = false;
  };
  auto g = std::make_shared<Gathering>();
  QPointer<AppStore> self(this);
  auto goOn = [self, p, g] {
    if (!self || g->gone) return;
    g->gone = true;
    p->key = self->requestKey(p->request.mode, p->request.screen);
    self->lookUpOrWait(p);
  };
  services_.connectors.recentWindows->query(recentKey, currentBundleID_, page.windowTitle, page.nearby,
                                            p->request.prefix, [p, g, goOn](QString lines) {
                                              if (g->gone) return;
                                              p->recentLines = std::move(lines);
                                              g->recent = true;
                                              if (g->writing) goOn();
                                            });
  if (g->gone) return;
  services_.connectors.writing->recall(memoryKey, currentKey(), page, [p, g, goOn](QStringList samples) {
    if (g->gone) return;
    p->samples = std::move(samples);
    g->writing = true;
    if (g->recent) goOn();
  });
  if (g->gone) return;
  services_.clock->callAfter(memoryWait, this, [self, g, goOn] {
    if (!self || g->gone) return;
    QStringList missing;
    if (!g->recent) missing << QStringLiteral("recent windows");
    if (!g->writing) missing << QStringLiteral("writing memory");
    const QString note = QStringLiteral("Not ready within %1 ms, left out: %2")
                             .arg(memoryWait.count())
                             .arg(missing.join(QStringLiteral(", ")));
    self->log().noteCheck(note);
    qCInfo(logCategory("memory")).noquote() << note;
    goOn();
  });
}

bool AppStore::serveFromCache(const Pending& p) {
  const QDateTime now = services_.clock->now();
  if (replyCache_.prune(now)) emit replyCacheChanged();
  const std::optional<ReplyCache::Hit> hit =
      replyCache_.find(p.key, p.request.mode, p.request.prefix, p.request.after);
  if (!hit) return false;
  const std::optional<QUuid> id = log().begin(p.request.mode, currentKey(), LogEntry::Engine::cache);
  log().serveFromCache(id, hit->reason, CachedReply{hit->options, hit->sources, hit->storedAt}, now);
  const_cast<Pending&>(p).finish({hit->options, hit->sources});
  return true;
}

void AppStore::lookUpOrWait(std::shared_ptr<Pending> p) {
  if (overtaken(*p)) return p->finish({});
  if (serveFromCache(*p)) return;
  p->deadline = services_.clock->monotonic() + waitLimit;
  p->deadlineAt = services_.clock->now().addMSecs(waitLimit.count());
  SuggestionEngine& engine = *services_.engine;
  if (engine.taskRunning()) {
    qsizetype typedMore = 0;
    const std::optional<QString> reason =
        staleReason(runningRequest_, p->key, p->request.mode, p->request.prefix, p->request.after, typedMore);
    if (!reason) {
      qCInfo(engineLog).noquote() << QStringLiteral("Earlier request still fits (typed %1 more chars): waiting for it")
                                         .arg(typedMore);
      p->waited = true;
    } else {
      qCInfo(engineLog).noquote()
          << QStringLiteral("Earlier request is stale (%1): cancelling it").arg(*reason);
      engine.cancelTask();
    }
  }
  pollWait(std::move(p));
}

void AppStore::pollWait(std::shared_ptr<Pending> p) {
  if (!modelBusy_ && !services_.engine->taskRunning()) return afterWait(std::move(p));
  QPointer<AppStore> self(this);
  services_.clock->callAfter(waitPoll, this, [self, p] {
    if (!self) return;
    if (self->overtaken(*p)) return p->finish({});
    if (self->services_.clock->monotonic() >= p->deadline) {
      const LogEntry::Engine engine = self->typingEngine_ == TypingEngine::local ? LogEntry::Engine::local
                                      : self->modelKind_.kind == ModelKind::Case::fallback
                                          ? LogEntry::Engine::fallback
                                          : LogEntry::Engine::appleIntelligence;
      self->log().timeOut(self->log().begin(p->request.mode, self->currentKey(), engine));
      return p->finish({});
    }
    self->pollWait(p);
  });
}

void AppStore::afterWait(std::shared_ptr<Pending> p) {
  if (overtaken(*p)) return p->finish({});
  if (p->waited && serveFromCache(*p)) return;
  setModelBusy(true);
  dispatch(std::move(p));
}

void AppStore::reportRecentWindows(const QString& connected, const QString& recentLines) {
  const QString cleaned = PromptBuilder::redact(connected, true);
  qsizetype inPrompt = 0;
  for (const QString& line : cleaned.split(u'\n'))
    if (line.startsWith(QLatin1String("Recent window ["))) ++inPrompt;
  const qsizetype offered = recentLines.split(u'\n', Qt::SkipEmptyParts).size();
  const qsizetype cleanedChars = graphemeCount(cleaned);
  log().noteCheck(QStringLiteral("Recent windows in the prompt: %1 of %2; <connected> is %3 chars")
                      .arg(inPrompt)
                      .arg(offered)
                      .arg(cleanedChars));
  qCInfo(logCategory("recent")).noquote()
      << QStringLiteral("In the prompt: %1 recent window line(s); <connected> %2 chars, before trimming %3")
             .arg(inPrompt)
             .arg(cleanedChars)
             .arg(graphemeCount(connected));
}

void AppStore::dispatch(std::shared_ptr<Pending> p) {
  noteAvailability();
  const SuggestionRequest& r = p->request;
  p->context = promptContext(r.after, r.screen, p->recentLines, services_.connectors.writing->writingText(p->samples));
  if (!p->recentLines.isEmpty()) reportRecentWindows(p->context.connected, p->recentLines);

  p->id = QUuid::createUuid();
  runningRequest_ = RunningRequest{p->id, p->key, r.mode, r.prefix, r.after};
  emit runningRequestChanged();

  // Streamed text of an overtaken request, or of a store that is gone, is dropped.
  QPointer<AppStore> self(this);
  const qint64 ticket = p->ticket;
  EngineRequest call;
  call.mode = r.mode;
  call.prefix = r.prefix;
  call.after = r.after;
  call.aboutMe = aboutMe_;
  call.voiceEnabled = voiceEnabled_;
  call.voiceNote = voiceNote_;
  call.host = currentKey();
  call.accepted = accepted_;
  call.deadline = p->deadlineAt;
  call.context = p->context;
  if (r.onFirst)
    call.onFirst = [self, ticket, cb = r.onFirst](const QStringList& first) {
      if (self && self->latestTicket_ == ticket) cb(first);
    };
  if (r.onGrow)
    call.onGrow = [self, ticket, cb = r.onGrow](const QString& grown) {
      if (self && self->latestTicket_ == ticket) cb(grown);
    };
  services_.engine->requestCompletion(std::move(call), [self, p](EngineAnswer answer) {
    if (!self) return;
    p->finish(self->dispatchTail(*p, answer));
  });
}

Suggestions AppStore::dispatchTail(const Pending& p, const EngineAnswer& answer) {
  QUEN_ASSERT_MAIN_THREAD();
  const SuggestionRequest& r = p.request;
  auto clearRequest = [&] {
    if (runningRequest_ && runningRequest_->id == p.id) {
      runningRequest_.reset();
      emit runningRequestChanged();
    }
    setModelBusy(false);
  };

  QString label, model;
  bool cutShort = false;
  if (answer.logID)
    if (const LogEntry* entry = log().entry(*answer.logID)) {
      label = LogEntry::engineLabel(entry->engine);
      model = entry->model;
      cutShort = entry->error.has_value();
    }
  lastPrompt_ = LastPrompt{r.mode, r.prefix, p.context, label, model};
  emit lastPromptChanged();

  // The cleaner fits each continuation to the typed text at word boundaries.
  QStringList kept;
  for (const QString& s : answer.suggestions)
    if (!services_.connectors.echo->echoes(s, p.context)) kept << s;
  QStringList options = PromptBuilder::cleanSuggestions(kept, r.prefix, r.after, p.context.excerpt, r.mode);
  if (r.mode == CompleteMode::complete) options = PromptBuilder::applyPhrases(options, r.prefix, phrases_);
  if (options.isEmpty()) {
    clearRequest();
    return {{}, {}, cutShort};
  }

  QStringList withPrefix;
  for (const QString& o : options) withPrefix << r.prefix + o;
  const QString connected = Text::lowercased(p.context.connected);
  std::vector<ContextSource> sources;
  const QString key = currentKey();
  if (!Text::trimmed(r.screen.nearby).isEmpty())
    sources.push_back({ContextSource::Kind::window, key.isEmpty() ? QStringLiteral("this window") : key,
                       currentBundleID_});
  std::set<QString> seen;
  for (const QString& raw : answer.contextUsed) {
    const QString tag = Text::trimTrailing(Text::trimLeading(Text::lowercased(raw), u"[] "), u"[] ");
    if (tag.isEmpty() || !seen.insert(tag).second) continue;
    if (!connected.contains(u'[' + tag + u']')) continue;
    if (tag.startsWith(u'c')) {
      if (!PromptBuilder::checkContextUsed({tag}, withPrefix, p.context.connected).isEmpty())
        sources.push_back({ContextSource::Kind::calendar, QStringLiteral("Calendar"), QStringLiteral("com.apple.iCal")});
    } else if (tag.startsWith(u'r')) {
      if (std::optional<ContextSource> window =
              services_.connectors.recentWindows->drawnOn(tag, options, r.prefix, r.after))
        sources.push_back(*window);
    } else if (tag.startsWith(u'k')) {
      ClipboardContext& clipboard = *services_.connectors.clipboard;
      if (clipboard.wasUsed(options, r.prefix, r.after))
        sources.push_back({ContextSource::Kind::clipboard, clipboard.copiedFromName(), QString()});
    }
  }
  log().recordSources(answer.logID, sources);

  replyCache_.insert({p.key, r.mode, r.prefix, r.after, options, sources, services_.clock->now()});
  emit replyCacheChanged();
  clearRequest();
  return {options, sources};
}

void AppStore::warmUp(const ScreenContext& page) {
  QUEN_ASSERT_MAIN_THREAD();
  if (services_.fieldWatcher != nullptr) services_.fieldWatcher->attachScreen(page);
  if (!enabledHere()) return;
  const QString memoryKey = QStringList{currentKey(), page.windowTitle, page.fieldLabel}.join(u'|');
  QPointer<AppStore> self(this);
  services_.connectors.writing->recall(memoryKey, currentKey(), page, [self, page, memoryKey](QStringList samples) {
    if (!self) return;
    LocalEngineControl& engine = *self->services_.localEngine;
    if (self->typingEngine_ != TypingEngine::local || !engine.enabled() || !engine.ready()) return;
    const QString recentKey = memoryKey + u'|' + completeModeName(CompleteMode::complete);
    self->services_.connectors.recentWindows->query(
        recentKey, self->currentBundleID_, page.windowTitle, page.nearby, QString(), [self, page, samples](QString lines) {
          if (!self) return;
          const PromptContext context =
              self->promptContext(QString(), page, lines, self->services_.connectors.writing->writingText(samples));
          const QString instructions = PromptBuilder::instructions(
              CompleteMode::complete, self->voiceEnabled_ ? self->voiceNote_ : QString());
          const QString shared = PromptBuilder::sections(context).join(u'\n') + u'\n';
          self->services_.localEngine->warmUp(instructions, shared,
                                              PromptBuilder::prompt(CompleteMode::complete, QString(), context));
        });
  });
}

}  // namespace quen
