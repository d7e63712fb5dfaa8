#include "onboarding/DownloadProgress.h"

#include "onboarding/testing/OnboardingFixture.h"
#include "platform/sim/SimMotionPreferences.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

namespace quen {
namespace {

using namespace std::chrono_literals;

class CatchUpTest : public testing::OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    resetCatchUpPlayedForTesting();
  }
  SimMotionPreferences motion;
};

TEST_F(CatchUpTest, TheFirstBarCatchesUpThenTakesUpAStallOrAFinish) {
  struct Case {
    const char* what;
    double later;  // the fraction the download reaches during the catch-up
  };
  // A stalled download stays where it was; a finished one jumps to full.
  for (const Case& c : {Case{"stalled", 0.5}, Case{"finished", 1.0}}) {
    resetCatchUpPlayedForTesting();
    CatchUpProgress bar(0.5, "about 3 min left", &motion);
    bar.resize(340, 30);
    bar.show();
    EXPECT_TRUE(catchUpPlayed());
    EXPECT_FALSE(bar.caughtUp()) << c.what;
    EXPECT_EQ(CatchUpProgress::catchUpSeconds(0.5), 2.15);
    advance(1000ms);
    EXPECT_GT(bar.shown(), 0.2) << c.what;
    EXPECT_LT(bar.shown(), 0.5) << c.what;
    EXPECT_EQ(bar.fill()->timeLeft(), std::nullopt);  // no time left while catching up
    EXPECT_EQ(bar.fill()->line(), percentText(bar.shown()));
    bar.setProgress(c.later, "less than a minute left");  // not followed yet
    EXPECT_LT(bar.shown(), 0.5);
    advance(1150ms);
    EXPECT_TRUE(bar.caughtUp()) << c.what;
    EXPECT_EQ(bar.fill()->timeLeft(), "less than a minute left");
    advance(300ms);
    EXPECT_DOUBLE_EQ(bar.shown(), c.later) << c.what;
    EXPECT_EQ(bar.accessibleName(), "Downloading");
    EXPECT_EQ(bar.accessibleDescription(),
              QString::number(int(c.later * 100)) + " percent, less than a minute left");
  }
}

TEST_F(CatchUpTest, LaterBarsAndReducedMotionShowTheRealProgressAtOnce) {
  {
    CatchUpProgress first(0.4, "x", &motion);
    first.show();
  }
  CatchUpProgress second(0.4, "about 2 min left", &motion);
  second.show();
  EXPECT_TRUE(second.caughtUp());
  EXPECT_DOUBLE_EQ(second.shown(), 0.4);
  EXPECT_EQ(second.fill()->line(), "40% · about 2 min left");
  second.setProgress(0.6, "about a minute left");
  advance(150ms);
  EXPECT_GT(second.shown(), 0.45);
  EXPECT_LT(second.shown(), 0.6);
  advance(200ms);
  EXPECT_DOUBLE_EQ(second.shown(), 0.6);

  resetCatchUpPlayedForTesting();
  motion.setReduceMotion(true);
  CatchUpProgress still(0.3, "about 5 min left", &motion);
  still.show();
  EXPECT_TRUE(still.caughtUp());
  EXPECT_DOUBLE_EQ(still.shown(), 0.3);
  still.setProgress(0.5, "about 4 min left");  // later changes still move
  advance(100ms);
  EXPECT_LT(still.shown(), 0.5);
}

TEST_F(CatchUpTest, TheFillKeepsAStubAndAWidthLimit) {
  ProgressFill fill;
  fill.resize(500, 30);
  struct Case {
    double value, width;
  };
  for (const Case& c : {Case{0, 4}, Case{-1, 4}, Case{0.5, 170}, Case{1.5, 340}}) {
    fill.setValue(c.value);
    EXPECT_DOUBLE_EQ(fill.fillWidth(), c.width) << c.value;
  }
  fill.setValue(0.42);
  fill.setTimeLeft("about 3 min left");
  fill.show();
  EXPECT_EQ(fill.line(), "42% · about 3 min left");
  expectFits(fill, "onboarding-progress");
  EXPECT_FALSE(savePicture(renderOn(fill, Qt::white), "onboarding-progress").isEmpty());
}

}  // namespace
}  // namespace quen
