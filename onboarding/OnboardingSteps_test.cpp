// A new user walks through every step of the onboarding window: the real
// store, the permission state on a simulated accessibility bus, and the
// local engine downloading from the tests' loopback hub.
#include "engine/download/HubClient.h"
#include "engine/download/testing/FakeHub.h"
#include "engines/LocalModelEngine.h"
#include "engines/testing/ScriptedServer.h"
#include "onboarding/DownloadProgress.h"
#include "onboarding/InfoSteps.h"
#include "onboarding/ModelChoice.h"
#include "onboarding/ModelStep.h"
#include "onboarding/OnboardingControls.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/PermissionGuide.h"
#include "onboarding/PermissionSteps.h"
#include "onboarding/StepActions.h"
#include "onboarding/StepLayout.h"
#include "onboarding/testing/OnboardingFixture.h"
#include "platform/sim/SimMotionPreferences.h"
#include "records/UserDefaults.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace quen {
namespace {

using namespace std::chrono_literals;
using Step = Onboarding::Step;
namespace hub = engine::hub;

class WalkThroughTest : public testing::OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    resetCatchUpPlayedForTesting();
    savedHub_ = hub::settings();
    hub::setSettings({fakeHub.base(), std::chrono::milliseconds(1), std::chrono::seconds(5)});
    const LocalModel& m = defaultModel();
    fakeHub.addFile(m.repo.toStdString(), "config.json", R"({"model_type":"llama"})");
    std::vector<engine::testing::FakeTensor> tensors;
    for (int i = 0; i < 30; ++i) {
      tensors.push_back({"model.w" + std::to_string(i), std::string(64, 'w')});
      tensors.push_back({"mtp.w" + std::to_string(i), std::string(8, 'x')});
    }
    fakeHub.addFile(m.weights.toStdString(), "config.json", R"({"model_type":"llama"})");
    fakeHub.addFile(m.weights.toStdString(), "model.safetensors", engine::testing::makeSafetensors(tensors));

    store = makeStore();
    ModelInstalls::Dependencies deps;
    deps.appFolder = std::filesystem::path(home().toStdString());
    for (const LocalModel& model : catalog())
      deps.catalog.push_back({model.id,
                              {model.repo.toStdString(), model.revision.toStdString(), model.weights.toStdString(),
                               model.weightsRevision.toStdString()},
                              model.downloadGB});
    deps.defaultID = defaultModel().id;
    deps.freeSpace = [] { return std::nullopt; };
    deps.prefetchDeclined = [] { return false; };
    engine = std::make_unique<LocalModelEngine>(opener.opener(), *requestLog, deps);
    guide = std::make_unique<PermissionGuide>(PermissionGuide::Services{.permissions = permissions.get(), .makePanel = false});
    onboarding = std::make_unique<Onboarding>();
    onboarding->setServices({.makeWindow = [this](Onboarding& o) -> QWidget* {
                               return new OnboardingView(o, {.store = store.get(),
                                                             .engine = engine.get(),
                                                             .permissions = permissions.get(),
                                                             .motion = &motion});
                             },
                             .permissions = permissions.get()});
  }
  void TearDown() override {
    fakeHub.release();
    onboarding.reset();
    guide.reset();
    engine.reset();
    opener.releaseAll();
    hub::setSettings(savedHub_);
    OnboardingTest::TearDown();
  }

  OnboardingView& view() { return *static_cast<OnboardingView*>(onboarding->window()); }
  QWidget& step() { return *view().stepView(); }
  template <class T = QAbstractButton>
  T* find(const char* name) {
    return step().findChild<T*>(QString::fromLatin1(name));
  }
  // The window's picture in <build>/pictures.
  void picture(const QString& name, bool settleFirst = true) {
    if (settleFirst) settle();
    expectFits(view(), name);
    EXPECT_FALSE(savePicture(renderWidget(view()), "onboarding-" + name).isEmpty());
  }
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&view(), static_cast<Qt::Key>(key), mods);
    settle();
  }
  // Lets the permission poll run once, as half a second would.
  void poll() { permissions->refresh(); }
  bool waitFor(std::function<bool()> done) { return QTest::qWaitFor(done, 20000); }

  engine::testing::FakeHub fakeHub;
  SimMotionPreferences motion;
  testing::ScriptedOpener opener;
  std::unique_ptr<AppStore> store;
  std::unique_ptr<LocalModelEngine> engine;
  std::unique_ptr<PermissionGuide> guide;
  std::unique_ptr<Onboarding> onboarding;

 private:
  hub::Settings savedHub_;
};

TEST_F(WalkThroughTest, ANewUserGoesThroughEveryStepAndEndsWithAModel) {
  onboarding->show();
  picture("1-welcome");
  EXPECT_EQ(step().findChild<QAbstractButton*>("onboarding.back"), nullptr);
  press(Qt::Key_Return);
  ASSERT_EQ(onboarding->step(), Step::access);

  // Access: Continue waits for the accessibility bus.
  picture("2-access");
  auto* next = find<NextButton>("onboarding.next");
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->isEnabled());
  press(Qt::Key_Return);
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(onboarding->step(), Step::access);
  auto* card = find<PermissionCard>("permission.accessibility");
  EXPECT_EQ(card->actions(), QStringList{"Enable"});
  EXPECT_EQ(card->title(), "Accessibility");
  auto* screenCard = find<PermissionCard>("permission.screen");
  find("permission.screen.Enable")->click();  // consent: granted at once
  EXPECT_TRUE(screenCard->showsDone());
  EXPECT_EQ(screenCard->title(), "Screen reading is on.");
  bus.enabled = true;  // switched on elsewhere: the poll sees it
  poll();
  EXPECT_TRUE(next->isEnabled());
  EXPECT_TRUE(card->showsDone());
  EXPECT_EQ(card->detail(), "Quenbrook can suggest in every app.");
  picture("2-access-granted");
  press(Qt::Key_Return);
  ASSERT_EQ(onboarding->step(), Step::model);

  // Model: the first showing picks the default with the local engine.
  EXPECT_TRUE(readBoolDefault("onboardingPickedModel"));
  EXPECT_EQ(store->typingEngine(), TypingEngine::local);
  picture("3-model");
  auto* model = step().findChild<ModelStep*>();
  ASSERT_TRUE(model);
  // No system model here: the second row goes on with the built-in phrases.
  EXPECT_EQ(model->systemRow()->detailLabel()->text(),
            "This computer has no built-in language model. Built-in phrases fill in until a model is installed.");
  fakeHub.holdRangesAfter(5);
  QTest::mouseClick(model->openRow()->button(), Qt::LeftButton);
  QTest::mouseClick(model->openRow()->button(), Qt::LeftButton);  // a second click changes nothing
  ASSERT_TRUE(waitFor([&] { return engine->downloads().installs().count(defaultModel().id) > 0; }));
  EXPECT_TRUE(model->openRow()->progress());
  ASSERT_TRUE(waitFor([&] {
    const auto& all = engine->downloads().installs();
    const auto it = all.find(defaultModel().id);
    return it != all.end() && it->second.fraction.has_value();
  }));
  auto* progress = qobject_cast<DownloadProgress*>(model->openRow()->progress());
  ASSERT_TRUE(progress);
  ASSERT_TRUE(progress->bar());
  picture("3-model-downloading", false);  // the clock stays: the step would move on
  // Cancel: the download stops and the launch-time fetch is declined.
  auto* cancel = step().findChild<QAbstractButton*>("onboarding.model.cancel");
  ASSERT_TRUE(cancel && cancel->isVisible());
  onboarding->back();  // leaving within the delay: no jump forward later
  settle();
  ASSERT_EQ(onboarding->step(), Step::access);
  onboarding->next();
  settle();
  model = step().findChild<ModelStep*>();
  EXPECT_FALSE(model->openRow()->progress());  // a running download shows only after a choice
  QTest::mouseClick(model->openRow()->button(), Qt::LeftButton);
  step().findChild<QAbstractButton*>("onboarding.model.cancel")->click();
  EXPECT_TRUE(readBoolDefault("modelPrefetchDeclined"));
  ASSERT_TRUE(waitFor([&] { return !engine->downloads().isInstalling(defaultModel().id); }));
  EXPECT_EQ(engine->downloads().installs().count(defaultModel().id), 0u);
  EXPECT_FALSE(isInstalled(defaultModel()));
  EXPECT_EQ(onboarding->step(), Step::model);  // the delayed move waits on the clock

  // Choose again, this time to the end.
  onboarding->back();
  settle();
  onboarding->next();
  settle();
  fakeHub.release();
  fakeHub.holdRangesAfter(-1);
  model = step().findChild<ModelStep*>();
  QTest::mouseClick(model->openRow()->button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return isInstalled(defaultModel()) && !engine->downloads().isInstalling(defaultModel().id); }));
  advance(1000ms);
  settle();
  ASSERT_EQ(onboarding->step(), Step::privacy);
  EXPECT_EQ(store->localModelID(), defaultModel().id);

  // Privacy, try-it, context.
  picture("4-privacy");
  press(Qt::Key_Return);
  ASSERT_EQ(onboarding->step(), Step::tryIt);
  picture("5-try-it");
  press(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(onboarding->step(), Step::context);
  auto* name = find<QLineEdit>("onboarding.name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text(), fullUserName());
  name->setText("  Ann ");
  QTest::keyClick(name, Qt::Key_Return);  // saves and stays
  EXPECT_EQ(onboarding->step(), Step::context);
  EXPECT_EQ(store->aboutMe(), "My name is Ann.");
  name->clear();
  EXPECT_FALSE(find<NextButton>("onboarding.next")->isEnabled());
  press(Qt::Key_Return);
  EXPECT_EQ(onboarding->step(), Step::context);
  name->setText("Ann");
  picture("6-context");
  name->setText("Maximiliana Alexandra Featherstonehaugh-Wolfeschlegelsteinhausen");
  picture("6-context-long-name");
  name->setText("Ann");
  QTest::keyClick(name, Qt::Key_Return, Qt::ControlModifier);
  settle();
  ASSERT_EQ(onboarding->step(), Step::done);

  // Done, promise, finish.
  picture("7-done");
  EXPECT_TRUE(view().stripShown());
  press(Qt::Key_Return);
  ASSERT_EQ(onboarding->step(), Step::promise);
  EXPECT_FALSE(readBoolDefault("onboardingDone"));
  picture("8-promise");
  press(Qt::Key_Return);
  EXPECT_TRUE(readBoolDefault("onboardingDone"));
  EXPECT_EQ(onboarding->window(), nullptr);
  EXPECT_EQ(permissions->watchers(), 0);
  EXPECT_EQ(store->typingEngine(), TypingEngine::local);
}

TEST_F(WalkThroughTest, TheContextStepNeverRewritesTheUsersOwnWordsAndCalendarLetsItOn) {
  setDefault("onboardingStep", 5);
  store->setAboutMe("I teach maths.");
  onboarding = std::make_unique<Onboarding>();
  onboarding->setServices({.makeWindow = [this](Onboarding& o) -> QWidget* {
                             return new OnboardingView(o, {.store = store.get(), .engine = engine.get(),
                                                           .permissions = permissions.get(), .motion = &motion});
                           },
                           .permissions = permissions.get()});
  onboarding->show();
  auto* name = find<QLineEdit>("onboarding.name");
  EXPECT_EQ(name->text(), "");
  EXPECT_FALSE(find<NextButton>("onboarding.next")->isEnabled());
  calendar = Permissions::CalendarStatus::fullAccess;
  poll();
  EXPECT_TRUE(find<NextButton>("onboarding.next")->isEnabled());
  name->setText("Maya");
  find("onboarding.skip")->click();
  settle();
  EXPECT_EQ(onboarding->step(), Step::done);
  EXPECT_EQ(store->aboutMe(), "I teach maths.");
}

TEST_F(WalkThroughTest, ThePermissionCardsFollowTheStateAndTheGuide) {
  setDefault("onboardingStep", 1);
  onboarding = std::make_unique<Onboarding>();
  onboarding->setServices({.makeWindow = [this](Onboarding& o) -> QWidget* {
                             return new OnboardingView(o, {.permissions = permissions.get(), .motion = &motion});
                           },
                           .permissions = permissions.get()});
  onboarding->show();
  auto* pane = find<QWidget>("onboarding.pane");
  EXPECT_EQ(pane->property("paneName").toString(), "Accessibility");
  auto* screen = find<PermissionCard>("permission.screen");
  EXPECT_EQ(screen->actions(), QStringList{"Enable"});
  EXPECT_EQ(screen->detail(), "Reads the window when an app shares too little text, so replies fit the conversation.");

  // The shared guide's kind decides "Try Again" (the shared guide, as the step reads it).
  PermissionGuide::shared().show(PermissionKind::screen);
  EXPECT_EQ(screen->actions(), QStringList{"Try Again"});
  EXPECT_EQ(pane->property("paneName").toString(), "Screen reading");
  PermissionGuide::shared().dismiss(false, false);
  EXPECT_EQ(screen->actions(), QStringList{"Enable"});

  bus.enabled = true;
  find("permission.accessibility.Enable")->click();
  EXPECT_TRUE(find<PermissionCard>("permission.accessibility")->showsDone());
  EXPECT_EQ(pane->property("paneName").toString(), "Screen reading");
  EXPECT_EQ(pane->property("granted").toBool(), false);
  picture("access-cards");
}

TEST_F(WalkThroughTest, ARefusedDownloadSaysWhyOnTheModelStepAndHandsTheChoiceBack) {
  bus.enabled = true;
  setDefault("onboardingStep", static_cast<int>(Step::model));
  onboarding = std::make_unique<Onboarding>();
  onboarding->setServices({.makeWindow = [this](Onboarding& o) -> QWidget* {
                             return new OnboardingView(o, {.store = store.get(), .engine = engine.get(),
                                                           .permissions = permissions.get(), .motion = &motion});
                           },
                           .permissions = permissions.get()});
  fakeHub.setFault([](const engine::testing::FakeRequest&) {
    engine::testing::Fault refused{engine::testing::Fault::status, 403};
    refused.body = R"({"error":"Access to model is restricted. You must have access to it."})";
    return std::optional<engine::testing::Fault>(refused);
  });
  onboarding->show();
  settle();
  auto* model = step().findChild<ModelStep*>();
  ASSERT_TRUE(model);
  QTest::mouseClick(model->openRow()->button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !engine->downloads().isInstalling(defaultModel().id); }));
  QCoreApplication::processEvents();
  settle();
  EXPECT_EQ(onboarding->step(), Step::model) << "the step waits on the download it started";
  QLabel* error = model->openRow()->errorLabel();
  ASSERT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(),
            QString::fromUtf8("The Hugging Face hub refused to send ") + defaultModel().repo +
                QString::fromUtf8(" (HTTP 403 Forbidden: \u201CAccess to model is restricted. You must have access to "
                                  "it.\u201D). The model may be gated or private, or this network may block the hub. "
                                  "Choose another model, or try again later."));
  EXPECT_FALSE(model->chosen()) << "the choice is the user's again";
  EXPECT_FALSE(model->openRow()->selected());
  picture("3-model-download-refused");

  // Going on without a model.
  QTest::mouseClick(model->systemRow()->button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(onboarding->step(), Step::privacy);
  EXPECT_EQ(store->typingEngine(), TypingEngine::apple);
}

TEST_F(WalkThroughTest, AccessibilitySwitchedOnSaysToRestartTheAppsThatWereOpen) {
  setDefault("onboardingStep", static_cast<int>(Step::access));
  onboarding = std::make_unique<Onboarding>();
  onboarding->setServices({.makeWindow = [this](Onboarding& o) -> QWidget* {
                             return new OnboardingView(o, {.store = store.get(), .engine = engine.get(),
                                                           .permissions = permissions.get(), .motion = &motion});
                           },
                           .permissions = permissions.get()});
  onboarding->show();
  settle();
  find("permission.accessibility.Enable")->click();
  settle();
  auto* card = find<PermissionCard>("permission.accessibility");
  ASSERT_TRUE(card->showsDone());
  EXPECT_EQ(card->title(), "Accessibility is on.");
  EXPECT_EQ(card->detail(),
            "Restart apps that were already open (Qt, Chromium and Electron apps) so Quenbrook can read them.");
  picture("2-access-restart-note");
}

TEST_F(WalkThroughTest, AContextCalendarThatIsNotFoundSaysSo) {
  bus.enabled = true;
  setDefault("onboardingStep", static_cast<int>(Step::context));
  onboarding = std::make_unique<Onboarding>();
  onboarding->setServices({.makeWindow = [this](Onboarding& o) -> QWidget* {
                             return new OnboardingView(o, {.store = store.get(), .engine = engine.get(),
                                                           .permissions = permissions.get(), .motion = &motion});
                           },
                           .permissions = permissions.get()});
  onboarding->show();
  settle();
  auto* row = find<PermissionCard>("permission.calendar");
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->detail().startsWith("The .ics calendars on this computer"));
  find("permission.calendar.Enable")->click();  // the fixture's desktop has no calendar
  settle();
  EXPECT_FALSE(row->showsDone());
  EXPECT_EQ(row->detail(), "No readable .ics calendar was found. Add the folder that holds yours later in Settings, "
                           "Memory, Connectors.");
  picture("6-context-calendar-not-found");
}

TEST(DoneStep, SaysWhereQuenbrookIsWithOrWithoutATray) {
  EXPECT_EQ(doneStepSubtitle(true),
            "Quenbrook is on in every app. Its icon is in the tray, and starting Quenbrook again opens its Settings.");
  EXPECT_EQ(doneStepSubtitle(false),
            "Quenbrook is on in every app. This desktop shows no tray, so Quenbrook runs out of sight: start it again "
            "to open its Settings.");
}

}  // namespace
}  // namespace quen
