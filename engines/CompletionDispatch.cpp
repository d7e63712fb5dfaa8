#include "engines/CompletionDispatch.h"

#include "core/MainThread.h"
#include "engines/Background.h"
#include "engines/FallbackReplies.h"
#include "engines/FoundationBridge.h"
#include "engines/LocalExchange.h"
#include "engines/LocalModelEngine.h"
#include "prompt/PromptBuilder.h"
#include "records/RequestLog.h"

#include <QCoreApplication>
#include <QPromise>

namespace quen {
namespace {

const QString cancelledText = QStringLiteral("Cancelled");
const QString keptTypingText = QStringLiteral("Cancelled: you kept typing");
const QString noOnDeviceModelNotice =
    QStringLiteral("This computer has no built-in language model. Built-in phrases fill in until a model is installed.");

struct Services {
  LocalModelEngine& local;
  FoundationBridge& bridge;
  RequestLog& log;
  Clock& clock;
};

using Request = std::shared_ptr<const CompletionRequest>;

QString voiceText(const CompletionRequest& r) { return r.voiceEnabled ? r.voiceNote : QString(); }

Cleaner cleanerFor(const CompletionRequest& r) {
  return [prefix = r.prefix, after = r.after, pageText = r.context.excerpt, mode = r.mode](const QStringList& list) {
    return PromptBuilder::cleanSuggestions(list, prefix, after, pageText, mode);
  };
}

// The texts always name 5 s, whatever the deadline was.
QString timedOutText(qsizetype finished) {
  if (finished == 0) return QStringLiteral("Timed out after 5 s. Nothing shown.");
  return QStringLiteral("Timed out after 5 s. Showing the %1 suggestion(s) finished by then.").arg(finished);
}

QFuture<CompletionResult> ready(CompletionResult result) { return QtFuture::makeReadyFuture(std::move(result)); }

// The local model's attempt; nothing when it failed and the next engine is
// to answer.
QFuture<std::optional<CompletionResult>> localPath(const Request& r, Services s) {
  const std::optional<QUuid> logID = s.log.begin(r->mode, r->host, LogEntry::Engine::local);
  s.log.recordModel(logID, s.local.model().name);
  const auto start = s.clock.monotonic();
  const QString voice = voiceText(*r);

  LocalRun run;
  run.prefix = r->prefix;
  run.instructions = PromptBuilder::instructions(r->mode, voice);
  run.prompt = PromptBuilder::prompt(r->mode, r->prefix, r->context);
  run.shared = PromptBuilder::sections(r->context).join(QLatin1Char('\n')) + QLatin1Char('\n');
  run.mode = r->mode;
  run.context = r->context;
  run.onFirst = r->onFirst;
  run.onGrow = r->onGrow;
  run.clean = cleanerFor(*r);
  run.mark = std::make_shared<ShownOnce>();
  run.delivered = std::make_shared<ShownOnce>();
  run.failed = std::make_shared<ShownOnce>();
  run.start = start;
  run.logID = logID;

  CancellationToken token;
  auto task = std::make_shared<EngineTask>(runLocal(run, s.local, s.log, s.clock, token), token);
  currentEngineTask() = task;
  clearWhenDone(task);

  return valueUntil(task, r->deadline, s.clock)
      .then(QCoreApplication::instance(),
            [r, s, task, run, logID, start](std::optional<ModelExchange> arrived) -> std::optional<CompletionResult> {
              ModelExchange exchange;
              QStringList shown;
              bool failed = false;
              if (!arrived) {
                task->cancel();
                exchange.instructions = run.instructions;
                exchange.prompt = run.prompt;
                exchange.error = timedOutText(0);
                shown = run.clean({});
              } else {
                exchange = *arrived;
                if (exchange.error == cancelledText) exchange.error = keptTypingText;
                failed = run.failed->done();
                if (!failed) shown = run.clean(exchange.suggestions);
              }
              s.log.finish(logID, exchange, shown, secondsSince(s.clock, start), failed);
              if (failed) return std::nullopt;
              return CompletionResult{shown, exchange.contextUsed, logID};
            });
}

// The on-device model's attempt, or the fallback when it cannot serve.
QFuture<CompletionResult> onDevicePath(const Request& r, Services s) {
  const std::optional<QString> notice = onDeviceNotice(s.bridge);
  const std::optional<QUuid> logID =
      s.log.begin(r->mode, r->host, notice ? LogEntry::Engine::fallback : LogEntry::Engine::appleIntelligence);
  const auto start = s.clock.monotonic();
  const QString voice = voiceText(*r);

  if (notice) {
    const ModelExchange record = fallbackRecord(r->mode, r->prefix, r->after, r->aboutMe, voice, r->accepted);
    const QStringList shown = fallbackSuggestions(r->prefix, r->after, r->aboutMe, voice, r->accepted, r->mode);
    s.log.finish(logID, record, shown, secondsSince(s.clock, start));
    return ready({shown, {}, logID});
  }

  const Cleaner clean = cleanerFor(*r);
  auto partial = std::make_shared<PartialReply>();
  const OnDeviceAdapters adapters =
      onDeviceAdapters(r->onFirst, r->onGrow, clean, std::make_shared<ShownOnce>(), s.log, logID, s.clock, start);
  partial->onFirst = adapters.deliverFirst;
  partial->onGrow = adapters.deliverGrowth;

  CancellationToken token;
  FoundationBridge* bridge = &s.bridge;
  auto value = runInBackground<std::optional<ModelExchange>>([bridge, r, voice, partial, token] {
    return std::optional<ModelExchange>(bridge->generate(r->prefix, r->mode, voice, r->context, partial, token));
  });
  auto task = std::make_shared<EngineTask>(value, token);
  currentEngineTask() = task;
  clearWhenDone(task);

  return valueUntil(task, r->deadline, s.clock)
      .then(QCoreApplication::instance(),
            [r, s, task, partial, clean, voice, logID, start](std::optional<ModelExchange> arrived) {
              ModelExchange exchange;
              QStringList shown;
              QStringList used;
              bool afterEmpty = false;
              if (!arrived) {
                task->cancel();
                const auto [finished, finishedUsed] = partial->suggestionsAndUsed();
                exchange.instructions = PromptBuilder::instructions(r->mode, voice);
                exchange.prompt = PromptBuilder::prompt(r->mode, r->prefix, r->context);
                exchange.suggestions = finished;
                exchange.contextUsed = finishedUsed;
                exchange.error = timedOutText(finished.size());
                shown = clean(finished);
                used = finishedUsed;
              } else {
                exchange = *arrived;
                // A cancelled request never falls back: the engine's own
                // text decides, before it is rewritten for the log.
                const std::optional<QString> engineError = exchange.error;
                if (engineError == cancelledText) exchange.error = keptTypingText;
                if (exchange.suggestions.isEmpty() && engineError && *engineError != cancelledText) {
                  shown = fallbackSuggestions(r->prefix, r->after, r->aboutMe, voice, r->accepted, r->mode);
                  afterEmpty = true;
                } else {
                  shown = clean(exchange.suggestions);
                  used = exchange.contextUsed;
                }
              }
              s.log.finish(logID, exchange, shown, secondsSince(s.clock, start), false, afterEmpty);
              return CompletionResult{shown, used, logID};
            });
}

}  // namespace

std::optional<QString> onDeviceNotice(FoundationBridge& bridge) {
  if (!bridge.model().present()) return noOnDeviceModelNotice;
  return bridge.availabilityNotice();
}

ModelKind modelKind(FoundationBridge& bridge) {
  if (auto notice = onDeviceNotice(bridge)) return ModelKind::fallback(*notice);
  return ModelKind::appleIntelligence();
}

QFuture<CompletionResult> requestCompletion(CompletionRequest request, CompletionServices services) {
  QUEN_ASSERT_MAIN_THREAD();
  const Services s{services.local ? *services.local : LocalModelEngine::shared(),
                   services.bridge ? *services.bridge : FoundationBridge::shared(),
                   services.log ? *services.log : RequestLog::shared(),
                   services.clock ? *services.clock : Clock::system()};
  const Request r = std::make_shared<const CompletionRequest>(std::move(request));

  if (!s.local.enabled() || s.local.status().kind != LocalModelEngine::Status::Kind::ready) return onDevicePath(r, s);

  auto promise = std::make_shared<QPromise<CompletionResult>>();
  promise->start();
  localPath(r, s).then(QCoreApplication::instance(), [promise, r, s](std::optional<CompletionResult> local) {
    const auto deliver = [promise](const CompletionResult& result) {
      promise->addResult(result);
      promise->finish();
    };
    if (local)
      deliver(*local);
    else
      onDevicePath(r, s).then(QCoreApplication::instance(), deliver);
  });
  return promise->future();
}

}  // namespace quen
