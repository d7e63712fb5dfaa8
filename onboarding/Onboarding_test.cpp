#include "onboarding/Onboarding.h"

#include "onboarding/testing/OnboardingFixture.h"
#include "records/UserDefaults.h"
#include "suggest/SystemAutocomplete.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QWidget>

namespace quen {
namespace {

using Step = Onboarding::Step;

class OnboardingControllerTest : public testing::OnboardingTest {
 protected:
  static int storedStep() {
    return QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).value("onboardingStep", -99).toInt();
  }
  Onboarding::Services services() {
    Onboarding::Services s;
    s.makeWindow = [this](Onboarding&) {
      ++made;
      return new QWidget;
    };
    s.permissions = permissions.get();
    return s;
  }
  int made = 0;
};

TEST_F(OnboardingControllerTest, StartsAtTheStoredStepOrAtWelcome) {
  struct Case {
    QVariant stored;
    Step expected;
  };
  const Case cases[] = {
      {QVariant(), Step::welcome}, {2, Step::model},       {7, Step::promise},
      {9, Step::welcome},          {-1, Step::welcome},    {QStringLiteral("x"), Step::welcome},
  };
  for (const auto& c : cases) {
    if (c.stored.isValid())
      setDefault("onboardingStep", c.stored);
    else
      removeDefault("onboardingStep");
    Onboarding o;
    EXPECT_EQ(o.step(), c.expected) << c.stored.toString().toStdString();
    EXPECT_TRUE(o.forward());
    EXPECT_FALSE(o.sawSuggestion());
  }
}

TEST_F(OnboardingControllerTest, NextAndBackWalkEveryStepAndStoreIt) {
  Onboarding o;
  for (int raw = 1; raw < Onboarding::stepCount; ++raw) {
    o.next();
    EXPECT_EQ(static_cast<int>(o.step()), raw);
    EXPECT_EQ(storedStep(), raw);
    EXPECT_TRUE(o.forward());
    EXPECT_TRUE(o.stepAnimated());
  }
  o.next();  // on the last step: nothing
  EXPECT_EQ(o.step(), Step::promise);
  for (int raw = Onboarding::stepCount - 2; raw >= 0; --raw) {
    o.back();
    EXPECT_EQ(static_cast<int>(o.step()), raw);
    EXPECT_EQ(storedStep(), raw);
    EXPECT_FALSE(o.forward());
  }
  QSignalSpy changed(&o, &Onboarding::stepChanged);
  o.back();  // on the first step: nothing
  EXPECT_EQ(o.step(), Step::welcome);
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(OnboardingControllerTest, EveryAssignmentIsStoredEvenOfTheSameStep) {
  Onboarding o;
  setDefault("onboardingStep", 5);
  o.setStep(Step::welcome);
  EXPECT_EQ(storedStep(), 0);
}

TEST_F(OnboardingControllerTest, GoingToTheCurrentStepKeepsDirectionAndFlags) {
  setDefault("onboardingStep", 4);
  Onboarding o;
  o.markAccepted();
  o.go(Step::context);
  o.go(Step::tryIt);  // back into try-it: fresh flags, backwards
  EXPECT_FALSE(o.forward());
  EXPECT_FALSE(o.sawSuggestion());
  o.markShown();
  o.go(Step::tryIt);
  EXPECT_FALSE(o.forward());
  EXPECT_TRUE(o.sawSuggestion());
}

TEST_F(OnboardingControllerTest, SuggestionNotificationsCountOnlyOnTryIt) {
  SystemAutocomplete controller({});
  Onboarding o;
  o.setServices(services());
  o.listenTo(controller);
  o.setStep(Step::privacy);
  o.show();
  QWidget* window = o.window();
  ASSERT_TRUE(window);
  emit controller.suggestionShown();
  emit controller.suggestionAccepted("x");
  EXPECT_FALSE(o.sawSuggestion());
  EXPECT_FALSE(o.acceptedSuggestion());

  o.next();  // to try-it
  ASSERT_EQ(o.step(), Step::tryIt);
  QSignalSpy accepted(&o, &Onboarding::acceptedSuggestionChanged);
  emit controller.suggestionShown();
  EXPECT_TRUE(o.sawSuggestion());
  EXPECT_FALSE(o.acceptedSuggestion());
  emit controller.suggestionAccepted("x");
  emit controller.suggestionAccepted("x");
  EXPECT_TRUE(o.acceptedSuggestion());
  EXPECT_EQ(accepted.count(), 1);
  o.resetPractice();
  EXPECT_FALSE(o.sawSuggestion());
  EXPECT_FALSE(o.acceptedSuggestion());
}

TEST_F(OnboardingControllerTest, OneWindowWithOnePermissionWatch) {
  Onboarding o;
  o.setServices(services());
  o.show();
  o.show();
  EXPECT_EQ(made, 1);
  ASSERT_TRUE(o.window());
  EXPECT_EQ(o.window()->windowTitle(), "Welcome to Quenbrook");
  EXPECT_EQ(o.window()->objectName(), "onboarding");
  EXPECT_EQ(o.window()->size(), QSize(820, 600));
  EXPECT_TRUE(o.window()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(permissions->watchers(), 1);
  EXPECT_TRUE(permissions->polling());

  o.window()->close();
  EXPECT_EQ(o.window(), nullptr);
  EXPECT_EQ(permissions->watchers(), 0);
  EXPECT_FALSE(permissions->polling());
  o.show();  // a new window, at the stored step
  EXPECT_EQ(made, 2);
  EXPECT_EQ(permissions->watchers(), 1);
}

TEST_F(OnboardingControllerTest, ClosingKeepsTheStepAndALaterStartResumesThere) {
  {
    Onboarding o;
    o.setServices(services());
    o.show();
    o.next();
    o.next();
    o.window()->close();
  }
  Onboarding relaunched;
  EXPECT_EQ(relaunched.step(), Step::model);
  EXPECT_FALSE(readBoolDefault("onboardingDone"));
}

TEST_F(OnboardingControllerTest, FinishingClosesTheWindowAndStartsOverNextTime) {
  setDefault("onboardingStep", 7);
  Onboarding o;
  o.setServices(services());
  o.show();
  o.finish();
  EXPECT_TRUE(readBoolDefault("onboardingDone"));
  EXPECT_EQ(storedStep(), 0);
  EXPECT_EQ(o.step(), Step::welcome);
  EXPECT_FALSE(o.stepAnimated());
  EXPECT_EQ(o.window(), nullptr);
  EXPECT_EQ(permissions->watchers(), 0);

  Onboarding without;  // with no window it only stores
  without.finish();
  EXPECT_TRUE(readBoolDefault("onboardingDone"));
}

}  // namespace
}  // namespace quen
