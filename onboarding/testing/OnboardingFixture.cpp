#include "onboarding/testing/OnboardingFixture.h"

#include <QCoreApplication>

namespace quen::testing {

void OnboardingTest::SetUp() {
  StoreTest::SetUp();
  Motion::setClock(&clock);
  bus.enabled = false;
  permissions = std::make_unique<Permissions>(platform());
}

void OnboardingTest::TearDown() {
  permissions.reset();
  Motion::setClock(nullptr);
  StoreTest::TearDown();
}

Permissions::Platform OnboardingTest::platform() {
  Permissions::Platform p;
  p.accessibilityEnabled = [this] { return bus.isEnabled(); };
  p.enableAccessibility = [this] {
    done << "enable bus";
    bus.enabled = true;
    return true;
  };
  p.calendarStatus = [this] { return calendar; };
  p.switchCalendarOn = [this](std::function<void()> finished) {
    done << "calendar on";
    finished();
  };
  p.openSettings = [this](PermissionKind k) {
    done << "settings " + rawValue(k);
    return true;
  };
  p.showGuide = [this](PermissionKind k) { done << "guide " + rawValue(k); };
  p.startDetached = [this](const QString& program, const QStringList& args, QString*) {
    done << program + " " + args.join(u'|');
    return true;
  };
  p.quit = [this] { done << "quit"; };
  return p;
}

void OnboardingTest::advance(std::chrono::milliseconds by) {
  clock.advance(by);
  Motion::tick();
  QCoreApplication::processEvents();
}

void OnboardingTest::settle() {
  // Longer than any finite animation here (the longest is the 3 s catch-up).
  for (int i = 0; i < 5; ++i) advance(std::chrono::seconds(1));
}

}  // namespace quen::testing
