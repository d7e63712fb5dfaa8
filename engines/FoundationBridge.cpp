#include "engines/FoundationBridge.h"

#include "core/Logging.h"
#include "prompt/PromptBuilder.h"

namespace quen {
namespace {

const QLoggingCategory& engineLog() { return logCategory("engine"); }

QString sharedPrefix(const PromptContext& context) {
  return PromptBuilder::sections(context).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList withoutLast(QStringList list) {
  if (!list.isEmpty()) list.removeLast();
  return list;
}

QString orNone(const QString& text) { return text.isEmpty() ? QStringLiteral("(none)") : text; }

const QString cancelledText = QStringLiteral("Cancelled");

// How a stream ended: normally, or by a thrown error (a cancellation, or
// another error with its text).
struct Ending {
  bool threw = false;
  bool threwCancellation = false;
  QString errorText;
};

template <class Body>
Ending runStream(Body&& body) {
  Ending ending;
  try {
    body();
  } catch (const CancelledError&) {
    ending.threw = ending.threwCancellation = true;
  } catch (const std::exception& e) {
    ending.threw = true;
    ending.errorText = QString::fromUtf8(e.what());
  } catch (...) {
    ending.threw = true;
    ending.errorText = QStringLiteral("The on-device model failed");
  }
  return ending;
}

QString cutShortNote(int kept) { return QStringLiteral("  (cut short; kept %1)").arg(kept); }

}  // namespace

FoundationBridge::FoundationBridge(OnDeviceModel& model, Clock& clock) : model_(model), clock_(clock) {}

FoundationBridge& FoundationBridge::shared() {
  static FoundationBridge bridge(OnDeviceModel::system());
  return bridge;
}

std::optional<QString> FoundationBridge::availabilityNotice() const {
  switch (model_.availability()) {
    case OnDeviceModel::Availability::available: return std::nullopt;
    case OnDeviceModel::Availability::deviceNotEligible:
      return QStringLiteral("This computer cannot run its built-in language model. Built-in phrases fill in until a model is installed.");
    case OnDeviceModel::Availability::appleIntelligenceNotEnabled:
      return QStringLiteral("The built-in language model is switched off. Built-in phrases fill in until a model is installed.");
    case OnDeviceModel::Availability::modelNotReady:
      return QStringLiteral("The built-in language model is still downloading. Built-in phrases fill in meanwhile.");
    case OnDeviceModel::Availability::otherReason: break;
  }
  return QStringLiteral("The built-in language model is unavailable. Built-in phrases fill in until a model is installed.");
}

void FoundationBridge::prewarm(const QString& voiceNote, const std::optional<PromptContext>& context) {
  if (!model_.present() || model_.availability() != OnDeviceModel::Availability::available) return;
  const QString instructions = PromptBuilder::instructions(CompleteMode::complete, voiceNote);
  const QString prefix = context ? sharedPrefix(*context) : QString();
  std::lock_guard lock(slotLock_);
  if (slotSession_ && slotInstructions_ == instructions) {
    if (!prefix.isEmpty() && prefix != slotPrefix_) {
      slotSession_->prewarm(prefix);
      slotPrefix_ = prefix;
    }
    return;
  }
  auto session = model_.newSession(instructions);
  session->prewarm(prefix.isEmpty() ? std::nullopt : std::optional<QString>(prefix));
  slotSession_ = std::move(session);
  slotInstructions_ = instructions;
  slotPrefix_ = prefix;
}

FoundationBridge::Taken FoundationBridge::takeSession(const QString& instructions) {
  std::lock_guard lock(slotLock_);
  if (slotSession_ && slotInstructions_ == instructions) {
    Taken taken{std::move(slotSession_), slotPrefix_.isEmpty() ? instructionsReadAhead : contextReadAhead};
    slotSession_.reset();
    slotInstructions_.clear();
    slotPrefix_.clear();
    return taken;
  }
  return {model_.newSession(instructions), coldSession};
}

ModelExchange FoundationBridge::generate(const QString& before, CompleteMode mode, const QString& voiceNote,
                                         const PromptContext& context, const std::shared_ptr<PartialReply>& partial,
                                         const CancellationToken& cancel) {
  const QString instructions = PromptBuilder::instructions(mode, voiceNote);
  const QString prompt = PromptBuilder::prompt(mode, before, context);
  Taken taken = takeSession(instructions);
  const auto start = clock_.monotonic();
  qCInfo(engineLog()).noquote() << QStringLiteral("Model session: ") + taken.warmth;

  ModelExchange exchange = mode == CompleteMode::complete ? completeRun(*taken.session, prompt, partial, cancel, start)
                                                          : draftRun(*taken.session, prompt, partial, cancel);
  exchange.instructions = instructions;
  exchange.prompt = prompt;
  exchange.warmth = taken.warmth;
  taken.session.reset();
  prewarm(voiceNote, context);
  return exchange;
}

ModelExchange FoundationBridge::completeRun(OnDeviceSession& session, const QString& prompt,
                                            const std::shared_ptr<PartialReply>& partial,
                                            const CancellationToken& cancel, std::chrono::milliseconds start) {
  QStringList lastS;
  QStringList lastU;
  bool first = true;
  const Ending ending = runStream([&] {
    session.streamResponse(
        prompt, SuggestionsReply::generationSchema(), true, GenerationOptions{0.5, 240}, cancel,
        [&](const GeneratedContent& content) {
          if (first) {
            first = false;
            qCInfo(engineLog()).noquote()
                << QStringLiteral("Model first token after %1 ms").arg((clock_.monotonic() - start).count());
          }
          const auto snapshot = SuggestionsReply::PartiallyGenerated::from(content);
          const QStringList s = snapshot.suggestions.value_or(QStringList());
          const QStringList u = snapshot.context_used.value_or(QStringList());
          // Once the model writes context_used it has finished the list.
          const QStringList complete = snapshot.context_used ? s : withoutLast(s);
          if (partial) {
            partial->update(complete, u);
            if (complete.isEmpty() && !s.isEmpty()) partial->grow(s.first());
          }
          lastS = s;
          lastU = u;
        });
  });

  ModelExchange exchange;
  exchange.rawResponse = QString::fromUtf8(encodeOut(lastS, lastU));
  exchange.contextUsed = lastU;
  const bool cancelled = ending.threwCancellation || cancel.isCancelled();
  if (!ending.threw && !cancelled) {
    exchange.suggestions = lastS;
    return exchange;
  }
  exchange.suggestions = withoutLast(lastS);
  if (exchange.suggestions.isEmpty()) exchange.error = cancelled ? cancelledText : ending.errorText;
  exchange.rawResponse += cutShortNote(int(exchange.suggestions.size()));
  return exchange;
}

ModelExchange FoundationBridge::draftRun(OnDeviceSession& session, const QString& prompt,
                                         const std::shared_ptr<PartialReply>& partial,
                                         const CancellationToken& cancel) {
  std::optional<FieldKind> kind;
  QString replyingTo;
  QStringList lastS;
  QStringList lastU;
  const Ending ending = runStream([&] {
    session.streamResponse(prompt, DraftReply::generationSchema(), true, GenerationOptions{0.5, 320}, cancel,
                           [&](const GeneratedContent& content) {
                             const auto snapshot = DraftReply::PartiallyGenerated::from(content);
                             if (snapshot.field_kind) kind = snapshot.field_kind;
                             replyingTo = snapshot.replying_to.value_or(QString()).trimmed();
                             const QStringList s = snapshot.suggestions.value_or(QStringList());
                             const QStringList u = snapshot.context_used.value_or(QStringList());
                             if (partial && snapshot.suggestions && kind && isReplyKind(*kind) &&
                                 !replyingTo.isEmpty())
                               partial->update(snapshot.context_used ? s : withoutLast(s), u);
                             lastS = s;
                             lastU = u;
                           });
  });

  const bool isReply = kind && isReplyKind(*kind) && !replyingTo.isEmpty();
  const bool cancelled = ending.threwCancellation || cancel.isCancelled();
  const bool cutShort = ending.threw || cancelled;

  ModelExchange exchange;
  exchange.rawResponse = QString::fromUtf8(encodeOut(lastS, lastU)) + QStringLiteral("\nfield_kind: ") +
                         (kind ? fieldKindName(*kind) : QStringLiteral("(none)")) + QStringLiteral(", replying_to: ") +
                         orNone(replyingTo);
  if (!isReply) exchange.rawResponse += QStringLiteral("\nNot a reply, so no drafts.");
  if (isReply) {
    exchange.suggestions = cutShort ? withoutLast(lastS) : lastS;
    exchange.contextUsed = lastU;
  }
  if (cutShort) {
    // A cancellation is reported even when drafts remain; another error only
    // when none does.
    if (cancelled)
      exchange.error = cancelledText;
    else if (exchange.suggestions.isEmpty())
      exchange.error = ending.errorText;
    exchange.rawResponse += cutShortNote(int(exchange.suggestions.size()));
  }
  return exchange;
}

}  // namespace quen
