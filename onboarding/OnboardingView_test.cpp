#include "onboarding/OnboardingView.h"

#include "onboarding/OnboardingControls.h"
#include "onboarding/StepLayout.h"
#include "onboarding/testing/OnboardingFixture.h"
#include "platform/sim/SimMotionPreferences.h"
#include "settings/styles/testing/Pictures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

namespace quen {
namespace {

using namespace std::chrono_literals;
using Step = Onboarding::Step;

class OnboardingViewTest : public testing::OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    makeOnboarding();
  }
  // A controller that reads the stored step now, with the view as its window.
  void makeOnboarding() {
    onboarding = std::make_unique<Onboarding>();
    Onboarding::Services s;
    s.permissions = permissions.get();
    s.makeWindow = [this](Onboarding& o) {
      return new OnboardingView(o, {.permissions = permissions.get(), .motion = &motion});
    };
    onboarding->setServices(s);
  }
  void TearDown() override {
    onboarding.reset();
    OnboardingTest::TearDown();
  }
  OnboardingView& view() {
    if (!onboarding->window()) onboarding->show();
    return *static_cast<OnboardingView*>(onboarding->window());
  }
  // A step view whose title names its step, with the usual buttons.
  static QWidget* namedStep(const StepContext& c, QWidget* parent, Step step) {
    Onboarding& o = c.onboarding;
    auto* next = new NextButton("Continue", {}, [&o] { o.next(); });
    auto* body = new QLabel(QString("step %1").arg(static_cast<int>(step)));
    body->setObjectName("name");
    return new StepLayout(step == Step::welcome ? std::function<void()>() : [&o] { o.back(); }, body, {next}, parent);
  }
  static QString shownName(OnboardingView& v) { return v.stepView()->findChild<QLabel*>("name")->text(); }

  SimMotionPreferences motion;
  std::unique_ptr<Onboarding> onboarding;
};

TEST_F(OnboardingViewTest, StepsSlideInTheirDirectionAndReturnReachesTheStepButton) {
  for (int raw = 0; raw < Onboarding::stepCount; ++raw) {
    const Step step = static_cast<Step>(raw);
    setStepView(step, [step](const StepContext& c, QWidget* p) { return namedStep(c, p, step); });
  }
  setDefault("onboardingStep", 2);
  makeOnboarding();
  OnboardingView& v = view();
  EXPECT_EQ(shownName(v), "step 2");

  // Forward: the new step comes in from the right, fading in.
  QTest::keyClick(&v, Qt::Key_Return);
  EXPECT_EQ(onboarding->step(), Step::privacy);
  ASSERT_TRUE(v.transitioning());
  advance(60ms);
  QWidget* incoming = v.stepView();
  EXPECT_EQ(shownName(v), "step 3");
  EXPECT_GT(incoming->x(), 0);
  EXPECT_FALSE(incoming->isVisible());  // its picture moves in
  settle();
  EXPECT_FALSE(v.transitioning());
  EXPECT_EQ(incoming->x(), 0);
  EXPECT_TRUE(incoming->isVisible());

  // Back: from the left.
  v.stepView()->findChild<QAbstractButton*>("onboarding.back")->click();
  EXPECT_EQ(onboarding->step(), Step::model);
  advance(60ms);
  EXPECT_LT(v.stepView()->x(), 0);
  // A move during a move ends on the newest step cleanly.
  QTest::keyClick(&v, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(&v, Qt::Key_Return, Qt::ControlModifier);
  settle();
  EXPECT_EQ(onboarding->step(), Step::tryIt);
  EXPECT_EQ(shownName(v), "step 4");
  EXPECT_EQ(v.findChildren<StepLayout*>().size(), 1);
  for (int raw = 0; raw < Onboarding::stepCount; ++raw) setStepView(static_cast<Step>(raw), {});
}

TEST_F(OnboardingViewTest, ProgressFillsAnEighthPerStep) {
  OnboardingView& v = view();
  ProgressTrack* track = v.progressTrack();
  EXPECT_EQ(track->width(), 820 - 56);
  EXPECT_EQ(track->y(), 40);
  EXPECT_DOUBLE_EQ(track->fraction(), 0.125);
  EXPECT_EQ(track->accessibleName(), "Step 1 of 8");
  for (int i = 0; i < 7; ++i) onboarding->next();
  settle();
  EXPECT_DOUBLE_EQ(track->fraction(), 1.0);
  EXPECT_DOUBLE_EQ(track->fillWidth(), track->width());
  EXPECT_EQ(track->accessibleName(), "Step 8 of 8");
  ProgressTrack narrow(Step::welcome);
  narrow.resize(20, 5);
  EXPECT_EQ(narrow.fillWidth(), 8);
}

TEST_F(OnboardingViewTest, CloudsDriftOneTileIn160SecondsUnlessMotionIsReduced) {
  OnboardingView& v = view();
  OnboardingSky* sky = v.sky();
  EXPECT_TRUE(sky->drifting());
  EXPECT_DOUBLE_EQ(sky->tileWidth(), 1.6 * 820);
  advance(80s);
  EXPECT_NEAR(sky->cloudOffset(), 0.5 * sky->tileWidth(), 0.01);
  advance(80s);
  EXPECT_NEAR(sky->cloudOffset(), 0, 0.01);  // and again from the start
  advance(40s);
  EXPECT_NEAR(sky->cloudOffset(), 0.25 * sky->tileWidth(), 0.01);
  onboarding->window()->close();
  QCoreApplication::processEvents();

  motion.setReduceMotion(true);
  OnboardingView& still = view();
  advance(100s);
  EXPECT_FALSE(still.sky()->drifting());
  EXPECT_EQ(still.sky()->cloudOffset(), 0);
}

TEST_F(OnboardingViewTest, TheCloseButtonClosesTheWindowAndKeepsTheStep) {
  onboarding->next();
  OnboardingView& v = view();
  EXPECT_EQ(v.closeButton()->accessibleName(), "Close");
  EXPECT_EQ(v.badge()->accessibleName(), "On-device");
  EXPECT_EQ(v.badge()->geometry().right(), 820 - 28 - 1);
  EXPECT_EQ(v.badge()->y(), 55);
  v.closeButton()->click();
  EXPECT_EQ(onboarding->window(), nullptr);
  EXPECT_EQ(permissions->watchers(), 0);
  EXPECT_EQ(onboarding->step(), Step::access);
}

TEST_F(OnboardingViewTest, DrawsLightUnderADarkDesktop) {
  QPalette dark;
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::WindowText, Qt::white);
  const QPalette before = QApplication::palette();
  QApplication::setPalette(dark);
  OnboardingView& v = view();
  const QImage picture = renderWidget(v);
  QApplication::setPalette(before);
  // The sky beside the title is pale.
  EXPECT_GT(QColor(picture.pixel(picture.width() / 10, picture.height() / 3)).lightness(), 180);
  EXPECT_EQ(v.palette().color(QPalette::WindowText), QColor(10, 10, 10));
}

}  // namespace
}  // namespace quen
