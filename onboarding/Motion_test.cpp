#include "onboarding/Motion.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

TEST(Curve, RunsFromStartToEnd) {
  struct Case {
    const char* what;
    Curve curve;
    double length;
  };
  const Case cases[] = {
      {"linear", Curve::linear(0.3), 0.3},
      {"ease-out", Curve::easeOut(0.1), 0.1},
      {"step spring", Curve::spring(0.45, 0.88), 0},
      {"bouncy spring", Curve::spring(0.35, 0.6), 0},
      {"critical spring", Curve::spring(0.5, 1), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.curve.at(0), 0) << c.what;
    if (c.length > 0) {
      EXPECT_DOUBLE_EQ(c.curve.duration(), c.length) << c.what;
    }
    EXPECT_NEAR(c.curve.at(c.curve.duration()), 1, 0.002) << c.what;
    EXPECT_GT(c.curve.at(c.curve.duration() / 4), 0.1) << c.what;
  }
}

TEST(Curve, EaseOutIsAheadOfLinearAndSpringsOvershootByTheirDamping) {
  EXPECT_GT(Curve::easeOut(1).at(0.5), Curve::linear(1).at(0.5));
  double peak = 0;
  for (double t = 0; t < 1; t += 0.005) peak = std::max(peak, Curve::spring(0.35, 0.6).at(t));
  EXPECT_GT(peak, 1.05);  // the check mark pops
  peak = 0;
  for (double t = 0; t < 2; t += 0.005) peak = std::max(peak, Curve::spring(0.5, 1).at(t));
  EXPECT_LE(peak, 1.0);
}

TEST(Curve, ARepeatingLinearStartsOver) {
  const Curve drift = Curve::linear(160, true);
  EXPECT_DOUBLE_EQ(drift.at(80), 0.5);
  EXPECT_NEAR(drift.at(159.999), 1, 1e-4);
  EXPECT_DOUBLE_EQ(drift.at(160), 0);
  EXPECT_DOUBLE_EQ(drift.at(200), 0.25);
}

class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override { Motion::setClock(&clock); }
  void TearDown() override { Motion::setClock(nullptr); }
  ManualClock clock;
};

TEST_F(TweenTest, FollowsTheDrivenClockAndTellsWhenDone) {
  Tween t(0);
  int done = 0;
  t.animateTo(1, Curve::linear(1), [&] { ++done; });
  EXPECT_TRUE(t.running());
  clock.advance(250ms);
  Motion::tick();
  EXPECT_DOUBLE_EQ(t.value(), 0.25);
  clock.advance(750ms);
  Motion::tick();
  EXPECT_FALSE(t.running());
  EXPECT_EQ(t.value(), 1);
  EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, ARetargetStartsFromWhereItIsAndDropsTheOldCompletion) {
  Tween t(0);
  int firstDone = 0;
  t.animateTo(1, Curve::linear(1), [&] { ++firstDone; });
  clock.advance(500ms);
  t.animateTo(0, Curve::linear(1));
  EXPECT_DOUBLE_EQ(t.value(), 0.5);
  clock.advance(500ms);
  EXPECT_DOUBLE_EQ(t.value(), 0.25);
  clock.advance(1s);
  Motion::tick();
  EXPECT_EQ(firstDone, 0);
  EXPECT_EQ(t.value(), 0);
}

TEST_F(TweenTest, AJumpOrAZeroLengthMoveLandsAtOnce) {
  Tween t(0);
  int done = 0;
  t.animateTo(3, Curve::easeOut(0), [&] { ++done; });
  EXPECT_EQ(t.value(), 3);
  EXPECT_EQ(done, 1);
  t.animateTo(5, Curve::linear(1), [&] { ++done; });
  t.jumpTo(7);
  EXPECT_FALSE(t.running());
  clock.advance(2s);
  Motion::tick();
  EXPECT_EQ(t.value(), 7);
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace quen
