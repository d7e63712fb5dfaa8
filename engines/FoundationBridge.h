#pragma once
// Suggestion requests on the operating system's on-device model: the notice
// shown when it cannot be used, a session read ahead for the next request,
// and one streamed structured answer per request, whose finished suggestions
// reach a PartialReply before the answer ends.
//
// Log lines go to "com.quenbrook.engine". Any thread; generate blocks
// its caller while the answer streams, so call it off the main thread.

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "engines/ReplySchema.h"
#include "platform/OnDeviceModel.h"
#include "prompt/CompleteMode.h"
#include "prompt/PromptContext.h"
#include "records/RequestLog.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace quen {

class FoundationBridge {
 public:
  // Warmth texts of a request's session.
  static inline const QString instructionsReadAhead = QStringLiteral("instructions read ahead");
  static inline const QString contextReadAhead = QStringLiteral("instructions and context read ahead");
  static inline const QString coldSession = QStringLiteral("cold session");

  explicit FoundationBridge(OnDeviceModel& model, Clock& clock = Clock::system());

  // The bridge over OnDeviceModel::system(), for the process.
  static FoundationBridge& shared();

  OnDeviceModel& model() const { return model_; }

  // None when the on-device model can be used; else why the fallback serves.
  // Only for a present model.
  std::optional<QString> availabilityNotice() const;

  // Keeps a complete-mode session read ahead for the next request, fed the
  // shared prefix of `context` when given. Nothing when the model is not
  // available.
  void prewarm(const QString& voiceNote, const std::optional<PromptContext>& context);

  // One request; `partial` (optional) receives finished suggestions while
  // the answer streams. Cancelling `cancel` ends it with "Cancelled" as the
  // outcome tables say. Ends with a prewarm for the next request.
  ModelExchange generate(const QString& before, CompleteMode mode, const QString& voiceNote,
                         const PromptContext& context, const std::shared_ptr<PartialReply>& partial,
                         const CancellationToken& cancel = {});

  struct Taken {
    std::shared_ptr<OnDeviceSession> session;
    QString warmth;
  };
  // The read-ahead session when its instructions are these (emptying the
  // slot), else a new one with "cold session".
  Taken takeSession(const QString& instructions);

 private:
  ModelExchange completeRun(OnDeviceSession& session, const QString& prompt, const std::shared_ptr<PartialReply>& partial,
                            const CancellationToken& cancel, std::chrono::milliseconds start);
  ModelExchange draftRun(OnDeviceSession& session, const QString& prompt, const std::shared_ptr<PartialReply>& partial,
                         const CancellationToken& cancel);

  OnDeviceModel& model_;
  Clock& clock_;
  std::mutex slotLock_;
  std::shared_ptr<OnDeviceSession> slotSession_;
  QString slotInstructions_;
  QString slotPrefix_;
};

}  // namespace quen
