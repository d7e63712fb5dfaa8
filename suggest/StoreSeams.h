#pragma once
// What the store reaches outside itself: the engine dispatch, the local model
// engine's controls, and the context connectors. Each is a small interface
// with a stand-in that contributes nothing, so the store runs before the
// real parts are wired in. All are called on the main thread, and every
// completion they take must be called there too.

#include "context/ContextReader.h"
#include "prompt/CompleteMode.h"
#include "prompt/PromptContext.h"
#include "records/ContextSource.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace quen {

// One request as the store hands it to the engine dispatch.
struct EngineRequest {
  CompleteMode mode = CompleteMode::complete;
  QString prefix;
  QString after;
  QString aboutMe;
  bool voiceEnabled = true;
  QString voiceNote;
  QString host;  // the place key, written into the request log entry
  QStringList accepted;
  QDateTime deadline;
  PromptContext context;
  // Streamed text, already cleaned; may be empty functions.
  std::function<void(const QStringList&)> onFirst;
  std::function<void(const QString&)> onGrow;
};

// What the dispatch answers for one request.
struct EngineAnswer {
  QStringList suggestions;
  QStringList contextUsed;     // tags such as "[c1]" the model says it used
  std::optional<QUuid> logID;  // the request log entry of the answering attempt
};

// The completion dispatch with its one slot for the engine task in flight.
class SuggestionEngine {
 public:
  virtual ~SuggestionEngine() = default;
  // Starts one request; `done` is called once, later, on the main thread,
  // also after the task was cancelled.
  virtual void requestCompletion(EngineRequest request, std::function<void(EngineAnswer)> done) = 0;
  // Whether the slot holds an engine task that has not ended.
  virtual bool taskRunning() const = 0;
  // Cancels the task in the slot; it ends soon after with an answer.
  virtual void cancelTask() = 0;
  // Why the on-device model cannot serve (absent when it can).
  virtual std::optional<QString> availabilityNotice() const = 0;

  // Answers every request at once with nothing.
  static SuggestionEngine& none();
};

// The local model engine as the store drives it.
class LocalEngineControl {
 public:
  virtual ~LocalEngineControl() = default;
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool ready() const = 0;  // loaded and ready for requests
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void select(const QString& modelID) = 0;
  // Prepares the loaded model for a prompt the next request will send.
  virtual void warmUp(const QString& instructions, const QString& sharedPrefix, const QString& prompt) = 0;
  // The catalogue's model ids in its order, and its default id.
  virtual QStringList catalogueIDs() const = 0;
  virtual QString defaultModelID() const = 0;

  // Never enabled, never ready; keeps what it is told.
  static LocalEngineControl& none();
};

// The calendar line of the connected facts ("" when there is none).
class CalendarConnector {
 public:
  virtual ~CalendarConnector() = default;
  virtual QString lineForNow() = 0;
  static CalendarConnector& none();
};

class ClipboardContext {
 public:
  virtual ~ClipboardContext() = default;
  // The clipboard's block for a field with this nearby text; "" when left out.
  virtual QString contextBlock(const QString& nearby) = 0;
  // Whether the suggestions use a word of the copied text the field lacks.
  virtual bool wasUsed(const QStringList& suggestions, const QString& before, const QString& after) = 0;
  virtual QString copiedFromName() const = 0;
  static ClipboardContext& none();
};

class RecentWindowsContext {
 public:
  virtual ~RecentWindowsContext() = default;
  // The recent-window lines that fit a request (each fact line begins
  // "Recent window ["); `done` gets "" when none fit.
  virtual void query(const QString& key, const QString& bundleID, const QString& title, const QString& nearby,
                     const QString& before, std::function<void(QString)> done) = 0;
  // The recent window the tag names, when the suggestions draw on it.
  virtual std::optional<ContextSource> drawnOn(const QString& tag, const QStringList& suggestions,
                                               const QString& before, const QString& after) = 0;
  static RecentWindowsContext& none();
};

class WritingRecall {
 public:
  virtual ~WritingRecall() = default;
  virtual void start() = 0;
  // The user's earlier writing that fits the field.
  virtual void recall(const QString& key, const QString& currentKey, const ScreenContext& page,
                      std::function<void(QStringList)> done) = 0;
  // The prompt's writing text for recalled samples ("" for none).
  virtual QString writingText(const QStringList& samples) = 0;
  static WritingRecall& none();
};

// Suggestions that only repeat the request's own context are dropped.
class EchoTest {
 public:
  virtual ~EchoTest() = default;
  virtual bool echoes(const QString& suggestion, const PromptContext& context) = 0;
  static EchoTest& none();
};

struct StoreConnectors {
  CalendarConnector* calendar = &CalendarConnector::none();
  ClipboardContext* clipboard = &ClipboardContext::none();
  RecentWindowsContext* recentWindows = &RecentWindowsContext::none();
  WritingRecall* writing = &WritingRecall::none();
  EchoTest* echo = &EchoTest::none();
};

}  // namespace quen
