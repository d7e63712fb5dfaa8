#pragma once
// The application's one observable state: settings and records, where the
// user is and whether suggestions are on there, the suggestion request in
// flight with its reply cache, and the feedback note. Windows, the popup and
// the system-wide controller read and change it.
//
// Settings live in QSettings ("typingEngine", "localModel", "savedPhrases")
// and in the records store ("QuenbrookLocal"). A setter given the current
// value notifies nobody; `setTypingEngine` and `setLocalModelID` still run
// their side effects then.
//
// Main thread only; only the engine call leaves it.

#include "core/Clock.h"
#include "engines/CompletionTypes.h"
#include "engines/LocalModelEngine.h"
#include "prompt/CompleteMode.h"
#include "prompt/PromptContext.h"
#include "records/ContextSource.h"
#include "records/LocalStore.h"
#include "records/PersistentModel.h"
#include "suggest/FeedbackSender.h"
#include "suggest/ReplyCache.h"
#include "suggest/StoreSeams.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quen {

class FieldWatcher;
class RequestLog;

// What one request produced; both empty when it was overtaken, switched off,
// timed out or nothing usable came back.
struct Suggestions {
  QStringList options;
  std::vector<ContextSource> sources;
  // The request ended before the model finished (its deadline, an error):
  // text streamed so far may still stand.
  bool cutShort = false;
};

// One request of the pipeline or the reply drafts.
struct SuggestionRequest {
  QString prefix;  // text before the caret
  QString after;   // text after the caret
  CompleteMode mode = CompleteMode::complete;
  ScreenContext screen;
  std::function<void(const QStringList&)> onFirst;
  std::function<void(const QString&)> onGrow;
};

class AppStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool everywhereOn READ everywhereOn WRITE setEverywhereOn NOTIFY everywhereOnChanged)
  Q_PROPERTY(bool resizeKeysEnabled READ resizeKeysEnabled WRITE setResizeKeysEnabled NOTIFY resizeKeysEnabledChanged)
  Q_PROPERTY(bool voiceEnabled READ voiceEnabled WRITE setVoiceEnabled NOTIFY voiceEnabledChanged)
  Q_PROPERTY(QString voiceNote READ voiceNote WRITE setVoiceNote NOTIFY voiceNoteChanged)
  Q_PROPERTY(QString aboutMe READ aboutMe WRITE setAboutMe NOTIFY aboutMeChanged)
  Q_PROPERTY(QString localModelID READ localModelID WRITE setLocalModelID NOTIFY localModelIDChanged)
  Q_PROPERTY(QString currentHost READ currentHost WRITE setCurrentHost NOTIFY currentHostChanged)
  Q_PROPERTY(QStringList disabledHosts READ disabledHosts NOTIFY disabledHostsChanged)
  Q_PROPERTY(QStringList accepted READ accepted NOTIFY acceptedChanged)
  Q_PROPERTY(QString lastFeedbackStatus READ lastFeedbackStatus NOTIFY feedbackChanged)
  Q_PROPERTY(bool lastFeedbackFailed READ lastFeedbackFailed NOTIFY feedbackChanged)
  Q_PROPERTY(bool feedbackSending READ feedbackSending NOTIFY feedbackChanged)
  Q_PROPERTY(bool contextIsApp READ contextIsApp NOTIFY contextIsAppChanged)
  Q_PROPERTY(QString currentBundleID READ currentBundleID WRITE setCurrentBundleID NOTIFY currentBundleIDChanged)
  Q_PROPERTY(bool accessibilityTrusted READ accessibilityTrusted WRITE setAccessibilityTrusted NOTIFY
                 accessibilityTrustedChanged)
  Q_PROPERTY(bool modelBusy READ modelBusy NOTIFY modelBusyChanged)
  Q_PROPERTY(qint64 latestTicket READ latestTicket NOTIFY latestTicketChanged)

 public:
  struct Services {
    Clock* clock = &Clock::system();
    RequestLog* requestLog = nullptr;      // null: the shared request log
    FieldWatcher* fieldWatcher = nullptr;  // null: none is told
    SuggestionEngine* engine = &SuggestionEngine::none();
    LocalEngineControl* localEngine = &LocalEngineControl::none();
    StoreConnectors connectors;
    FeedbackSender* feedback = nullptr;  // null: one of the store's own
  };

  // The process's store, created on first use with the services given to
  // `configureShared` before that (the defaults otherwise).
  static AppStore& shared();
  static void configureShared(Services services);

  // Loads settings and records from `container`; a null container opens the
  // default one (in memory when the file cannot be opened; a store that
  // cannot be opened at all ends the program).
  explicit AppStore(Services services, std::unique_ptr<LocalStore> container = nullptr, QObject* parent = nullptr);
  ~AppStore() override;

  // The placeholder place before the first focus.
  static QString placeholderHost() { return QStringLiteral("mail.google.com"); }

  // ---- State -----------------------------------------------------------
  bool everywhereOn() const { return everywhereOn_; }
  void setEverywhereOn(bool on);
  bool draftHintEnabled() const { return draftHintEnabled_; }
  void setDraftHintEnabled(bool on) { draftHintEnabled_ = on; }
  bool resizeKeysEnabled() const { return resizeKeysEnabled_; }
  void setResizeKeysEnabled(bool on);
  LoaderMode loaderMode() const { return loaderMode_; }
  void setLoaderMode(LoaderMode mode);
  SuggestionStyle suggestionStyle() const { return suggestionStyle_; }
  void setSuggestionStyle(SuggestionStyle style) { suggestionStyle_ = style; }
  TypingEngine typingEngine() const { return typingEngine_; }
  void setTypingEngine(TypingEngine engine);
  QString localModelID() const { return localModelID_; }
  void setLocalModelID(const QString& id);
  bool voiceEnabled() const { return voiceEnabled_; }
  void setVoiceEnabled(bool on);
  QString voiceNote() const { return voiceNote_; }
  void setVoiceNote(const QString& note);
  QString aboutMe() const { return aboutMe_; }
  void setAboutMe(const QString& text);
  QList<PromptPhrase> phrases() const { return phrases_; }
  QString currentHost() const { return currentHost_; }
  void setCurrentHost(const QString& host);
  QStringList disabledHosts() const { return disabledHosts_; }
  QStringList accepted() const { return accepted_; }
  ModelKind modelKind() const { return modelKind_; }
  QString lastFeedbackStatus() const { return lastFeedbackStatus_; }
  bool lastFeedbackFailed() const { return lastFeedbackFailed_; }
  bool feedbackSending() const { return feedbackSending_; }
  // Whether the feedback backend is set up to take a note.
  bool feedbackSetUp() const { return services_.feedback && services_.feedback->isSetUp(); }
  bool contextIsApp() const { return contextIsApp_; }
  QString currentBundleID() const { return currentBundleID_; }
  void setCurrentBundleID(const QString& id);
  bool accessibilityTrusted() const { return accessibilityTrusted_; }
  void setAccessibilityTrusted(bool trusted);
  bool modelBusy() const { return modelBusy_; }
  qint64 latestTicket() const { return latestTicket_; }

  struct LastPrompt {
    CompleteMode mode = CompleteMode::complete;
    QString prefix;
    PromptContext context;
    QString engine;  // "Open model", "Cache", ... ("" when the log had no entry)
    QString model;
  };
  const std::optional<LastPrompt>& lastPrompt() const { return lastPrompt_; }
  const ReplyCache& replyCache() const { return replyCache_; }

  struct RunningRequest {
    QUuid id;
    QString key;
    CompleteMode mode = CompleteMode::complete;
    QString prefix;
    QString after;
  };
  const std::optional<RunningRequest>& runningRequest() const { return runningRequest_; }

  LocalStore& container() { return *container_; }

  // ---- Place, status and pausing ------------------------------------------
  // On a focus change: where the field is.
  void setContext(const QString& host, bool isApp);
  // The application's trimmed name, or the normalised host of a site.
  QString currentKey() const;
  // "Currently on <key>" or "Unavailable on this page".
  QString placeLabel() const;
  bool enabledHere() const;
  QString statusText() const;
  void setEnabledHere(bool enabled);
  void removePausedPlace(const QString& place);

  // ---- Settings actions ------------------------------------------------------
  void saveSettings();
  // Asks again whether the on-device model can be used: `modelKind` becomes
  // `fallback` with the engine's availability notice, else `appleIntelligence`.
  void noteAvailability();
  struct PhraseSaveResult {
    enum class Kind { saved, empty, full, duplicate };
    Kind kind = Kind::saved;
    QString clashingName;  // for `duplicate`: the name of the phrase with the same text
  };
  static constexpr int maxPhrases = 12;
  PhraseSaveResult savePhrase(const QString& name, const QString& text, std::optional<int> editing = std::nullopt);
  void removePhrase(int index);
  // On acceptance: a sample in the records and the text first in `accepted`.
  void recordAccepted(const QString& text);

  // ---- Suggestion requests -----------------------------------------------------
  static constexpr int keepWithinChars = 40;
  static constexpr std::chrono::milliseconds waitLimit{5000};
  static constexpr std::chrono::milliseconds waitPoll{25};
  // The longest a request waits for the recent windows and the writing
  // memory; it goes to the model without what has not come by then.
  static constexpr std::chrono::milliseconds memoryWait{100};

  // Keeps or cancels the running request, waits for the model, answers from
  // the reply cache or dispatches to the engine; `done` is called once, on
  // the main thread (at once when suggestions are off here).
  void requestSuggestions(SuggestionRequest request, std::function<void(Suggestions)> done);
  // After a focus change: prepares the local model for the field.
  void warmUp(const ScreenContext& page);

  // The parts of the prompt that come from the store and its connectors.
  PromptContext promptContext(const QString& after, const ScreenContext& page, const QString& recentLines,
                              const QString& writing) const;
  QString connectedText(const QString& nearby, const QString& recentLines) const;
  // Equal for requests for the same field and context with the same engine.
  QString requestKey(CompleteMode mode, const ScreenContext& page) const;

  // ---- Feedback ---------------------------------------------------------------
  static constexpr int maxFeedbackChars = 2000;
  // Sends the note; `done` gets whether it was delivered.
  void sendFeedback(const QString& note, std::function<void(bool)> done = {});
  // Empties the feedback status line (notifying only when it held text).
  void clearFeedbackStatus();

 signals:
  void everywhereOnChanged();
  void resizeKeysEnabledChanged();
  void loaderModeChanged();
  void typingEngineChanged();
  void localModelIDChanged();
  void voiceEnabledChanged();
  void voiceNoteChanged();
  void aboutMeChanged();
  void phrasesChanged();
  void currentHostChanged();
  void disabledHostsChanged();
  void acceptedChanged();
  void modelKindChanged();
  void feedbackChanged();
  void contextIsAppChanged();
  void currentBundleIDChanged();
  void accessibilityTrustedChanged();
  void modelBusyChanged();
  void latestTicketChanged();
  void lastPromptChanged();
  void replyCacheChanged();
  void runningRequestChanged();

 private:
  struct Pending;

  void loadDefaults();
  void loadContainer();
  void applyEngineChoice();
  void writePhrases();
  void setModelKind(const ModelKind& kind);
  void setModelBusy(bool busy);
  void setFeedbackState(bool sending, bool failed, const QString& status);
  void deletePausedRecords(const QString& key);
  RequestLog& log() const;

  // The request's steps, in order; each stops when the request was overtaken.
  void gatherContext(std::shared_ptr<Pending> p);
  void lookUpOrWait(std::shared_ptr<Pending> p);
  void pollWait(std::shared_ptr<Pending> p);
  void afterWait(std::shared_ptr<Pending> p);
  void dispatch(std::shared_ptr<Pending> p);
  Suggestions dispatchTail(const Pending& p, const EngineAnswer& answer);
  bool serveFromCache(const Pending& p);
  bool overtaken(const Pending& p) const;
  QString aboutLine() const;
  void reportRecentWindows(const QString& connected, const QString& recentLines);

  Services services_;
  std::unique_ptr<LocalStore> container_;
  std::unique_ptr<FeedbackSender> ownFeedback_;

  bool everywhereOn_ = true;
  bool draftHintEnabled_ = false;
  bool resizeKeysEnabled_ = false;
  LoaderMode loaderMode_ = LoaderMode::sometimes;
  SuggestionStyle suggestionStyle_ = SuggestionStyle::ghost;
  TypingEngine typingEngine_ = TypingEngine::apple;
  QString localModelID_;
  bool voiceEnabled_ = true;
  QString voiceNote_;
  QString aboutMe_;
  QList<PromptPhrase> phrases_;
  QString currentHost_ = placeholderHost();
  QStringList disabledHosts_;
  QStringList accepted_;
  ModelKind modelKind_;
  QString lastFeedbackStatus_;
  bool lastFeedbackFailed_ = false;
  bool feedbackSending_ = false;
  bool contextIsApp_ = false;
  QString currentBundleID_;
  bool accessibilityTrusted_ = false;
  bool modelBusy_ = false;
  qint64 latestTicket_ = 0;
  std::optional<LastPrompt> lastPrompt_;
  ReplyCache replyCache_;
  std::optional<RunningRequest> runningRequest_;
};


}  // namespace quen
