#include "onboarding/practice/PracticeEmail.h"

#include "onboarding/OnboardingControls.h"
#include "onboarding/StepLayout.h"
#include "onboarding/practice/PracticeHost.h"
#include "onboarding/practice/PracticeTextView.h"
#include "onboarding/practice/TryItStep.h"
#include "settings/styles/Pills.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"
#include "suggest/testing/StoreFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;
using testing::StoreTest;

// An onboarding on its try-it step (step 4) that counts what it is told.
class FakeHost : public PracticeHost {
 public:
  int step() const override { return currentStep; }
  void goToStep(int s) override { steps.push_back(s); }
  bool acceptedSuggestion() const override { return accepted; }
  void resetPracticeFlags() override {
    ++resets;
    saw = accepted = false;
  }
  void noteSawSuggestion() override {
    ++sawNotes;
    saw = true;
  }
  void noteAccepted() override {
    ++acceptNotes;
    saw = accepted = true;
  }
  bool isWindowKey() const override { return windowKey; }

  int currentStep = 4;
  std::vector<int> steps;
  bool saw = false, accepted = false, windowKey = true;
  int resets = 0, sawNotes = 0, acceptNotes = 0;
};

class PracticeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store = makeStore();
  }
  void TearDown() override {
    box.reset();
    step.reset();
    store.reset();
    StoreTest::TearDown();
  }

  void open(PracticeApp app = PracticeApp::mail) {
    box = std::make_unique<PracticeEmail>(*store, host, app, clock);
    box->resize(712, box->sizeHint().height());
    box->show();
    QCoreApplication::processEvents();
  }
  // Types through the application, as a user at the keyboard.
  void type(const QString& text) { QTest::keyClicks(box->field(), text); }
  void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(box->field(), key, mods); }
  // Waits out the pause and answers the request now made.
  void answer(const QStringList& options) {
    clock.advance(220ms);
    ASSERT_FALSE(engine.calls.empty());
    engine.answer(options);
  }
  void picture(QWidget& w, const QString& name) {
    expectFits(w, name);
    savePicture(renderOn(w, QColor(246, 247, 249)), name);
  }

  FakeHost host;
  std::unique_ptr<AppStore> store;
  std::unique_ptr<PracticeEmail> box;
  std::unique_ptr<TryItStep> step;
};

TEST(PracticeRulesTest, TypingThroughKeepsTheGhostOnlyForExactlyItsFirstCharacterAdded) {
  const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // one character, four units
  struct Case {
    const char* name;
    QString before, after, ghost;
    std::optional<QString> rest;
  };
  const std::vector<Case> cases{
      {"the ghost's first letter", "Hi", "Hi ", " there", QString("there")},
      {"a different letter", "Hi", "Hit", " there", std::nullopt},
      {"the last character of the ghost", "Hi", "Hi!", "!", QString()},
      {"a whole emoji", "Nice", "Nice" + thumb, thumb + " work", QString(" work")},
      {"half an emoji is no match", "Nice", "Nice" + thumb.left(2), thumb + " work", std::nullopt},
      {"a deletion ending in that letter", "Hi tt", "Hi t", "t", std::nullopt},
      {"a paste ending in that letter", "Hi", "Hi, t", "t", std::nullopt},
      {"an edit elsewhere, one longer, ending in it", "abc", "xbcd", "dog", std::nullopt},
      {"a letter typed before the end", "Hi", "H!i", "!", std::nullopt},
      {"no ghost", "Hi", "Hi ", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PracticeEmail::typedThrough(c.before, c.after, c.ghost), c.rest) << c.name;
}

TEST(PracticeRulesTest, ThePauseIsShortAfterASpaceOrPunctuation) {
  struct Case {
    QString text;
    std::chrono::milliseconds pause;
  };
  for (const Case& c : {Case{"Hi ", 60ms}, Case{"Hi,", 60ms}, Case{"Hi.", 60ms}, Case{"Hi\u2014", 60ms},
                        Case{"Hi", 220ms}, Case{"Hi 2", 220ms}, Case{"Hi\n", 220ms}, Case{"Hi\t", 220ms}})
    EXPECT_EQ(PracticeEmail::pauseBefore(c.text), c.pause) << c.text.toStdString();
}

TEST(PracticeRulesTest, AppsWalkInOrderWithTheirContexts) {
  EXPECT_EQ(practice::next(PracticeApp::mail), PracticeApp::slack);
  EXPECT_EQ(practice::next(PracticeApp::chat), std::nullopt);
  EXPECT_EQ(practice::previous(PracticeApp::mail), std::nullopt);
  EXPECT_EQ(practice::previous(PracticeApp::chat), PracticeApp::slack);
  EXPECT_EQ(practice::fromRaw("slack"), PracticeApp::slack);
  EXPECT_EQ(practice::fromRaw("Slack"), std::nullopt);
  const ScreenContext mail = practice::screenContext(PracticeApp::mail);
  EXPECT_EQ(mail.windowTitle, QString::fromUtf8("Re: Friday's review \xE2\x80\x94 Mail"));
  EXPECT_EQ(mail.source, ScreenContext::Source::none);
  EXPECT_TRUE(practice::screenContext(PracticeApp::slack).nearby.contains(QString::fromUtf8("pizza \xF0\x9F\x8D\x95\n")));
}

TEST_F(PracticeTest, OnScreenTheStoreIsInQuenbrookSetupAndKeysAreWatched) {
  store->setContext("Notes", false);
  store->setTypingEngine(TypingEngine::local);
  local.enabledFlag = local.isReady = true;
  open();
  // The store prepares the model for the mail's context.
  ASSERT_EQ(local.warmUps.size(), 1u);
  EXPECT_TRUE(local.warmUps[0].sharedPrefix.contains("Re: Friday's review")) << local.warmUps[0].sharedPrefix.toStdString();
  EXPECT_TRUE(store->contextIsApp());
  EXPECT_EQ(store->currentKey(), "Quenbrook setup");
  EXPECT_TRUE(box->monitoring());
  EXPECT_GE(box->focusTick(), 1);
  EXPECT_EQ(box->field()->focusTick(), box->focusTick());
  box->hide();
  EXPECT_FALSE(box->monitoring());
  EXPECT_EQ(store->currentKey(), "Quenbrook setup");  // left as it is
}

TEST_F(PracticeTest, TheGhostShowsAfterThePauseAndTypingThroughKeepsIt) {
  open();
  type("Hi Sam");
  clock.advance(219ms);
  EXPECT_TRUE(engine.calls.empty());
  clock.advance(1ms);
  ASSERT_EQ(engine.calls.size(), 1u);
  const EngineRequest& asked = engine.call().request;
  EXPECT_EQ(asked.prefix, "Hi Sam");
  EXPECT_EQ(asked.after, "");
  EXPECT_EQ(asked.mode, CompleteMode::complete);
  EXPECT_EQ(asked.host, "Quenbrook setup");
  EXPECT_EQ(asked.context.title, "Re: Friday's review \u2014 Mail");
  EXPECT_EQ(asked.context.field, "Reply to Sam Rivera");
  engine.answer({", see you on Friday at 2pm."});
  EXPECT_EQ(box->ghost(), ", see you on Friday at 2pm.");
  EXPECT_EQ(host.sawNotes, 1);
  picture(*box, "practice-mail-ghost");

  // Typing the ghost's next character eats it and asks nothing.
  type(",");
  EXPECT_EQ(box->ghost(), " see you on Friday at 2pm.");
  type(" see");
  EXPECT_EQ(box->ghost(), " you on Friday at 2pm.");
  EXPECT_EQ(box->options().size(), 1);
  clock.advance(1s);
  EXPECT_EQ(engine.calls.size(), 1u);
  picture(*box, "practice-mail-typed-through");

  // A different letter drops ghost and options and asks again after 220 ms.
  type("x");
  EXPECT_EQ(box->ghost(), "");
  EXPECT_TRUE(box->options().isEmpty());
  clock.advance(219ms);
  EXPECT_EQ(engine.calls.size(), 1u);
  clock.advance(1ms);
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.call().request.prefix, "Hi Sam, seex");
}

TEST_F(PracticeTest, AnEditThatOnlyEndsInTheGhostsFirstCharacterDropsTheGhost) {
  open();
  type("Hi Sam,");
  answer({" see you then."});
  ASSERT_EQ(box->ghost(), " see you then.");
  // The comma replaced by a space: the text now ends in the ghost's first
  // character but is no longer the old text plus it.
  press(Qt::Key_Left, Qt::ShiftModifier);
  type(" ");
  EXPECT_EQ(box->text(), "Hi Sam ");
  EXPECT_EQ(box->ghost(), "");
  EXPECT_TRUE(box->options().isEmpty());
  clock.advance(60ms);
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.call().request.prefix, "Hi Sam ");
}

TEST_F(PracticeTest, AltArrowsCycleEscapeDropsAndOtherArrowsPassThrough) {
  open();
  type("Thanks");
  answer({" a lot!", " for the mockups.", " so much."});
  ASSERT_EQ(box->options().size(), 3);
  EXPECT_EQ(box->index(), 0);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    press(Qt::Key_Down, Qt::AltModifier);
    seen.push_back(box->index());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
  press(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(box->index(), 2);
  EXPECT_EQ(box->ghost(), " so much.");
  picture(*box, "practice-mail-third-option");

  // A typed-through ghost cycles to whole options.
  type(" ");
  EXPECT_EQ(box->ghost(), "so much.");
  press(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(box->ghost(), " a lot!");

  // Without Alt, or with Alt and Shift, the arrows reach the field.
  struct Pass {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  };
  for (const Pass& k : {Pass{Qt::Key_Down, Qt::NoModifier}, Pass{Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier},
                        Pass{Qt::Key_Up, Qt::ControlModifier}}) {
    QKeyEvent e(QEvent::KeyPress, k.key, k.mods);
    EXPECT_FALSE(box->handleKeyDown(e)) << k.key << " " << k.mods;
  }
  EXPECT_EQ(box->index(), 0);

  press(Qt::Key_Escape);
  EXPECT_EQ(box->ghost(), "");
  EXPECT_TRUE(box->options().isEmpty());
  EXPECT_TRUE(store->accepted().isEmpty());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(box->handleKeyDown(escape));  // with no ghost it passes
  // With one option the keys are swallowed and nothing changes.
  type("!");
  answer({" Talk soon."});
  QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(box->handleKeyDown(altDown));
  EXPECT_EQ(box->ghost(), " Talk soon.");
}

TEST_F(PracticeTest, TabTakesTheGhostRecordsItLightsTheKeyAndAsksAgain) {
  open();
  type("Hi Sam");
  answer({", yes, Friday at 2pm works."});
  EXPECT_FALSE(host.accepted);
  press(Qt::Key_Tab);
  EXPECT_EQ(box->text(), "Hi Sam, yes, Friday at 2pm works.");
  EXPECT_EQ(box->field()->text(), "Hi Sam, yes, Friday at 2pm works.");
  EXPECT_EQ(box->field()->textCursor().position(), box->text().size());
  EXPECT_EQ(box->ghost(), "");
  EXPECT_EQ(store->accepted().value(0), "Hi Sam, yes, Friday at 2pm works.");
  EXPECT_EQ(host.acceptNotes, 1);
  EXPECT_TRUE(host.accepted);
  EXPECT_TRUE(box->tabLit());
  picture(*box, "practice-mail-accepted");
  clock.advance(60ms);  // ends in "." : the short pause
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.call().request.prefix, "Hi Sam, yes, Friday at 2pm works.");
  clock.advance(120ms);
  EXPECT_FALSE(box->tabLit());

  // A plain Tab with no ghost inserts nothing and keeps the focus here.
  engine.answer({});
  ASSERT_EQ(box->ghost(), "");
  press(Qt::Key_Tab);
  EXPECT_EQ(box->text(), "Hi Sam, yes, Friday at 2pm works.");
  EXPECT_EQ(store->accepted().size(), 1);
  // Tab with a modifier passes through; Caps Lock is no modifier.
  for (Qt::KeyboardModifiers mods : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Tab, mods);
    EXPECT_FALSE(box->handleKeyDown(e)) << mods;
  }
  QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_FALSE(box->handleKeyDown(backtab));
  QKeyEvent keypadTab(QEvent::KeyPress, Qt::Key_Tab, Qt::KeypadModifier);
  EXPECT_TRUE(box->handleKeyDown(keypadTab));
}

TEST_F(PracticeTest, WhileAnotherWindowHasTheKeyboardNothingIsIntercepted) {
  open();
  type("Hi Sam");
  answer({", see you then."});
  host.windowKey = false;
  for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Escape}) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    EXPECT_FALSE(box->handleKeyDown(e));
  }
  QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
  EXPECT_FALSE(box->handleKeyDown(altDown));
  EXPECT_EQ(box->ghost(), ", see you then.");
  EXPECT_TRUE(store->accepted().isEmpty());
}

TEST_F(PracticeTest, ResultsForAnOlderTextAreNeverShown) {
  open();
  type("Hi");
  clock.advance(220ms);
  ASSERT_EQ(engine.calls.size(), 1u);
  auto first = engine.calls.back();
  type("m");  // the request is now for an older text
  first->request.onGrow(" there");
  engine.answer({" there"}, {}, 0);
  EXPECT_EQ(box->ghost(), "");
  EXPECT_EQ(host.sawNotes, 0);

  // Streaming grows the ghost, never shrinks it; the final list replaces it.
  clock.advance(220ms);
  ASSERT_EQ(engine.calls.size(), 2u);
  auto second = engine.calls.back();
  second->request.onGrow(" and");
  EXPECT_EQ(box->ghost(), " and");
  EXPECT_EQ(host.sawNotes, 1);
  second->request.onGrow(" an");
  EXPECT_EQ(box->ghost(), " and");
  second->request.onGrow(" and welcome");
  EXPECT_EQ(box->ghost(), " and welcome");
  engine.answer({" all"});
  EXPECT_EQ(box->ghost(), " all");
}

TEST_F(PracticeTest, BlankTextAndPausedSuggestionsShowNothing) {
  open();
  type("   ");
  press(Qt::Key_Return);
  clock.advance(1s);
  EXPECT_TRUE(engine.calls.empty());

  store->setEnabledHere(false);  // "Quenbrook setup" paused
  type("Hello");
  clock.advance(1s);
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_EQ(box->ghost(), "");
  EXPECT_EQ(host.sawNotes, 0);
}

TEST_F(PracticeTest, TheStepWalksTheApplicationsAndLeavesBothWays) {
  step = std::make_unique<TryItStep>(*store, host, PracticeApp::mail, clock);
  step->resize(760, step->sizeHint().height());
  step->show();
  EXPECT_EQ(step->progressText(), "1 of 3");
  EXPECT_EQ(step->forwardText(), "Skip for now");
  // Built like every step: its frame, its title, its main button.
  ASSERT_NE(step->findChild<StepLayout*>(), nullptr);
  EXPECT_EQ(step->heading(), step->findChild<StepTitle*>());
  EXPECT_EQ(step->heading()->titleLabel()->font().weight(), QFont::DemiBold);
  EXPECT_TRUE(step->heading()->titleLabel()->text().contains("1 of 3"));
  EXPECT_EQ(step->heading()->subtitleLabel()->text(), step->subtitleText());
  EXPECT_TRUE(step->forwardButton()->outline());
  EXPECT_FALSE(step->forwardButton()->returnKey());
  EXPECT_EQ(step->backButton(), step->findChild<StepLayout*>()->backButton());
  EXPECT_EQ(step->backButton()->text(), "Back");
  picture(*step, "tryit-mail");

  // Taking a suggestion turns the button into "Continue".
  QTest::keyClicks(step->box()->field(), "Hi");
  clock.advance(220ms);
  engine.answer({" Sam, Friday works."});
  QTest::keyClick(step->box()->field(), Qt::Key_Tab);
  EXPECT_EQ(step->forwardText(), "Continue");
  EXPECT_TRUE(step->forwardButton()->isVisible());
  EXPECT_FALSE(step->forwardButton()->outline());
  picture(*step, "tryit-mail-continue");

  step->goForward();
  EXPECT_EQ(step->app(), PracticeApp::slack);
  EXPECT_EQ(step->progressText(), "2 of 3");
  // The new box fades in over 0.2 s.
  EXPECT_LT(step->boxOpacity(), 0.05);
  clock.advance(100ms);
  EXPECT_NEAR(step->boxOpacity(), 0.5, 0.1);
  clock.advance(120ms);
  EXPECT_EQ(step->boxOpacity(), 1);
  EXPECT_EQ(host.resets, 1);
  EXPECT_EQ(step->forwardText(), "Skip for now");
  EXPECT_EQ(step->box()->text(), "");
  picture(*step, "tryit-slack");

  // Back to Mail: a new, empty box.
  step->goBack();
  EXPECT_EQ(step->app(), PracticeApp::mail);
  EXPECT_EQ(step->box()->text(), "");
  EXPECT_EQ(step->box()->focusTick(), 1);

  // The tabs pick an application; the selected one changes nothing.
  QTest::mouseClick(step->box()->tabs().at(0), Qt::LeftButton);
  EXPECT_EQ(host.resets, 2);
  QTest::mouseClick(step->box()->tabs().at(2), Qt::LeftButton);
  EXPECT_EQ(step->app(), PracticeApp::chat);
  EXPECT_EQ(step->progressText(), "3 of 3");
  picture(*step, "tryit-chat");

  step->goForward();  // past the last application: the next step
  EXPECT_EQ(host.steps, std::vector<int>{5});
  step->setApp(PracticeApp::mail);
  step->goBack();  // before the first: the previous step
  EXPECT_EQ(host.steps, (std::vector<int>{5, 3}));
  host.currentStep = 7;
  step->setApp(PracticeApp::chat);
  step->goForward();  // no step after the last
  EXPECT_EQ(host.steps, (std::vector<int>{5, 3}));
}

}  // namespace
}  // namespace quen
