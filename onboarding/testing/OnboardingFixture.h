#pragma once
// Private user defaults and app folder, a store on its own records file,
// permission state over a simulated accessibility bus (off at start), and
// motion on the driven clock. Main thread.

#include "core/Clock.h"
#include "onboarding/Motion.h"
#include "onboarding/Permissions.h"
#include "platform/sim/SimAccessibility.h"
#include "suggest/testing/StoreFixture.h"

#include <QStringList>

#include <chrono>
#include <memory>

class QWidget;

namespace quen::testing {

class OnboardingTest : public StoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  Permissions::Platform platform();
  // Runs the motion clock on by `by` and steps every animation.
  void advance(std::chrono::milliseconds by);
  // Lets every running animation end.
  void settle();

  SimAccessibility bus;
  Permissions::CalendarStatus calendar = Permissions::CalendarStatus::notDetermined;
  QStringList done;  // what was asked of the desktop
  std::unique_ptr<Permissions> permissions;
};

}  // namespace quen::testing
