#pragma once
// The local engine's side of one completion: asks LocalModelEngine for a
// generation with early results wired to the caller, and turns its reply
// into the exchange the request log shows, with a short diagnosis of the
// field kind and of what the grounding check cut.

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "engines/CompletionTypes.h"
#include "engines/DeadlineWait.h"
#include "engines/LocalModelEngine.h"

#include <QFuture>

#include <chrono>
#include <memory>
#include <optional>

namespace quen {

struct LocalRun {
  QString prefix;
  QString instructions;
  QString shared;
  QString prompt;
  CompleteMode mode = CompleteMode::complete;
  PromptContext context;
  OnFirst onFirst;
  OnGrow onGrow;
  Cleaner clean;
  std::shared_ptr<ShownOnce> mark;
  std::shared_ptr<ShownOnce> delivered;
  std::shared_ptr<ShownOnce> failed;  // set when the engine reports an error that is not a cancellation
  std::chrono::milliseconds start{0};  // on the clock's monotonic reading
  std::optional<QUuid> logID;
};

// The engine task's body. Main thread only; the future finishes there.
QFuture<std::optional<ModelExchange>> runLocal(LocalRun run, LocalModelEngine& engine, RequestLog& log, Clock& clock,
                                               CancellationToken cancel);

// The exchange made of one reply (the failed latch is not touched).
ModelExchange localExchange(const LocalModelEngine::Reply& reply, CompleteMode mode, const QString& instructions,
                            const QString& prompt);

}  // namespace quen
