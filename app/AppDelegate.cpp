#include "app/AppDelegate.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "onboarding/LaunchChecks.h"

#include <QTimer>

namespace quen {
namespace {

void run(const std::function<void()>& step) {
  if (step) step();
}

}  // namespace

AppDelegate::AppDelegate(StartupSteps steps, QObject* parent) : QObject(parent), steps_(std::move(steps)) {}

void AppDelegate::resetOnboardingDefaults() { resetOnboarding(); }

void AppDelegate::applicationDidFinishLaunching() {
  QUEN_ASSERT_MAIN_THREAD();
  if (steps_.environment && steps_.environment("QUENBROOK_ONBOARDING") == u"1") {
    qCInfo(logCategory("app")) << "QUENBROOK_ONBOARDING=1: the onboarding starts over";
    run(steps_.resetOnboarding);
  }
  if (steps_.offerMove && steps_.offerMove()) {
    qCInfo(logCategory("app")) << "moving this copy; start-up stops here";
    return;
  }
  run(steps_.checkInstalledCopy);
  run(steps_.createLocalEngine);
  run(steps_.createControllerAndStore);
  run(steps_.createUpdater);
  started_ = true;
  QTimer::singleShot(0, this, [this] {
    run(steps_.closeSettingsWindows);
    run(steps_.showOnboardingIfNeeded);
    emit launchFinished();
  });
}

}  // namespace quen
