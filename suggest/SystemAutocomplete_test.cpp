#include "suggest/SystemAutocomplete.h"

#include "context/FieldWatcher.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyInput.h"
#include "platform/sim/SimWorkspace.h"
#include "suggest/testing/FakeDisplay.h"
#include "suggest/testing/StoreFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;
using Kind = SystemAutocomplete::State::Kind;
using Card = SuggestionDisplay::Card;
using testing::FakeDisplay;

KeyEvent key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
  return KeyEvent{true, k, mods, std::move(text), false};
}
KeyEvent letter(QString text) { return key(text.toUpper().at(0).unicode(), Qt::NoModifier, text); }
KeyEvent released(KeyEvent press) {
  press.pressed = false;
  return press;
}

class ControllerTest : public testing::StoreTest {
 public:
  void SetUp() override {
    StoreTest::SetUp();
    ax.enabled = true;
    app = ax.addApplication(42, "Editor");
    window = app->addChild(SimElement::make(QString(role::frame), "Draft"));
    field = window->addChild(SimElement::make(QString(role::text)));
    field->stateSet.editable = true;
    field->frame = QRectF(100, 500, 300, 30);
    setValue("Thanks for the");
    ax.setFocused(42, field);
    // The field takes typed keys at its caret, as an application would.
    keys.onTyped = [this](const QString& text) {
      if (!typedKeysArrive) return;
      const QString v = field->value.value_or(QString());
      const qsizetype at = field->selection ? field->selection->location : v.size();
      setValue(v.left(at) + text + v.mid(at), at + text.size());
    };
    workspace.setFront(AppWindow{7, 42, "Draft", "Editor", "org.example.Editor", "editor"});
    store = makeStore();
    SystemAutocomplete::Services s;
    s.clock = &clock;
    s.accessibility = &ax;
    s.workspace = &workspace;
    s.keys = &keys;
    s.display = &display;
    s.engine = &engine;
    s.localEngine = &local;
    s.requestLog = requestLog.get();
    s.keyWatchRuns = [this] { return keyWatchRuns; };
    services = s;
  }

  // Presses and releases a key as a person does; what the press returned.
  bool tap(const KeyEvent& press) {
    const bool passed = controller->handleKey(press);
    controller->handleKey(released(press));
    return passed;
  }

  void startController() {
    controller = std::make_unique<SystemAutocomplete>(services);
    controller->start(*store);
  }

  void setValue(const QString& v, std::optional<qsizetype> caret = std::nullopt) {
    field->value = v;
    field->selection = TextRange{caret.value_or(v.size()), 0};
    field->layOutMonospace(QPointF(105, 505), 10, 20);
  }

  // Answers the engine's open call, if any.
  void answer(const QStringList& options) {
    if (!engine.calls.empty() && !engine.call().finished) engine.answer(options);
  }

  // A pass for the field as it stands, answered with `options`.
  void showGhost(const QStringList& options) {
    controller->schedule(0ms);
    clock.advance(0ms);
    answer(options);
    ASSERT_EQ(controller->state().kind, Kind::ghost);
  }

  // A pass whose first list arrives streamed (as the engine gave it, with
  // no cleaning); the final answer adds nothing.
  void streamGhost(const QStringList& options) {
    controller->schedule(0ms);
    clock.advance(0ms);
    engine.call().request.onFirst(options);
    ASSERT_EQ(controller->state().kind, Kind::ghost);
    answer({});
  }

  void showHint() {
    store->setDraftHintEnabled(true);
    setValue("");
    controller->schedule(0ms);
    clock.advance(0ms);
    ASSERT_EQ(controller->state().kind, Kind::hint);
  }

  void showLoading() {
    showHint();
    EXPECT_FALSE(tap(key(Qt::Key_Tab)));
    clock.advance(0ms);
    ASSERT_EQ(controller->state().kind, Kind::loading);
  }

  void showDrafts(const QStringList& drafts) {
    showLoading();
    answer(drafts);
    ASSERT_EQ(controller->state().kind, Kind::draft);
  }

  int passes() const {
    int n = 0;
    for (const QString& line : logLines("engine"))
      if (line.contains(": field with ")) ++n;
    return n;
  }

  SimAccessibility ax;
  SimWorkspace workspace{1000};
  SimKeyInput keys;
  FakeDisplay display;
  std::shared_ptr<SimElement> app, window, field;
  std::unique_ptr<AppStore> store;
  SystemAutocomplete::Services services;
  std::unique_ptr<SystemAutocomplete> controller;
  bool keyWatchRuns = true;
  bool typedKeysArrive = true;
};

TEST_F(ControllerTest, StartingWithoutTrustWaitsAndTicksUntilGranted) {
  ax.enabled = false;
  startController();
  EXPECT_EQ(requestLog->lastCheck(), "Waiting for Accessibility permission");
  EXPECT_FALSE(store->accessibilityTrusted());
  EXPECT_TRUE(controller->trustTimerRunning());
  clock.advance(1500ms);
  EXPECT_EQ(requestLog->lastCheck(), "Waiting for Accessibility permission");
  ax.enabled = true;
  clock.advance(1499ms);
  EXPECT_FALSE(store->accessibilityTrusted());
  clock.advance(1ms);
  EXPECT_EQ(requestLog->lastCheck(), "Accessibility granted. Type in any app.");
  EXPECT_TRUE(store->accessibilityTrusted());
  EXPECT_TRUE(requestLog->accessibilityGranted());
  EXPECT_TRUE(requestLog->tapInstalled());
  EXPECT_FALSE(controller->trustTimerRunning());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ControllerTest, StartTellsWhetherTheKeyWatchRuns) {
  startController();
  EXPECT_EQ(requestLog->lastCheck(), "Ready. Type in any app.");
  EXPECT_FALSE(controller->trustTimerRunning());

  keyWatchRuns = false;
  controller = std::make_unique<SystemAutocomplete>(services);
  controller->start(*store);
  EXPECT_EQ(requestLog->lastCheck(), "Accessibility granted but the key tap failed to start");
  EXPECT_TRUE(controller->trustTimerRunning());
  keyWatchRuns = true;
  clock.advance(1500ms);
  EXPECT_EQ(requestLog->lastCheck(), "Accessibility granted. Type in any app.");
}

// Every key in every state: what is taken is exactly what the state holds
// grabbed, and everything else reaches the application.
TEST_F(ControllerTest, EachStateTakesExactlyItsKeys) {
  struct Key {
    const char* name;
    KeyEvent event;
  };
  const std::vector<Key> keysToTry{
      {"Tab", key(Qt::Key_Tab)},
      {"Shift+Tab", key(Qt::Key_Backtab, Qt::ShiftModifier)},
      {"Ctrl+Tab", key(Qt::Key_Tab, Qt::ControlModifier)},
      {"Escape", key(Qt::Key_Escape)},
      {"Shift+Escape", key(Qt::Key_Escape, Qt::ShiftModifier)},
      {"Alt+Down", key(Qt::Key_Down, Qt::AltModifier)},
      {"Alt+Up", key(Qt::Key_Up, Qt::AltModifier)},
      {"Down", key(Qt::Key_Down)},
      {"Return", key(Qt::Key_Return, Qt::NoModifier, "\r")},
      {"a", letter("a")},
      {"Ctrl+A", key(Qt::Key_A, Qt::ControlModifier, "\x01")},
  };
  struct StateCase {
    const char* name;
    std::function<void(ControllerTest&)> reach;
    QStringList taken;
  };
  const std::vector<StateCase> states{
      {"idle", [](ControllerTest&) {}, {}},
      {"hint", [](ControllerTest& t) { t.showHint(); }, {"Tab"}},
      {"loading", [](ControllerTest& t) { t.showLoading(); }, {"Tab", "Escape", "Shift+Escape"}},
      {"ghost of one", [](ControllerTest& t) { t.showGhost({" help"}); }, {"Tab", "Escape"}},
      {"ghost of two", [](ControllerTest& t) { t.showGhost({" help", " gift"}); },
       {"Tab", "Escape", "Alt+Down", "Alt+Up"}},
      {"drafts", [](ControllerTest& t) { t.showDrafts({"Hi!", "Hello there."}); },
       {"Tab", "Escape", "Alt+Down", "Alt+Up"}},
  };
  for (const StateCase& s : states) {
    for (const Key& k : keysToTry) {
      SCOPED_TRACE(std::string(s.name) + " / " + k.name);
      setValue("Thanks for the");
      store = makeStore();
      engine.calls.clear();
      startController();
      s.reach(*this);
      const bool taken = s.taken.contains(k.name);
      const KeyChord chord{k.event.key, k.event.modifiers};
      EXPECT_EQ(keys.grabbed.contains(chord), taken);
      EXPECT_EQ(controller->handleKey(k.event), !taken);
    }
  }
}

TEST_F(ControllerTest, GrabsAreHeldOnlyWhileTheStateLasts) {
  startController();
  EXPECT_TRUE(keys.grabbed.isEmpty());
  showGhost({" help", " gift"});
  EXPECT_EQ(keys.grabbed.size(), 4);
  tap(key(Qt::Key_Escape));
  EXPECT_EQ(controller->state().kind, Kind::idle);
  EXPECT_TRUE(keys.grabbed.isEmpty());

  // A key another client holds is never acted on: it reaches the application.
  keys.refused << KeyChord{Qt::Key_Tab, Qt::NoModifier};
  setValue("Thanks for the ");
  showGhost({" help", " gift"});
  EXPECT_TRUE(controller->handleKey(key(Qt::Key_Tab)));
  EXPECT_EQ(field->value, "Thanks for the ");
}

TEST_F(ControllerTest, DebounceWaitsByKeyKind) {
  startController();
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> press;
    std::chrono::milliseconds delay;
  };
  const std::vector<Case> cases{
      {"letter", [](ControllerTest& t) { t.controller->handleKey(letter("a")); }, 150ms},
      {"space", [](ControllerTest& t) { t.controller->handleKey(key(Qt::Key_Space, {}, " ")); }, 30ms},
      {"comma", [](ControllerTest& t) { t.controller->handleKey(key(Qt::Key_Comma, {}, ",")); }, 30ms},
      {"arrow", [](ControllerTest& t) { t.controller->handleKey(key(Qt::Key_Left)); }, 150ms},
      {"delete", [](ControllerTest& t) { t.controller->handleKey(key(Qt::Key_Backspace, {}, "\b")); }, 150ms},
      {"shortcut", [](ControllerTest& t) { t.controller->handleKey(key(Qt::Key_V, Qt::ControlModifier, "\x16")); },
       250ms},
      {"click", [](ControllerTest& t) { t.controller->handleButton({true, 1, false}); }, 200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = passes();
    c.press(*this);
    clock.advance(c.delay - 1ms);
    EXPECT_EQ(passes(), before);
    clock.advance(1ms);
    EXPECT_EQ(passes(), before + 1);
    answer({" help"});
    controller->cancel(false);
  }
}

TEST_F(ControllerTest, OnlyTheLastScheduledPassRuns) {
  startController();
  controller->schedule(150ms);
  controller->schedule(30ms);
  clock.advance(200ms);
  EXPECT_EQ(passes(), 1);
  controller->schedule(100ms);
  controller->cancel(true);
  clock.advance(200ms);
  EXPECT_EQ(passes(), 1);
}

TEST_F(ControllerTest, OurOwnTypedKeysChangeNothing) {
  startController();
  showGhost({" help"});
  const qint64 generation = controller->generation();
  EXPECT_TRUE(controller->handleKey(KeyEvent{true, Qt::Key_H, {}, "h", true}));
  EXPECT_EQ(controller->generation(), generation);
  EXPECT_EQ(controller->state().kind, Kind::ghost);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ControllerTest, EveryGateStopsWithItsStatus) {
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> arrange;
    QString status;
  };
  const std::vector<Case> cases{
      {"switched off", [](ControllerTest& t) { t.store->setEverywhereOn(false); }, "Paused everywhere"},
      {"untrusted", [](ControllerTest& t) { t.ax.enabled = false; }, "Accessibility is not granted"},
      {"no field", [](ControllerTest& t) { t.ax.setFocused(42, nullptr); }, ""},
      {"paused here",
       [](ControllerTest& t) {
         t.store->setContext("Editor", true);
         t.store->setEnabledHere(false);
       },
       "Paused in Editor"},
      {"selection", [](ControllerTest& t) { t.field->selection = TextRange{3, 4}; }, "Text is selected"},
      {"one character", [](ControllerTest& t) { t.setValue(" \n a"); }, "Too little text before the caret"},
      {"inside a word", [](ControllerTest& t) { t.setValue("Thanks for the", 8); }, "Caret is inside a word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setValue("Thanks for the");
    ax.enabled = true;
    ax.setFocused(42, field);
    store = makeStore();
    store->setContext("Editor", true);
    store->setEnabledHere(true);
    startController();
    c.arrange(*this);
    const size_t calls = engine.calls.size();
    controller->runSuggestion(controller->generation());
    const QString expected = c.status.isEmpty() ? FocusSnapshot::lastSkipReason().value_or("No text field") : c.status;
    EXPECT_EQ(requestLog->lastCheck(), expected);
    EXPECT_EQ(engine.calls.size(), calls);
    EXPECT_EQ(controller->state().kind, Kind::idle);
  }
}

TEST_F(ControllerTest, TwoCharactersBeforeTheCaretAndACaretBeforePunctuationPass) {
  startController();
  for (const auto& [value, caret] : std::vector<std::pair<QString, qsizetype>>{{"Hi", 2}, {"Hello, world", 5}}) {
    setValue(value, caret);
    const size_t calls = engine.calls.size();
    controller->runSuggestion(controller->generation());
    EXPECT_EQ(engine.calls.size(), calls + 1) << value.toStdString();
    answer({" there"});
    controller->cancel(false);
  }
  EXPECT_EQ(engine.calls.back()->request.prefix, "Hello");
  EXPECT_EQ(engine.calls.back()->request.after, ", world");
}

TEST_F(ControllerTest, AnEmptyFieldAsksForNothingAndHintsOnlyWhenAsked) {
  startController();
  store->setDraftHintEnabled(false);  // a first run's settings record has it on
  store->setTypingEngine(TypingEngine::local);
  local.isReady = true;
  setValue(" \n ");
  controller->runSuggestion(controller->generation());
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_EQ(local.warmUps.size(), 1u);  // the local model gets ready for the field
  EXPECT_EQ(controller->state().kind, Kind::idle);
  EXPECT_TRUE(display.cards.empty());

  store->setDraftHintEnabled(true);
  controller->runSuggestion(controller->generation());
  EXPECT_EQ(controller->state().kind, Kind::hint);
  ASSERT_EQ(display.cards.size(), 1u);
  EXPECT_EQ(display.cards.back().kind, Card::Kind::hint);
  EXPECT_TRUE(engine.calls.empty());
}

TEST_F(ControllerTest, StreamedTextGrowsTheGhostAndTheFinalListSettlesIt) {
  startController();
  QSignalSpy shown(controller.get(), &SystemAutocomplete::suggestionShown);
  controller->schedule(0ms);
  clock.advance(0ms);
  EngineRequest& r = engine.call().request;
  r.onGrow(" help");
  EXPECT_EQ(controller->state().kind, Kind::ghost);
  EXPECT_TRUE(controller->growing());
  EXPECT_TRUE(logLines("engine").contains("First words shown after 0 ms"));
  r.onGrow(" help with");
  EXPECT_EQ(controller->state().shown(), " help with");
  r.onGrow(" hello");  // does not extend what is shown
  r.onGrow(" help");   // not longer
  EXPECT_EQ(controller->state().shown(), " help with");

  clock.advance(40ms);
  r.onFirst({" help with the move", " gift"});
  EXPECT_TRUE(logLines("engine").contains("First suggestion finished after 40 ms"));
  EXPECT_FALSE(controller->growing());
  EXPECT_EQ(controller->state().suggestions.size(), 2);

  engine.answer({" help with the move", "  ", " gift"});
  EXPECT_EQ(controller->state().suggestions, (QStringList{" help with the move", " gift"}));
  EXPECT_TRUE(logLines("engine").contains("All 2 suggestion(s) after 40 ms"));
  EXPECT_TRUE(logLines("engine").contains("Ghost text on a light background (screen, luminance 0.93)"));
  EXPECT_GE(shown.count(), 3);

  // After a cancel nothing of the old pass shows.
  const int shownBefore = shown.count();
  controller->cancel(false);
  r.onGrow(" help with the move and more");
  EXPECT_EQ(controller->state().kind, Kind::idle);
  EXPECT_EQ(shown.count(), shownBefore);
}

TEST_F(ControllerTest, AGrowingGhostWithNothingFinalIsTakenBack) {
  startController();
  controller->schedule(0ms);
  clock.advance(0ms);
  engine.call().request.onGrow(" help");
  ASSERT_EQ(controller->state().kind, Kind::ghost);
  engine.answer({});
  EXPECT_EQ(requestLog->lastCheck(), "The suggestion being written was dropped when finished");
  EXPECT_EQ(controller->state().kind, Kind::idle);
  EXPECT_FALSE(display.cardShown);
  EXPECT_FALSE(display.inlineShown);
}

// At the deadline the words on screen stay as the suggestion, and Tab takes them.
TEST_F(ControllerTest, AGrowingGhostCutShortStaysAsTheSuggestion) {
  field->editableText = true;
  startController();
  controller->schedule(0ms);
  clock.advance(0ms);
  engine.call().request.onGrow(" help with");
  ASSERT_EQ(controller->state().kind, Kind::ghost);
  const std::optional<QUuid> id = requestLog->begin(CompleteMode::complete, "Editor", LogEntry::Engine::local);
  requestLog->timeOut(id);
  engine.answer({}, {}, -1, id);
  EXPECT_EQ(requestLog->lastCheck(), "The suggestion being written was kept as shown when its request ended");
  ASSERT_EQ(controller->state().kind, Kind::ghost);
  EXPECT_FALSE(controller->growing());
  EXPECT_TRUE(keys.grabbed.contains(KeyChord{Qt::Key_Tab, Qt::NoModifier}));
  EXPECT_FALSE(tap(key(Qt::Key_Tab)));
  EXPECT_EQ(field->value, "Thanks for the help with");
}

TEST_F(ControllerTest, CyclingMovesThroughTheSuggestionsAndTheChoiceSurvivesTheFinalList) {
  startController();
  controller->schedule(0ms);
  clock.advance(0ms);
  engine.call().request.onFirst({" help", " gift", " card"});
  ASSERT_EQ(controller->state().kind, Kind::ghost);
  EXPECT_FALSE(tap(key(Qt::Key_Down, Qt::AltModifier)));
  EXPECT_EQ(controller->state().index, 1);
  EXPECT_EQ(display.cards.back().text, " gift");
  engine.answer({" help", " gift", " card"});
  EXPECT_EQ(controller->state().index, 1);
  tap(key(Qt::Key_Up, Qt::AltModifier));
  tap(key(Qt::Key_Up, Qt::AltModifier));
  EXPECT_EQ(controller->state().index, 2);
  EXPECT_EQ(display.cards.back().text, " card");
}

TEST_F(ControllerTest, TypingAlongTheGhostRequestsAgainQuickly) {
  startController();
  showGhost({" help"});
  EXPECT_TRUE(controller->handleKey(key(Qt::Key_Space, {}, " ")));
  EXPECT_EQ(controller->state().kind, Kind::idle);
  setValue("Thanks for the ");
  clock.advance(30ms);
  // The store serves the rest of the cached suggestion.
  EXPECT_EQ(controller->state().kind, Kind::ghost);
  EXPECT_EQ(controller->state().shown(), "help");
}

TEST_F(ControllerTest, TabTypesTheSuggestionOnceIntoAnUnchangedField) {
  struct Case {
    const char* name;
    bool editableText;
    bool changeField;
    QString value;
    QString typed;
    bool accepted;
    QString failure;
  };
  const std::vector<Case> cases{
      {"editable text", true, false, "Thanks for the help", "", true, ""},
      {"typed", false, false, "Thanks for the help", " help", true, ""},
      {"field changed", true, true, "Thanks for them", "", false,
       "The field changed since the suggestion was made; nothing inserted"},
      // Keys that never reach the field are a failure, not an acceptance.
      {"typed keys lost", false, false, "Thanks for the", " help", false,
       "The typed suggestion did not reach the field; nothing recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setValue("Thanks for the");
    field->editableText = c.editableText;
    typedKeysArrive = std::string(c.name) != "typed keys lost";
    keys.typed.clear();
    store = makeStore();
    const qsizetype acceptedBefore = store->accepted().size();
    startController();
    QSignalSpy accepted(controller.get(), &SystemAutocomplete::suggestionAccepted);
    showGhost({" help"});
    if (c.changeField) setValue("Thanks for them");
    // Nothing happens while Tab is held: its grab has the keyboard.
    EXPECT_FALSE(controller->handleKey(key(Qt::Key_Tab)));
    EXPECT_EQ(field->value, c.changeField ? "Thanks for them" : "Thanks for the");
    EXPECT_EQ(keys.typed, "");
    EXPECT_FALSE(controller->handleKey(key(Qt::Key_Tab)));  // a repeat
    controller->handleKey(released(key(Qt::Key_Tab)));
    clock.advance(2s);
    EXPECT_EQ(field->value, c.value);
    EXPECT_EQ(keys.typed, c.typed);
    EXPECT_EQ(controller->state().kind, Kind::idle);
    EXPECT_FALSE(controller->inserting());
    EXPECT_TRUE(keys.grabbed.isEmpty());
    EXPECT_EQ(accepted.count(), c.accepted ? 1 : 0);
    EXPECT_EQ(store->accepted().size(), acceptedBefore + (c.accepted ? 1 : 0));
    if (c.accepted) {
      EXPECT_EQ(store->accepted().value(0), "help");
    } else {
      EXPECT_EQ(requestLog->lastCheck(), c.failure);
    }
  }
}

// While the key is held the field reports no focus (the grab has the
// keyboard); the insertion waits for the focus to come back.
TEST_F(ControllerTest, TabWaitsForTheFieldToHaveTheFocusAgain) {
  field->editableText = true;
  startController();
  showGhost({" help"});
  EXPECT_FALSE(controller->handleKey(key(Qt::Key_Tab)));
  ax.setFocused(42, nullptr);
  controller->handleKey(released(key(Qt::Key_Tab)));
  clock.advance(200ms);
  EXPECT_EQ(field->value, "Thanks for the");
  EXPECT_TRUE(controller->inserting());
  ax.setFocused(42, field);
  clock.advance(20ms);
  EXPECT_EQ(field->value, "Thanks for the help");
  EXPECT_EQ(store->accepted().value(0), "help");

  // A focus that never comes back inserts nothing.
  setValue("Thanks for the");
  showGhost({" gift"});
  controller->handleKey(key(Qt::Key_Tab));
  ax.setFocused(42, nullptr);
  controller->handleKey(released(key(Qt::Key_Tab)));
  clock.advance(2s);
  EXPECT_EQ(field->value, "Thanks for the");
  EXPECT_EQ(requestLog->lastCheck(), "The field changed since the suggestion was made; nothing inserted");
  EXPECT_EQ(store->accepted().value(0), "help");
}

// A release that never arrives does not leave the controller deaf to focus.
TEST_F(ControllerTest, AGrabbedKeyWhoseReleaseIsMissedIsForgotten) {
  startController();
  showGhost({" help"});
  EXPECT_FALSE(controller->handleKey(key(Qt::Key_Tab)));
  auto other = window->addChild(SimElement::make(QString(role::text)));
  ax.setFocused(42, other);
  EXPECT_EQ(controller->state().kind, Kind::ghost);  // held: the grab's own focus change
  clock.advance(6s);
  ax.setFocused(42, field);
  ax.setFocused(42, other);
  EXPECT_EQ(controller->state().kind, Kind::idle);
}

TEST_F(ControllerTest, AModifierAloneKeepsTheGhostAndTheChordCycles) {
  startController();
  showGhost({" help", " gift"});
  for (int k : {int(Qt::Key_Alt), int(Qt::Key_Shift), int(Qt::Key_Control), int(Qt::Key_Meta), int(Qt::Key_AltGr)}) {
    EXPECT_TRUE(controller->handleKey(key(k)));
    controller->handleKey(released(key(k)));
    EXPECT_EQ(controller->state().kind, Kind::ghost) << k;
  }
  controller->handleKey(key(Qt::Key_Alt));
  EXPECT_FALSE(tap(key(Qt::Key_Down, Qt::AltModifier)));
  EXPECT_EQ(controller->state().kind, Kind::ghost);
  EXPECT_EQ(controller->state().shown(), " gift");
}

TEST_F(ControllerTest, EscapeSticksUntilTheUserTypesOn) {
  startController();
  showGhost({" help"});
  EXPECT_FALSE(tap(key(Qt::Key_Escape)));
  EXPECT_EQ(controller->state().kind, Kind::idle);
  // A pass at the same text and caret (a focus event, a late key) shows nothing.
  const size_t calls = engine.calls.size();
  controller->schedule(0ms);
  clock.advance(0ms);
  EXPECT_EQ(engine.calls.size(), calls);
  EXPECT_EQ(controller->state().kind, Kind::idle);
  EXPECT_EQ(requestLog->lastCheck(), "Dismissed here; waiting for more typing");
  // Typing on brings suggestions back.
  controller->handleKey(key(Qt::Key_Space, {}, " "));
  setValue("Thanks for the ");
  clock.advance(30ms);
  answer({"help"});
  EXPECT_EQ(controller->state().kind, Kind::ghost);
}

TEST_F(ControllerTest, RepliesAreDraftedAfterTabOnTheHint) {
  startController();
  showLoading();
  EXPECT_EQ(display.cards.back().kind, Card::Kind::loading);
  EXPECT_EQ(engine.call().request.mode, CompleteMode::draft);
  EXPECT_EQ(engine.call().request.prefix, "");
  answer({"Hi Sam, see you then.", "Sorry, I can't.", "Which day?"});
  ASSERT_EQ(controller->state().kind, Kind::draft);
  EXPECT_EQ(display.cards.back().kind, Card::Kind::draft);
  EXPECT_EQ(display.cards.back().text, "Hi Sam, see you then.");
  EXPECT_EQ(display.cards.back().count, 3);
  tap(key(Qt::Key_Down, Qt::AltModifier));
  EXPECT_EQ(display.cards.back().index, 1);

  field->editableText = true;
  EXPECT_FALSE(tap(key(Qt::Key_Tab)));
  EXPECT_EQ(field->value, "Sorry, I can't.");
}

TEST_F(ControllerTest, NoDraftShowsANoticeThatGoesAway) {
  startController();
  store->setLoaderMode(LoaderMode::never);
  showLoading();
  EXPECT_TRUE(display.cards.size() == 1 && display.cards[0].kind == Card::Kind::hint);  // no loading card
  answer({});
  EXPECT_EQ(requestLog->lastCheck(), "Editor: no draft for this field");
  EXPECT_EQ(display.cards.back(), (Card{Card::Kind::notice, "Nothing to reply to here", 0, 0, {}}));
  EXPECT_TRUE(display.cardShown);
  clock.advance(1599ms);
  EXPECT_TRUE(display.cardShown);
  clock.advance(1ms);
  EXPECT_FALSE(display.cardShown);
}

TEST_F(ControllerTest, TheGhostGoesInlineOnlyAtALineEndThatTheDisplayCanPlace) {
  startController();
  // Declined by the display: the card, with its line breaks marked.
  streamGhost({" help\nwith the move"});
  EXPECT_TRUE(logLines("engine").contains("Caret geometry unclear; showing the card instead of ghost text"));
  EXPECT_EQ(display.cards.back().text, " help \u23CE with the move");

  display.inlineFits = true;
  controller->cancel(false);
  streamGhost({" help"});
  EXPECT_TRUE(display.inlineShown);
  EXPECT_FALSE(display.cardShown);
  EXPECT_TRUE(display.inlineRequests.back().atEnd);
  EXPECT_EQ(display.inlineRequests.back().caretRect, QRectF(245, 505, 1, 20));
  EXPECT_TRUE(logLines("engine").contains(
      "Ghost geometry: caret x 245.0 y 505.0 h 20.0, line left 105.0, font none asc 0 desc 0, panel "
      "{{150, 505}, {80, 20}}"));

  // Text after the caret on the line, or the card style: always the card.
  const size_t inlineTries = display.inlineRequests.size();
  controller->cancel(false);
  setValue("Thanks for the, he said", 14);
  streamGhost({" help"});
  EXPECT_TRUE(display.cardShown);
  controller->cancel(false);
  store->setSuggestionStyle(SuggestionStyle::card);
  setValue("Thanks for the");
  streamGhost({" help"});
  EXPECT_TRUE(display.cardShown);
  EXPECT_EQ(display.inlineRequests.size(), inlineTries);
}

TEST_F(ControllerTest, FocusAndFrontChangesCancelAndReschedule) {
  startController();
  showGhost({" help"});
  // The shown field keeps its focus through a key grab's focus-out.
  field->stateSet.focused = true;
  ax.setFocused(42, nullptr);
  ax.setFocused(42, field);
  EXPECT_EQ(controller->state().kind, Kind::ghost);
  // Another field takes the focus.
  auto other = window->addChild(SimElement::make(QString(role::text)));
  ax.setFocused(42, other);
  EXPECT_EQ(controller->state().kind, Kind::idle);
  ax.setFocused(42, field);
  const int before = passes();
  clock.advance(150ms);
  EXPECT_EQ(passes(), before + 1);
  answer({" help"});

  store->setEverywhereOn(false);
  const qint64 generation = controller->generation();
  ax.setFocused(42, field);
  EXPECT_EQ(controller->generation(), generation);

  workspace.setFront(AppWindow{8, 43, "Inbox", "Mail", "org.example.Mail", "mail"});
  EXPECT_EQ(store->currentKey(), "Mail");
  EXPECT_GT(controller->generation(), generation);
}

TEST_F(ControllerTest, ReturnTellsTheFieldWatcherUnlessShiftControlOrAltIsHeld) {
  FieldWatcher watcher(clock, nullptr, nullptr);
  services.fieldWatcher = &watcher;
  startController();
  struct Case {
    const char* name;
    KeyEvent event;
    bool sent;
  };
  const std::vector<Case> cases{
      {"Return", key(Qt::Key_Return, {}, "\r"), true},
      {"keypad Enter", key(Qt::Key_Enter, Qt::KeypadModifier, "\r"), true},
      {"Meta+Return", key(Qt::Key_Return, Qt::MetaModifier, "\r"), true},
      {"Shift+Return", key(Qt::Key_Return, Qt::ShiftModifier, "\r"), false},
      {"Ctrl+Return", key(Qt::Key_Return, Qt::ControlModifier, "\r"), false},
      {"Alt+Return", key(Qt::Key_Return, Qt::AltModifier, "\r"), false},
  };
  for (const Case& c : cases) {
    clock.advance(1s);
    const QDateTime before = watcher.returnAt();
    EXPECT_TRUE(controller->handleKey(c.event)) << c.name;
    EXPECT_EQ(watcher.returnAt() != before, c.sent) << c.name;
  }
}

TEST_F(ControllerTest, AnAcceptedSuggestionCountsIntoTheVisit) {
  FieldWatcher watcher(clock, nullptr, nullptr);
  services.fieldWatcher = &watcher;
  field->editableText = true;
  startController();
  showGhost({" help with the move"});
  ASSERT_TRUE(watcher.visit().has_value());
  tap(key(Qt::Key_Tab));
  EXPECT_EQ(watcher.visit()->acceptedChars, 19);
}

TEST_F(ControllerTest, TheFinalListWaitsForTheBackgroundAnswer) {
  display.holdSample = true;
  startController();
  controller->schedule(0ms);
  clock.advance(0ms);
  engine.answer({" help", " gift"});
  EXPECT_EQ(controller->state().kind, Kind::idle);  // not shown before the answer
  ASSERT_TRUE(display.heldSample);
  display.heldSample({true, "screen, luminance 0.12"});
  EXPECT_TRUE(controller->ghostDark());
  EXPECT_TRUE(logLines("engine").contains("Ghost text on a dark background (screen, luminance 0.12)"));
  EXPECT_EQ(controller->state().kind, Kind::ghost);
  EXPECT_EQ(controller->state().suggestions.size(), 2);

  // An answer that comes after a cancel shows nothing.
  setValue("Thanks for the lovely");
  controller->cancel(false);
  controller->schedule(0ms);
  clock.advance(0ms);
  engine.answer({" flowers"});
  controller->cancel(false);
  display.heldSample({false, "screen, luminance 0.9"});
  EXPECT_EQ(controller->state().kind, Kind::idle);
}

}  // namespace
}  // namespace quen
