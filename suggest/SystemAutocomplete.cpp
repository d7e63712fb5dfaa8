// Set-up, trust, the key watch with its grabs, the key handler, cancelling
// and scheduling.

#include "suggest/SystemAutocomplete.h"

#include "context/FieldWatcher.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/TextUnits.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11KeyInput.h"
#include "platform/linux/X11Workspace.h"
#include "records/ActivityLog.h"
#include "records/RequestLog.h"
#include "records/TrainingLog.h"
#include "records/UserDefaults.h"
#include "suggest/EngineAdapters.h"
#include "suggest/AppStore.h"

namespace quen {
namespace {

const QLoggingCategory& engineLog() { return logCategory("engine"); }

constexpr auto kGrabEcho = std::chrono::milliseconds(500);
// A grabbed key held longer than this is taken for one whose release was missed.
constexpr auto kLongestHold = std::chrono::milliseconds(5000);

constexpr Qt::KeyboardModifiers kFour = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// What the key types: at most 8 UTF-16 units, none when any is a control
// character (Delete, Return, Escape, Tab and the like).
QString typedText(const KeyEvent& event) {
  const QString text = event.text.left(8);
  for (QChar c : text)
    if (c.category() == QChar::Other_Control) return {};
  return text;
}

// Keys that only change what other keys do: pressed alone they change
// nothing, and the chord they make decides.
bool isModifierKey(const KeyEvent& event) {
  switch (event.key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
      return true;
    default:
      return event.key == 0 && event.text.isEmpty();
  }
}

bool onlySpaceOrPunctuation(const QString& text) {
  for (char32_t c : text.toUcs4())
    if (c != U' ' && c != U'\t' && !QChar::isPunct(c)) return false;
  return true;
}

std::optional<SystemAutocomplete::Services>& sharedServices() {
  static std::optional<SystemAutocomplete::Services> services;
  return services;
}

}  // namespace

SystemAutocomplete& SystemAutocomplete::shared() {
  QUEN_ASSERT_MAIN_THREAD();
  // Made once and kept for the life of the process, with its layers.
  static SystemAutocomplete* controller = [] {
    Services s = sharedServices().value_or(Services{});
    if (s.accessibility == nullptr) s.accessibility = new AtspiAccessibility;
    if (s.workspace == nullptr) s.workspace = new X11Workspace;
    if (s.keys == nullptr) {
      auto* keys = new X11KeyInput;
      s.keys = keys;
      s.keyWatchRuns = [keys] { return keys->isConnected(); };
    }
    if (s.trainingLog == nullptr) s.trainingLog = &TrainingLog::shared();
    if (s.activityLog == nullptr) s.activityLog = &ActivityLog::shared();
    if (s.fieldWatcher == nullptr) s.fieldWatcher = &FieldWatcher::shared();
    if (s.engine == &SuggestionEngine::none()) s.engine = &sharedDispatch();
    if (s.localEngine == &LocalEngineControl::none()) s.localEngine = &sharedLocalEngine();
    return new SystemAutocomplete(s);
  }();
  return *controller;
}

void SystemAutocomplete::configureShared(Services services) { sharedServices() = std::move(services); }

SystemAutocomplete::SystemAutocomplete(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), reader_(*services_.accessibility, *services_.clock, services_.screen) {
  Q_ASSERT(services_.accessibility && services_.workspace && services_.keys);
}

SystemAutocomplete::~SystemAutocomplete() {
  if (!held_.isEmpty()) services_.keys->releaseAllKeys();
}

RequestLog& SystemAutocomplete::log() const {
  return services_.requestLog != nullptr ? *services_.requestLog : RequestLog::shared();
}

void SystemAutocomplete::status(const QString& text) {
  qCInfo(engineLog).noquote() << text;
  log().noteCheck(text);
}

bool SystemAutocomplete::trusted() const { return services_.accessibility->isEnabled(); }

// ---- Set-up -------------------------------------------------------------------

void SystemAutocomplete::start(AppStore& store) {
  QUEN_ASSERT_MAIN_THREAD();
  store_ = &store;
  store.setAccessibilityTrusted(trusted());
  if (!trusted() && readBoolDefault(QStringLiteral("onboardingDone")) && services_.askForTrust) services_.askForTrust();
  start();
  if (services_.activityLog != nullptr) services_.activityLog->refresh();
  connect(services_.workspace, &Workspace::frontWindowChanged, this, &SystemAutocomplete::frontChanged,
          Qt::UniqueConnection);
  connect(services_.accessibility, &Accessibility::focusChanged, this, &SystemAutocomplete::focusChanged,
          Qt::UniqueConnection);
  if (std::optional<AppWindow> front = services_.workspace->frontWindow()) frontPID_ = front->pid;
  observeFocus();
}

void SystemAutocomplete::start() {
  QUEN_ASSERT_MAIN_THREAD();
  trustTimerSerial_ = 0;
  if (trusted() && installTap()) {
    if (store_) store_->setAccessibilityTrusted(true);
    copyFlags();
    status(QStringLiteral("Ready. Type in any app."));
    return;
  }
  if (store_) store_->setAccessibilityTrusted(false);
  copyFlags();
  status(trusted() ? QStringLiteral("Accessibility granted but the key tap failed to start")
                   : QStringLiteral("Waiting for Accessibility permission"));
  const quint64 serial = trustTimerSerial_ = ++nextSerial_;
  services_.clock->callAfter(trustInterval, this, [this, serial] { tickTrust(serial); });
}

void SystemAutocomplete::tickTrust(quint64 serial) {
  if (serial != trustTimerSerial_) return;
  if (!trusted() || !installTap()) {
    services_.clock->callAfter(trustInterval, this, [this, serial] { tickTrust(serial); });
    return;
  }
  trustTimerSerial_ = 0;
  if (store_) store_->setAccessibilityTrusted(true);
  copyFlags();
  status(QStringLiteral("Accessibility granted. Type in any app."));
  observeFocus();
}

bool SystemAutocomplete::installTap() {
  if (tapInstalled_) return true;
  if (!services_.keyWatchRuns()) return false;
  connect(services_.keys, &KeyInput::keyEvent, this, [this](const KeyEvent& e) { handleKey(e); });
  connect(services_.keys, &KeyInput::buttonEvent, this, &SystemAutocomplete::handleButton);
  tapInstalled_ = true;
  return true;
}

void SystemAutocomplete::copyFlags() {
  log().setAccessibilityGranted(trusted());
  log().setTapInstalled(tapInstalled_);
}

void SystemAutocomplete::observeFocus() {
  if (!trusted()) return;
  const std::optional<AppWindow> front = services_.workspace->frontWindow();
  if (!front || front->pid == focusObservedPID_ || front->pid == services_.workspace->ownPid()) return;
  // One listener watches every application's focus; the pid is the one it
  // stands for, as a per-application observer would.
  focusObservedPID_ = front->pid;
}

void SystemAutocomplete::frontChanged() {
  const std::optional<AppWindow> front = services_.workspace->frontWindow();
  const qint32 pid = front ? front->pid : 0;
  // A new title in the same application is no activation.
  if (pid == frontPID_) return;
  frontPID_ = pid;
  cancel(false);
  if (store_)
    if (std::optional<FocusSnapshot::Context> context = FocusSnapshot::frontContext(*services_.workspace))
      store_->setContext(context->text, context->kind == FocusSnapshot::Context::Kind::app);
  observeFocus();
}

void SystemAutocomplete::focusChanged() {
  if (!store_ || focusObservedPID_ == 0) return;
  // A grabbed key held down takes the keyboard: the field's focus comes
  // back when it goes up.
  if (keyHeld()) return;
  const std::optional<AppWindow> front = services_.workspace->frontWindow();
  if (front && front->pid == services_.workspace->ownPid()) return;
  if (!store_->everywhereOn()) return;
  // A key grab makes the application see its focus go out and (not always)
  // come back; the field shown for still holding the focus is no change.
  // Some applications (Firefox) report the focus-out and focus-in of a
  // grabbed key only after it went up.
  auto keepsFocus = [this](bool lenient) {
    if (!state_.snapshot || !state_.snapshot->element) return false;
    if (!lenient && !state_.snapshot->element->states().focused) return false;
    const Element now = services_.accessibility->focusedElement(state_.snapshot->pid).element;
    return !now || sameElement(now, state_.snapshot->element);
  };
  if (keepsFocus(false)) return;
  if (state_.snapshot && services_.clock->monotonic() - grabReleasedAt_ < kGrabEcho) {
    // Look again once the application has settled.
    const qint64 generation = generation_;
    services_.clock->callAfter(kGrabEcho, this, [this, generation, keepsFocus] {
      if (generation != generation_ || keepsFocus(true)) return;
      cancel(false);
      schedule(focusDelay);
    });
    return;
  }
  cancel(false);
  schedule(focusDelay);
}

// ---- State and grabs ----------------------------------------------------------

void SystemAutocomplete::setState(State state) {
  state_ = std::move(state);
  syncGrabs();
  emit stateChanged();
  if (state_.is(State::Kind::ghost) || state_.is(State::Kind::draft)) emit suggestionShown();
}

QList<KeyChord> SystemAutocomplete::swallowedChords() const {
  QList<KeyChord> chords;
  if (state_.is(State::Kind::idle)) return chords;
  chords << KeyChord{Qt::Key_Tab, Qt::NoModifier};
  if (state_.is(State::Kind::loading)) {
    // Escape with any modifiers: every combination of the four.
    const Qt::KeyboardModifier each[] = {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier};
    for (int bits = 0; bits < 16; ++bits) {
      Qt::KeyboardModifiers m;
      for (int i = 0; i < 4; ++i)
        if (bits & (1 << i)) m |= each[i];
      chords << KeyChord{Qt::Key_Escape, m};
    }
  }
  if (state_.is(State::Kind::ghost) || state_.is(State::Kind::draft)) {
    chords << KeyChord{Qt::Key_Escape, Qt::NoModifier};
    if (state_.suggestions.size() >= 2)
      chords << KeyChord{Qt::Key_Down, Qt::AltModifier} << KeyChord{Qt::Key_Up, Qt::AltModifier};
  }
  return chords;
}

void SystemAutocomplete::syncGrabs() {
  const QList<KeyChord> wanted = swallowedChords();
  for (qsizetype i = held_.size() - 1; i >= 0; --i)
    if (!wanted.contains(held_[i])) {
      services_.keys->releaseKey(held_[i]);
      held_.removeAt(i);
    }
  for (const KeyChord& chord : wanted) {
    if (held_.contains(chord)) continue;
    if (services_.keys->grabKey(chord))
      held_ << chord;
    else
      qCWarning(engineLog) << "Could not take key" << chord.key << "with modifiers" << chord.modifiers.toInt()
                           << "; it stays with the application";
  }
}

bool SystemAutocomplete::holds(int key, Qt::KeyboardModifiers modifiers) const {
  return held_.contains(KeyChord{key, modifiers & kFour});
}

// ---- Keys and clicks -------------------------------------------------------------

void SystemAutocomplete::handleButton(const ButtonEvent& event) {
  if (!event.pressed || event.synthetic) return;
  if (!store_ || !store_->everywhereOn()) {
    cancel(false);
    return;
  }
  if (event.button != 1 && event.button != 3) return;
  cancel(false);
  schedule(clickDelay);
}

bool SystemAutocomplete::keyHeld() const {
  return pendingKey_ && services_.clock->monotonic() - pendingKey_->since < kLongestHold;
}

bool SystemAutocomplete::handleKey(const KeyEvent& event) {
  QUEN_ASSERT_MAIN_THREAD();
  if (event.synthetic) return true;
  if (!event.pressed) {
    // A grabbed key's press starts an active keyboard grab that lasts until
    // it goes up: only then may the field be read and typed into.
    if (pendingKey_ && event.key == pendingKey_->key) {
      const std::function<void()> act = std::move(pendingKey_->act);
      pendingKey_.reset();
      grabReleasedAt_ = services_.clock->monotonic();
      act();
    }
    return true;
  }
  // Held down, the grabbed key repeats; only the first press counts.
  if (keyHeld() && event.key == pendingKey_->key) return false;
  // A release that never came does not hold the next key back.
  if (!keyHeld()) pendingKey_.reset();
  if (!store_ || !store_->everywhereOn()) {
    cancel(false);
    return true;
  }
  if (isModifierKey(event)) return true;
  const Qt::KeyboardModifiers mods = event.modifiers & kFour;
  const int key = event.key;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
      !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) && services_.fieldWatcher != nullptr)
    services_.fieldWatcher->returnPressed();

  // A key the state swallows is acted on only while its grab is held, so an
  // application never gets a key that was also acted on here; the action
  // waits for the key to go up.
  auto onRelease = [this, key](std::function<void()> act) {
    pendingKey_ = PendingKey{key, std::move(act), services_.clock->monotonic()};
    return false;
  };
  const bool plainTab = key == Qt::Key_Tab && mods == Qt::NoModifier && holds(key, mods);
  const qint64 generation = generation_;
  switch (state_.kind) {
    case State::Kind::hint:
      if (plainTab) {
        const FocusSnapshot snapshot = *state_.snapshot;
        return onRelease([this, snapshot, generation] {
          if (generation == generation_) draftReply(snapshot);
        });
      }
      break;
    case State::Kind::loading:
      if (plainTab) return onRelease([] {});
      if (key == Qt::Key_Escape && holds(key, mods))
        return onRelease([this, generation] {
          if (generation == generation_) cancel(false);
        });
      break;
    case State::Kind::ghost:
    case State::Kind::draft: {
      if (plainTab) {
        const State shown = state_;
        // Nothing else may change what goes in while the key is down.
        ++generation_;
        growing_ = false;
        ++debounceSerial_;
        return onRelease([this, shown] { accept(shown); });
      }
      if (key == Qt::Key_Escape && mods == Qt::NoModifier && holds(key, mods)) {
        const FocusSnapshot snapshot = *state_.snapshot;
        return onRelease([this, snapshot, generation] {
          if (generation != generation_) return;
          if (services_.trainingLog != nullptr) services_.trainingLog->dismissed();
          dismissed_ = Dismissed{snapshot.pid, snapshot.value, snapshot.caret};
          cancel(false);
        });
      }
      if (mods == Qt::AltModifier && state_.suggestions.size() >= 2 && (key == Qt::Key_Down || key == Qt::Key_Up) &&
          holds(key, mods)) {
        const int step = key == Qt::Key_Down ? 1 : -1;
        return onRelease([this, step, generation] {
          if (generation == generation_) cycle(step);
        });
      }
      break;
    }
    case State::Kind::idle:
      break;
  }
  if (key != Qt::Key_Escape) dismissed_.reset();

  if (state_.is(State::Kind::ghost) && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    const QString typed = typedText(event);
    const QString shown = state_.shown();
    if (!typed.isEmpty() && shown.startsWith(typed) && graphemeCount(typed) < graphemeCount(shown)) {
      cancel(true);
      schedule(punctuationDelay);
      return true;
    }
  }
  if (mods & (Qt::ControlModifier | Qt::MetaModifier)) {
    cancel(false);
    schedule(shortcutDelay);
    return true;
  }
  cancel(true);
  const QString typed = typedText(event);
  schedule(typed.isEmpty() || !onlySpaceOrPunctuation(typed) ? letterDelay : punctuationDelay);
  return true;
}

void SystemAutocomplete::cancel(bool keystroke) {
  ++generation_;
  growing_ = false;
  ++debounceSerial_;
  SuggestionEngine& engine = *services_.engine;
  if (keystroke) {
    const LocalEngineControl& local = *services_.localEngine;
    if (store_ && store_->typingEngine() == TypingEngine::local && local.enabled() && local.ready() &&
        engine.taskRunning())
      engine.cancelTask();
  } else if (engine.taskRunning()) {
    qCInfo(engineLog) << "Cancelling the running request: not a plain keystroke (click, focus or app change, "
                         "Escape, shortcut)";
    engine.cancelTask();
  }
  setState(State::idle());
  sources_.clear();
  services_.display->hideCard();
  services_.display->hideInline();
}

void SystemAutocomplete::schedule(std::chrono::milliseconds delay) {
  const quint64 serial = ++debounceSerial_;
  log().setTrigger(services_.clock->now());
  const qint64 generation = generation_;
  services_.clock->callAfter(delay, this, [this, serial, generation] {
    if (serial != debounceSerial_ || generation != generation_) return;
    runSuggestion(generation);
  });
}

}  // namespace quen
