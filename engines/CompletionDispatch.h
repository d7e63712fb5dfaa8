#pragma once
// The one entry through which the store asks for suggestions. It chooses an
// engine (the local model when it is on and ready, else the on-device model
// when it can be used, else the on-device fallback), waits for it no longer
// than the deadline, hands finished suggestions over early, cleans every
// list it returns, falls back when a model fails, and writes one request log
// entry per engine attempt.

#include "core/Clock.h"
#include "engines/CompletionTypes.h"
#include "engines/DeadlineWait.h"
#include "prompt/CompleteMode.h"
#include "prompt/PromptContext.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

namespace quen {

class FoundationBridge;
class LocalModelEngine;
class RequestLog;

struct CompletionRequest {
  CompleteMode mode = CompleteMode::complete;
  QString prefix;  // text before the caret
  QString after;   // text after the caret
  QString aboutMe;
  bool voiceEnabled = false;
  QString voiceNote;  // used only when voiceEnabled
  QString host;       // written into the log entry
  QStringList accepted;  // the writing memory
  QDateTime deadline;    // the store sets it 5 s after it began the request
  PromptContext context;
  OnFirst onFirst;  // called on the main thread with cleaned suggestions
  OnGrow onGrow;    // called on the main thread with a cleaned growing text
};

// What the dispatch works with; each absent one is the process's own.
struct CompletionServices {
  LocalModelEngine* local = nullptr;
  FoundationBridge* bridge = nullptr;
  RequestLog* log = nullptr;
  Clock* clock = nullptr;
};

// The text when the on-device model cannot serve, so the fallback does:
// "This computer has no built-in language model. Built-in phrases fill in until a model is installed."
// on a system without the on-device model, else the bridge's notice.
std::optional<QString> onDeviceNotice(FoundationBridge& bridge);
// `fallback` with that notice as its reason, else `appleIntelligence`.
ModelKind modelKind(FoundationBridge& bridge);

// Main thread only; the future finishes on the main thread and never fails.
QFuture<CompletionResult> requestCompletion(CompletionRequest request, CompletionServices services = {});

}  // namespace quen
