#include "app/AppDelegate.h"

#include "app/AppCommands.h"
#include "app/QuenbrookApp.h"
#include "app/Scenes.h"
#include "records/UserDefaults.h"
#include "records/testing/RecordsFixture.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace quen {
namespace {

// Steps that write down when they run.
StartupSteps recording(QStringList& order, std::optional<QString> onboardingVariable, bool moving = false) {
  StartupSteps steps;
  steps.environment = [onboardingVariable](const char*) { return onboardingVariable.value_or(QString()); };
  steps.resetOnboarding = [&order] { order << "reset onboarding"; };
  steps.offerMove = [&order, moving] {
    order << "offer move";
    return moving;
  };
  steps.checkInstalledCopy = [&order] { order << "check copy"; };
  steps.createLocalEngine = [&order] { order << "local engine"; };
  steps.createControllerAndStore = [&order] { order << "controller and store"; };
  steps.createUpdater = [&order] { order << "updater"; };
  steps.closeSettingsWindows = [&order] { order << "close settings"; };
  steps.showOnboardingIfNeeded = [&order] { order << "onboarding"; };
  return steps;
}

TEST(AppDelegate, RunsTheStepsInOrderAndTheLastAfterThisPass) {
  struct Case {
    std::optional<QString> variable;
    bool resets;
  };
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"", false}, Case{std::nullopt, false}, Case{"yes", false}}) {
    SCOPED_TRACE(c.variable.value_or("unset").toStdString());
    QStringList order;
    AppDelegate delegate(recording(order, c.variable));
    QSignalSpy finished(&delegate, &AppDelegate::launchFinished);
    delegate.applicationDidFinishLaunching();
    QStringList now{"offer move", "check copy", "local engine", "controller and store", "updater"};
    if (c.resets) now.prepend("reset onboarding");
    EXPECT_EQ(order, now);
    EXPECT_TRUE(delegate.started());
    ASSERT_TRUE(finished.wait(1000));
    EXPECT_EQ(order, now + QStringList({"close settings", "onboarding"}));
  }
}

TEST(AppDelegate, ACopyBeingMovedStopsAfterTheMoveDecision) {
  QStringList order;
  AppDelegate delegate(recording(order, "1", true));
  delegate.applicationDidFinishLaunching();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (QStringList{"reset onboarding", "offer move"}));
  EXPECT_FALSE(delegate.started());
}

class AppShellTest : public testing::RecordsTest {};

TEST_F(AppShellTest, ResettingTheOnboardingLeavesAFreshStart) {
  setDefault("onboardingDone", true);
  setDefault("onboardingStep", 5);
  setDefault("onboardingPickedModel", true);
  setDefault("onboardingNamePrefilled", true);
  AppDelegate::resetOnboardingDefaults();
  QSettings s("Quenbrook", "Quenbrook");
  EXPECT_FALSE(readBoolDefault("onboardingDone", true));
  EXPECT_EQ(s.value("onboardingStep").toInt(), 0);
  EXPECT_FALSE(s.contains("onboardingPickedModel"));
  EXPECT_FALSE(s.contains("onboardingNamePrefilled"));
}

TEST_F(AppShellTest, StartUpClosesSettingsWindowsAndShowsTheOnboardingUntilDone) {
  for (bool done : {false, true}) {
    SCOPED_TRACE(done);
    setDefault("onboardingDone", done);
    QuenbrookApp app;
    app.setTrayAvailable([] { return true; });
    int onboardingShown = 0;
    app.scenes().add("settings", {"Settings", [] { return new QWidget; }, {920, 760}});
    app.scenes().add("onboarding", {"Onboarding", [&] {
                                      ++onboardingShown;
                                      return new QWidget;
                                    },
                                    {}});
    app.scenes().open("settings");  // as if restored at launch
    ASSERT_TRUE(app.scenes().window("settings")->isVisible());
    StartupSteps steps;
    steps.environment = [](const char*) { return QString(); };
    app.launch(steps);
    QSignalSpy finished(app.delegate(), &AppDelegate::launchFinished);
    ASSERT_TRUE(finished.wait(1000));
    EXPECT_FALSE(app.scenes().window("settings")->isVisible());
    EXPECT_EQ(onboardingShown, done ? 0 : 1);
  }
}

// Without a tray nothing else leads to the app, so the settings window
// opens at start, after the onboarding is done.
TEST_F(AppShellTest, WithoutATrayStartUpEndsOnTheSettingsWindow) {
  struct Case {
    bool tray, done, opens;
  };
  for (const Case& c : {Case{true, true, false}, Case{false, false, false}, Case{false, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "tray " << c.tray << ", onboarding done " << c.done);
    setDefault("onboardingDone", c.done);
    QuenbrookApp app;
    app.setTrayAvailable([&c] { return c.tray; });
    app.scenes().add("settings", {"Settings", [] { return new QWidget; }, {920, 760}});
    app.scenes().add("onboarding", {"Onboarding", [] { return new QWidget; }, {}});
    StartupSteps steps;
    steps.environment = [](const char*) { return QString(); };
    app.launch(steps);
    QSignalSpy finished(app.delegate(), &AppDelegate::launchFinished);
    ASSERT_TRUE(finished.wait(1000));
    QWidget* settings = app.scenes().window("settings");
    EXPECT_EQ(settings != nullptr && settings->isVisible(), c.opens);
  }
  // Opening it again (a second start) brings the same window back.
  QuenbrookApp app;
  EXPECT_FALSE(app.openSettings("test"));  // start-up has not registered it
  app.scenes().add("settings", {"Settings", [] { return new QWidget; }, {920, 760}});
  ASSERT_TRUE(app.openSettings("test"));
  QWidget* window = app.scenes().window("settings");
  window->close();
  ASSERT_TRUE(app.openSettings("test"));
  EXPECT_EQ(app.scenes().window("settings"), window);
  EXPECT_TRUE(window->isVisible());
}

TEST(AppCommands, ShortcutsInLinuxFormAndEnabledByWhatTheyOpen) {
  Scenes scenes;
  int setUps = 0;
  AppCommands commands(scenes, {.checkForUpdates = {}, .canCheckForUpdates = {}, .setUp = [&] { ++setUps; }});
  QStringList shown;
  for (QAction* a : commands.all()) shown << a->text() + " " + a->shortcut().toString();
  EXPECT_EQ(shown, (QStringList{"About Quenbrook ", "Check for Updates… ", "Settings… Ctrl+,", "Popup Ctrl+Shift+P",
                                "Request Log Ctrl+Shift+L", "Set Up Quenbrook… "}));
  // No updater and no windows yet.
  EXPECT_FALSE(commands.checkForUpdates()->isEnabled());
  EXPECT_FALSE(commands.settings()->isEnabled());
  EXPECT_FALSE(commands.popup()->isEnabled());
  EXPECT_TRUE(commands.setUp()->isEnabled());
  commands.setUp()->trigger();
  EXPECT_EQ(setUps, 1);

  int made = 0;
  scenes.add("popup", {"Popup", [&] {
                         ++made;
                         return new QWidget;
                       },
                       {}});
  EXPECT_TRUE(commands.popup()->isEnabled());
  commands.popup()->trigger();
  commands.popup()->trigger();
  EXPECT_EQ(made, 1);  // made once, then brought to the front
  EXPECT_TRUE(scenes.window("popup")->isVisible());
  EXPECT_EQ(scenes.window("popup")->windowTitle(), QStringLiteral("Popup"));
}

}  // namespace
}  // namespace quen
