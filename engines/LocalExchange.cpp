#include "engines/LocalExchange.h"

#include "core/MainThread.h"
#include "engines/ReplySchema.h"

#include <QCoreApplication>

namespace quen {
namespace {

QString orNone(const QString& text) { return text.isEmpty() ? QStringLiteral("(none)") : text; }

}  // namespace

ModelExchange localExchange(const LocalModelEngine::Reply& reply, CompleteMode mode, const QString& instructions,
                            const QString& prompt) {
  QStringList cut;
  for (const QString& s : reply.unguarded)
    if (!reply.suggestions.contains(s)) cut.append(s);

  QString diagnosis = reply.reply;
  const bool isReply = isReplyKindName(reply.fieldKind) && !reply.replyingTo.isEmpty();
  if (mode == CompleteMode::draft) {
    diagnosis += QStringLiteral("\nfield_kind: ") + orNone(reply.fieldKind) + QStringLiteral(", replying_to: ") +
                 orNone(reply.replyingTo);
    if (!isReply) diagnosis += QStringLiteral("\nNot a reply, so no drafts.");
  }
  if (!cut.isEmpty() && (mode == CompleteMode::complete || isReply)) {
    QStringList bullets;
    for (const QString& s : cut) bullets.append(QStringLiteral("\u2022 ") + s);
    diagnosis += QStringLiteral("\nCut by the grounding check:\n") + bullets.join(QLatin1Char('\n'));
  }

  ModelExchange exchange;
  exchange.instructions = instructions;
  exchange.prompt = prompt;
  exchange.rawResponse = diagnosis;
  exchange.suggestions = reply.suggestions;
  exchange.contextUsed = reply.contextUsed;
  exchange.error = reply.error;
  exchange.warmth = reply.note;
  return exchange;
}

QFuture<std::optional<ModelExchange>> runLocal(LocalRun run, LocalModelEngine& engine, RequestLog& log, Clock& clock,
                                               CancellationToken cancel) {
  QUEN_ASSERT_MAIN_THREAD();
  const LocalAdapters adapters =
      localAdapters(run.onFirst, run.onGrow, run.delivered, run.clean, run.mark, log, run.logID, clock, run.start);
  return engine
      .generate(run.mode, run.prefix, run.instructions, run.shared, run.prompt, run.context, adapters.deliverFirst,
                adapters.deliverGrowth, std::move(cancel))
      .then(QCoreApplication::instance(), [run](const LocalModelEngine::Reply& reply) -> std::optional<ModelExchange> {
        if (reply.error && !reply.cancelled) run.failed->set();
        return localExchange(reply, run.mode, run.instructions, run.prompt);
      });
}

}  // namespace quen
