#pragma once
// The system-wide controller: it watches every key and click of the session,
// waits for a pause in typing, reads the focused field of the application in
// front, asks the store for a continuation and shows it at the caret. Tab
// types the shown suggestion into the field, Alt+Down/Up cycles, Escape
// dismisses; in an empty field Tab on the reply hint writes whole drafts.
//
// Keys are watched, never held back: the few keys a state swallows (Tab,
// Escape, Alt+Down/Up) are grabbed when that state begins and released when
// it ends, so every other key reaches the application untouched.
//
// Main thread only.

#include "context/ContextReader.h"
#include "context/FocusSnapshot.h"
#include "core/Clock.h"
#include "platform/Accessibility.h"
#include "platform/KeyInput.h"
#include "platform/Workspace.h"
#include "records/ContextSource.h"
#include "suggest/AppStore.h"
#include "suggest/StoreSeams.h"
#include "suggest/SuggestionDisplay.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quen {

class ActivityLog;
class AppStore;
class FieldWatcher;
class FontMatch;
class RequestLog;
class TrainingLog;

class SystemAutocomplete : public QObject {
  Q_OBJECT

 public:
  struct State {
    enum class Kind { hint, loading, ghost, draft, idle };
    Kind kind = Kind::idle;
    std::optional<FocusSnapshot> snapshot;  // all but idle
    QStringList suggestions;                // ghost and draft: never empty
    int index = 0;                          // ghost and draft: within `suggestions`

    static State idle() { return {}; }
    static State hint(FocusSnapshot s) { return {Kind::hint, std::move(s), {}, 0}; }
    static State loading(FocusSnapshot s) { return {Kind::loading, std::move(s), {}, 0}; }
    static State ghost(FocusSnapshot s, QStringList options, int index) {
      return {Kind::ghost, std::move(s), std::move(options), index};
    }
    static State draft(FocusSnapshot s, QStringList options, int index) {
      return {Kind::draft, std::move(s), std::move(options), index};
    }
    bool is(Kind k) const { return kind == k; }
    QString shown() const { return suggestions.value(index); }
  };

  struct Services {
    Clock* clock = &Clock::system();
    Accessibility* accessibility = nullptr;
    Workspace* workspace = nullptr;
    KeyInput* keys = nullptr;
    SuggestionDisplay* display = &SuggestionDisplay::none();
    SuggestionEngine* engine = &SuggestionEngine::none();
    LocalEngineControl* localEngine = &LocalEngineControl::none();
    RequestLog* requestLog = nullptr;  // null: the shared request log
    TrainingLog* trainingLog = nullptr;
    ActivityLog* activityLog = nullptr;
    FieldWatcher* fieldWatcher = nullptr;
    FontMatch* fonts = nullptr;
    ScreenCapture* screen = nullptr;  // null: no text from window pictures
    // Whether the key watch is running (the X input connection is up).
    std::function<bool()> keyWatchRuns = [] { return true; };
    // Asks for accessibility to be switched on (the onboarding's prompt).
    std::function<void()> askForTrust;
  };

  static constexpr std::chrono::milliseconds trustInterval{1500};
  static constexpr std::chrono::milliseconds punctuationDelay{30};
  static constexpr std::chrono::milliseconds letterDelay{150};
  static constexpr std::chrono::milliseconds shortcutDelay{250};
  static constexpr std::chrono::milliseconds clickDelay{200};
  static constexpr std::chrono::milliseconds focusDelay{150};
  static constexpr std::chrono::milliseconds noticeTime{1600};
  static constexpr int prefixChars = 1500;
  static constexpr int afterChars = 300;

  // The process's controller, made on first use with the services given to
  // `configureShared` before that; missing ones are the Linux layers and the
  // shared logs and field watcher.
  static SystemAutocomplete& shared();
  static void configureShared(Services services);

  explicit SystemAutocomplete(Services services, QObject* parent = nullptr);
  ~SystemAutocomplete() override;

  // Starts watching for the store: trust, keys, focus and front window.
  void start(AppStore& store);
  // (Re)starts the trust check and the key watch.
  void start();

  const State& state() const { return state_; }
  qint64 generation() const { return generation_; }
  bool growing() const { return growing_; }
  const std::vector<ContextSource>& sources() const { return sources_; }
  bool ghostDark() const { return ghostDark_; }
  bool trustTimerRunning() const { return trustTimerSerial_ != 0; }
  // The chords held now because the state swallows them.
  const QList<KeyChord>& heldKeys() const { return held_; }

  // The key handler: true lets the key through, false means it was taken
  // (only keys held by a grab ever are). A taken key is acted on when it is
  // released, once the keyboard grab its press started has ended.
  bool handleKey(const KeyEvent& event);
  void handleButton(const ButtonEvent& event);

  // Stops what is under way and hides everything.
  void cancel(bool keystroke);
  // Runs a suggestion pass after `delay`, unless something cancels first.
  void schedule(std::chrono::milliseconds delay);
  // One suggestion pass for `generation`.
  void runSuggestion(qint64 generation);
  // Reply drafts for the hinted empty field.
  void draftReply(const FocusSnapshot& snapshot);
  // Shows one suggestion inline at the caret or on the card.
  void presentGhost(const QString& text, const FocusSnapshot& snapshot);
  // Types the shown suggestion at `index` into the field and goes idle.
  void accept(int index);
  // Types the suggestion `shown` showed into its field; the acceptance is
  // recorded once the field reads back with it.
  void accept(const State& shown);
  // Whether an insertion is waiting for its field or for the typed text.
  bool inserting() const { return insertSerial_ != 0; }
  // Shows the next (+1) or previous (-1) suggestion.
  void cycle(int step);

  // A status note: logged, and the request log's last check.
  void status(const QString& text);

 signals:
  void stateChanged();
  // A suggestion or draft is shown ("quenbrookSuggestionShown").
  void suggestionShown();
  // A suggestion was typed into the field ("quenbrookSuggestionAccepted").
  void suggestionAccepted(const QString& text);

 private:
  // The background answer, which may come before or after the final list.
  struct BackgroundSample {
    std::optional<SuggestionDisplay::Darkness> answer;
    std::function<void(const SuggestionDisplay::Darkness&)> waiting;
  };

  void setState(State state);
  void syncGrabs();
  QList<KeyChord> swallowedChords() const;
  bool holds(int key, Qt::KeyboardModifiers modifiers) const;
  bool trusted() const;
  bool installTap();
  void copyFlags();
  void tickTrust(quint64 serial);
  void frontChanged();
  void focusChanged();
  void observeFocus();
  RequestLog& log() const;
  void showCard(SuggestionDisplay::Card card, const FocusSnapshot& snapshot);
  void showDraft(const FocusSnapshot& snapshot, const QStringList& options, int index);
  std::vector<ContextSource> pageSources(const ScreenContext& screen) const;
  QString contextName(const FocusSnapshot& snapshot) const { return snapshot.context.text; }
  void recordShown(CompleteMode mode, const FocusSnapshot& snapshot, const ScreenContext& screen,
                   const QString& prefix, const QString& after, const QStringList& options);
  void pipelineTail(qint64 generation, const FocusSnapshot& snapshot, const QString& prefix, const QString& after,
                    std::chrono::milliseconds started, const ScreenContext& screen,
                    std::shared_ptr<BackgroundSample> sample, Suggestions result);
  // Inserts `text` at the snapshot's caret; `done` gets whether the field
  // then reads back with it (maybe later, on the main thread).
  void insert(const FocusSnapshot& snapshot, const QString& text, std::function<void(bool)> done);
  void insertWhenFocused(const FocusSnapshot& snapshot, const QString& text, std::function<void(bool)> done,
                         quint64 serial, std::chrono::milliseconds since);
  void confirmTyped(const FocusSnapshot& snapshot, const QString& expected, std::function<void(bool)> done,
                    quint64 serial, std::chrono::milliseconds since);
  void accepted(const State& shown);
  qint64 sinceMs(std::chrono::milliseconds started) const;

  Services services_;
  ContextReader reader_;
  QPointer<AppStore> store_;
  State state_;
  std::vector<ContextSource> sources_;
  bool ghostDark_ = false;
  qint64 generation_ = 0;
  bool growing_ = false;
  quint64 debounceSerial_ = 0;
  quint64 trustTimerSerial_ = 0;
  quint64 nextSerial_ = 0;
  bool tapInstalled_ = false;
  QSet<qint32> wokenPIDs_;
  qint32 focusObservedPID_ = 0;
  qint32 frontPID_ = 0;
  QList<KeyChord> held_;
  // The grabbed key whose action waits for its release.
  struct PendingKey {
    int key = 0;
    std::function<void()> act;
    std::chrono::milliseconds since{0};
  };
  bool keyHeld() const;
  std::optional<PendingKey> pendingKey_;
  std::chrono::milliseconds grabReleasedAt_{-1000000};
  // The field text and caret where the user dismissed a suggestion: no
  // suggestion is shown there again until they type on.
  struct Dismissed {
    qint32 pid = 0;
    QString value;
    qsizetype caret = 0;
  };
  std::optional<Dismissed> dismissed_;
  quint64 insertSerial_ = 0;
};


}  // namespace quen
