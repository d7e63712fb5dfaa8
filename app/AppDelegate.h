#pragma once
// Start-up: what runs once the application object exists, in this order:
//  1. with QUENBROOK_ONBOARDING=1, the onboarding starts over;
//  2. the move decision (a copy being moved stops start-up here);
//  3. the fresh-copy and last-run check;
//  4. the shared local model engine, which starts or downloads its model
//     when the onboarding is done;
//  5. the shared controller and store, the controller started with the store;
//  6. the shared updater;
//  7. after the current pass of the event loop: settings windows left open
//     are closed, and the onboarding shows while it is not done (the
//     application then opens the settings window when there is no tray).
// Steps 1 to 6 run at once, on the main thread. Each step is a function so
// the parts that make the shared objects plug in. Main thread only.

#include <QObject>
#include <QString>

#include <functional>

namespace quen {

struct StartupSteps {
  std::function<void()> resetOnboarding;
  std::function<bool()> offerMove;  // true: the copy is being moved and relaunched
  std::function<void()> checkInstalledCopy;
  std::function<void()> createLocalEngine;
  std::function<void()> createControllerAndStore;
  std::function<void()> createUpdater;
  std::function<void()> closeSettingsWindows;
  std::function<void()> showOnboardingIfNeeded;
  std::function<QString(const char* name)> environment = [](const char* name) { return qEnvironmentVariable(name); };
};

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  explicit AppDelegate(StartupSteps steps, QObject* parent = nullptr);

  void applicationDidFinishLaunching();
  // False when the move decision stopped start-up.
  bool started() const { return started_; }

  // The onboarding's keys as a fresh start leaves them, and the shared
  // onboarding back on its first step.
  static void resetOnboardingDefaults();

 signals:
  // Step 7 ran.
  void launchFinished();

 private:
  StartupSteps steps_;
  bool started_ = false;
};

}  // namespace quen
