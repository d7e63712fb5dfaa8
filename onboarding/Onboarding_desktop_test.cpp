// The whole onboarding once in a private desktop session, with the real
// accessibility bus: off at the start, switched on by the access step.
#include "onboarding/ModelStep.h"
#include "onboarding/OnboardingControls.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/PermissionSteps.h"
#include "onboarding/Permissions.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/testing/DesktopSession.h"
#include "records/UserDefaults.h"
#include "suggest/testing/StoreFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <cstring>

namespace quen {
namespace {

using Step = Onboarding::Step;

DesktopSession* session = nullptr;
QString startError;

class OnboardingDesktopTest : public testing::StoreTest {};

TEST_F(OnboardingDesktopTest, ANewUserSwitchesAccessibilityOnAndFinishes) {
  ASSERT_TRUE(session) << "the desktop session did not start: " << startError.toStdString();
  AtspiAccessibility ax;
  ASSERT_TRUE(setAccessibilityEnabled(false));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return !ax.isEnabled(); }));

  auto store = makeStore();
  Permissions permissions(Permissions::desktopPlatform(ax));
  Onboarding onboarding;
  onboarding.setServices({.makeWindow = [&](Onboarding& o) -> QWidget* {
                            return new OnboardingView(o, {.store = store.get(), .permissions = &permissions});
                          },
                          .permissions = &permissions});
  onboarding.show();
  QWidget* window = onboarding.window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto& view = *static_cast<OnboardingView*>(window);
  auto current = [&] { return view.stepView(); };
  auto waitStep = [&](Step s) { return DesktopSession::waitFor([&] { return onboarding.step() == s; }); };

  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(waitStep(Step::access));
  auto* next = current()->findChild<NextButton*>("onboarding.next");
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->isEnabled());
  current()->findChild<QAbstractButton*>("permission.accessibility.Enable")->click();
  ASSERT_TRUE(DesktopSession::waitFor([&] { return ax.isEnabled(); }));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return next->isEnabled(); }));
  EXPECT_TRUE(current()->findChild<PermissionCard*>("permission.accessibility")->showsDone());
  next->click();
  ASSERT_TRUE(waitStep(Step::model));

  auto* model = current()->findChild<ModelStep*>();
  ASSERT_TRUE(model);
  // The model is already here: no download, and the step moves on by itself.
  const LocalModel& chosen = model->rowModel();
  ASSERT_TRUE(QDir().mkpath(modelFolder(chosen)));
  QFile config(modelFolder(chosen) + "/config.json");
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.close();
  QTest::mouseClick(model->openRow()->button(), Qt::LeftButton);
  ASSERT_TRUE(waitStep(Step::privacy));
  EXPECT_EQ(store->typingEngine(), TypingEngine::local);

  for (Step s : {Step::tryIt, Step::context}) {
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitStep(s));
  }
  auto* name = current()->findChild<QLineEdit*>("onboarding.name");
  ASSERT_TRUE(name);
  name->setText("Ann");
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitStep(Step::done));
  EXPECT_EQ(store->aboutMe(), "My name is Ann.");
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(waitStep(Step::promise));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(DesktopSession::waitFor([&] { return onboarding.window() == nullptr; }));
  EXPECT_TRUE(readBoolDefault("onboardingDone"));
  EXPECT_EQ(onboarding.step(), Step::welcome);
  EXPECT_EQ(permissions.watchers(), 0);
}

}  // namespace
}  // namespace quen

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  // The session first: the application connects to its display and bus.
  if (!listing) {
    quen::session = new quen::DesktopSession;
    if (!quen::session->start(&quen::startError)) {
      delete quen::session;
      quen::session = nullptr;
    }
  }
  // Listing the tests needs no display.
  qputenv("QT_QPA_PLATFORM", quen::session ? "xcb" : "offscreen");
  int code = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    code = RUN_ALL_TESTS();
  }
  delete quen::session;
  return code;
}
