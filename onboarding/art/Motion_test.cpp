#include "onboarding/art/Motion.h"

#include <QObject>

#include <gtest/gtest.h>

#include <vector>

namespace quen {
namespace {

using namespace std::chrono_literals;

TEST(MotionTest, CurvesStartAtZeroEndAtOneAndNeverRunBackwards) {
  const std::vector<std::pair<const char*, Animation>> cases{
      {"linear", Animation::linear(200ms)},       {"ease in", Animation::easeIn(200ms)},
      {"ease out", Animation::easeOut(200ms)},    {"ease in-out", Animation::easeInOut(1000ms)},
      {"critical spring", Animation::spring(0.35)},
  };
  for (const auto& [name, a] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(a.progress(0ms), 0);
    EXPECT_EQ(a.progress(a.length()), 1);
    qreal last = 0;
    for (Millis t = 0ms; t <= a.length(); t += 5ms) {
      const qreal p = a.progress(t);
      EXPECT_GE(p, last - 1e-9) << t.count();
      EXPECT_LE(p, 1.0) << "overshoot at " << t.count();
      last = p;
    }
  }
  // Ease-out runs ahead of ease-in at the middle; ease-in-out is symmetric.
  EXPECT_GT(Animation::easeOut(100ms).progress(50ms), 0.5);
  EXPECT_LT(Animation::easeIn(100ms).progress(50ms), 0.5);
  EXPECT_NEAR(Animation::easeInOut(100ms).progress(50ms), 0.5, 1e-3);
  EXPECT_EQ(Animation::none().progress(0ms), 1);
}

TEST(MotionTest, AnUnderdampedSpringOvershootsAndSettles) {
  const Animation a = Animation::spring(0.45, 0.5);
  qreal peak = 0;
  for (Millis t = 0ms; t <= a.length(); t += 5ms) peak = std::max(peak, a.progress(t));
  EXPECT_GT(peak, 1.01);
  EXPECT_NEAR(a.progress(a.length() - 1ms), 1, 0.01);
}

TEST(MotionTest, AGlideRetargetsFromWhereItIs) {
  Glide t(0);
  t.set(1, Animation::linear(100ms), 0ms);
  EXPECT_DOUBLE_EQ(t.value(50ms), 0.5);
  t.set(0, Animation::linear(100ms), 50ms);  // turns back half way
  EXPECT_DOUBLE_EQ(t.value(50ms), 0.5);
  EXPECT_DOUBLE_EQ(t.value(100ms), 0.25);
  EXPECT_TRUE(t.moving(100ms));
  EXPECT_DOUBLE_EQ(t.value(150ms), 0);
  EXPECT_FALSE(t.moving(150ms));
  t.set(3, Animation::none(), 150ms);
  EXPECT_DOUBLE_EQ(t.value(150ms), 3);
}

TEST(MotionTest, ASwingRestsLowUntilStartedThenGoesUpAndBack) {
  Swing s(0.15, 0.7, 1000ms);
  EXPECT_DOUBLE_EQ(s.value(5000ms), 0.15);
  s.start(1000ms);
  s.start(1500ms);  // a second start does not restart it
  const std::vector<std::pair<Millis, qreal>> at{{1000ms, 0.15}, {2000ms, 0.7}, {3000ms, 0.15}, {4000ms, 0.7}};
  for (const auto& [t, v] : at) EXPECT_NEAR(s.value(t), v, 1e-6) << t.count();
  EXPECT_NEAR(s.value(1500ms), (0.15 + 0.7) / 2, 1e-3);
}

Script steps(ScriptRunner& r, std::vector<int>& log) {
  log.push_back(1);
  co_await r.wait(100ms);
  log.push_back(2);
  co_await r.wait(100ms);
  if (r.cancelled()) co_return;
  log.push_back(3);
}

TEST(MotionTest, AScriptWaitsOnTheClockAndACancelEndsItsWaitsAtOnce) {
  ManualClock clock;
  QObject context;
  std::vector<int> log;
  {
    ScriptRunner r(clock, &context);
    r.start(steps(r, log));
    EXPECT_EQ(log, (std::vector<int>{1}));
    clock.advance(99ms);
    EXPECT_EQ(log, (std::vector<int>{1}));
    clock.advance(1ms);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    clock.advance(100ms);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(r.running());
  }
  log.clear();
  ScriptRunner r(clock, &context);
  r.start(steps(r, log));
  r.cancel();  // the first wait ends, the second is not waited, the check ends it
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  EXPECT_FALSE(r.running());
  clock.advance(1000ms);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));

  // A restart drops the old script's pending wait.
  log.clear();
  r.start(steps(r, log));
  clock.advance(50ms);
  r.start(steps(r, log));
  EXPECT_EQ(log, (std::vector<int>{1, 2, 1}));
  clock.advance(50ms);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 1}));
  clock.advance(50ms);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 1, 2}));
}

}  // namespace
}  // namespace quen
