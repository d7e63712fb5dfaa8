// The request side of LocalModelEngine: one generation on the loaded server
// with its events hopped to the main thread, and the read-ahead of a field.
#include "core/MainThread.h"
#include "engines/LocalModelEngine.h"

#include <QCoreApplication>
#include <QPromise>

#include <atomic>

namespace quen {
namespace {

using Reply = LocalModelEngine::Reply;

Reply errorReply(QString error, bool cancelled) {
  Reply reply;
  reply.error = std::move(error);
  reply.cancelled = cancelled;
  return reply;
}

Reply replyFrom(const ModelServer::Outcome& outcome) {
  using Kind = ModelServer::Outcome::Kind;
  switch (outcome.kind) {
    case Kind::done: {
      const SuggestReply& r = outcome.reply;
      Reply reply;
      reply.suggestions = r.suggestions;
      reply.unguarded = r.unguarded;
      reply.contextUsed = r.contextUsed;
      reply.reply = r.reply;
      reply.fieldKind = r.fieldKind.value_or(QString());
      reply.replyingTo = r.replyingTo.value_or(QString());
      reply.note = r.note;
      return reply;
    }
    case Kind::failed: return errorReply(outcome.text, false);
    case Kind::cancelled: break;
  }
  return errorReply(QStringLiteral("Cancelled"), true);
}

// The page context of a request: saved phrase texts count as connected facts.
PageContext pageContext(const PromptContext& c) {
  QStringList connected;
  if (!c.connected.isEmpty()) connected.append(c.connected);
  for (const PromptPhrase& phrase : c.phrases)
    if (!phrase.text.isEmpty()) connected.append(phrase.text);
  return {c.url, c.title, c.app, c.field, c.after, c.excerpt, connected.join(QLatin1Char('\n')), c.now};
}

}  // namespace

QFuture<Reply> LocalModelEngine::generate(CompleteMode mode, const QString& prefix, const QString& instructions,
                                          const QString& shared, const QString& prompt, const PromptContext& context,
                                          std::function<void(const QStringList&)> onPartial,
                                          std::function<void(const QString&)> onGrowing, CancellationToken cancel) {
  QUEN_ASSERT_MAIN_THREAD();
  if (status_.kind != Status::Kind::ready || !server_)
    return QtFuture::makeReadyFuture(errorReply(model_.name + QStringLiteral(" is not running"), false));

  QString& warm = mode == CompleteMode::complete ? completeInstructions_ : draftInstructions_;
  const bool newInstructions = warm != instructions;
  warm = instructions;

  const qint64 id = ++nextID_;
  SuggestRequest request;
  request.id = id;
  request.mode = mode == CompleteMode::complete ? SuggestRequest::Mode::complete : SuggestRequest::Mode::draft;
  request.prefix = prefix;
  request.instructions = instructions;
  request.shared = shared;
  request.prompt = prompt;
  request.context = pageContext(context);

  const std::shared_ptr<ModelServer> server = server_;
  // Cancelling the caller's token while the request runs (or before it
  // started) cancels exactly this id on the server.
  auto running = std::make_shared<std::atomic<bool>>(true);
  cancel.onCancel([weak = std::weak_ptr<ModelServer>(server), id, running] {
    if (!running->load()) return;
    if (auto s = weak.lock()) s->cancel(id);
  });

  auto onEvent = [onPartial, onGrowing](const SuggestEvent& event) {
    runOnMainThread([onPartial, onGrowing, event] {
      if (event.kind == SuggestEvent::Kind::partial) {
        if (onPartial) onPartial(event.suggestions);
      } else if (onGrowing) {
        onGrowing(event.text);
      }
    });
  };

  auto promise = std::make_shared<QPromise<Reply>>();
  promise->start();
  server->suggest(request, std::move(onEvent))
      .then(QCoreApplication::instance(), [promise, running](const ModelServer::Outcome& outcome) {
        running->store(false);
        // One more turn of the event loop, so every event queued before the
        // outcome has reached its handler.
        runOnMainThread([promise, reply = replyFrom(outcome)] {
          promise->addResult(reply);
          promise->finish();
        });
      });
  // Behind the request, which reads the new prefix itself unless cancelled.
  if (newInstructions) keepWarm();
  return promise->future();
}

void LocalModelEngine::readAhead(const QString& instructions, const QString& shared, const QString& prompt) {
  QUEN_ASSERT_MAIN_THREAD();
  if (status_.kind != Status::Kind::ready || !server_) return;
  RequestLog* log = &log_;
  server_->readAhead(instructions, shared, prompt)
      .then(QCoreApplication::instance(), [log, name = model_.name](const QString& status) {
        log->noteCheck(name + QStringLiteral(": field read ahead (") + status + QStringLiteral(")"));
      });
}

}  // namespace quen
