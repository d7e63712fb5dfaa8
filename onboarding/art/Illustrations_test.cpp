#include "onboarding/art/MenuBarIllustration.h"
#include "onboarding/art/SettingsIllustration.h"

#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

class IllustrationTest : public ::testing::Test {
 protected:
  ArtOptions options(bool reduce = false) {
    ArtOptions o;
    o.clock = &clock;
    o.reduceMotion = [this, reduce] { return reduce || reduceLater; };
    return o;
  }
  static void picture(QWidget& w, const QString& name) {
    expectFits(w, name);
    savePicture(renderOn(w, QColor(246, 247, 249)), name);
  }
  ManualClock clock;
  bool reduceLater = false;
};

TEST_F(IllustrationTest, SettingsRowPulsesUntilGrantedAndTheBannerFollows) {
  SettingsIllustration art("Accessibility", false, options());
  art.resize(SettingsIllustration::frame);
  EXPECT_EQ(art.accessibleName(), "Quenbrook's permissions, Accessibility: press Enable to turn it on.");
  EXPECT_FALSE(art.pulse());
  art.show();
  EXPECT_TRUE(art.pulse());
  EXPECT_NEAR(art.rowHighlight(), 0.15, 1e-6);
  clock.advance(1000ms);
  EXPECT_NEAR(art.rowHighlight(), 0.7, 1e-6);
  picture(art, "settings-illustration-asking");
  clock.advance(1000ms);
  EXPECT_NEAR(art.rowHighlight(), 0.15, 1e-6);

  // Granted: the highlight is gone at once, the switch springs on without
  // passing its end, the banner says so; the pulse runs on underneath.
  art.setGranted(true);
  EXPECT_EQ(art.rowHighlight(), 0);
  EXPECT_EQ(art.bannerText(), "Done. Quenbrook is on.");
  qreal last = art.rowSwitch();
  for (int i = 0; i < 60; ++i) {
    clock.advance(10ms);
    EXPECT_GE(art.rowSwitch(), last);
    EXPECT_LE(art.rowSwitch(), 1.0);
    last = art.rowSwitch();
  }
  EXPECT_NEAR(art.rowSwitch(), 1, 0.01);
  EXPECT_TRUE(art.pulse());
  clock.advance(1000ms);
  picture(art, "settings-illustration-granted");

  art.setGranted(false);
  clock.advance(1000ms);
  EXPECT_GT(art.rowHighlight(), 0.1);
  EXPECT_EQ(art.bannerText(), "Press Enable and Quenbrook turns its switch on.");

  art.setPaneName("Screen reading");
  EXPECT_EQ(art.accessibleName(), "Quenbrook's permissions, Screen reading: press Enable to turn it on.");
  picture(art, "settings-illustration-screen");
}

TEST_F(IllustrationTest, SettingsGrantedFromTheStartNeverHighlights) {
  SettingsIllustration art("Calendars", true, options());
  art.resize(SettingsIllustration::frame);
  art.show();
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(art.rowHighlight(), 0);
    EXPECT_EQ(art.rowSwitch(), 1);
    clock.advance(70ms);
  }
  EXPECT_TRUE(art.pulse());
}

TEST_F(IllustrationTest, MenuBarRoundFollowsItsScript) {
  MenuBarIllustration art(options());
  art.resize(MenuBarIllustration::frame);
  EXPECT_EQ(art.accessibleName(), "Click the Quenbrook icon in the tray to turn it off for the app you're in.");
  art.show();
  const Millis start = clock.monotonic();
  auto at = [&](Millis t) { clock.advance(t - (clock.monotonic() - start)); };
  struct Moment {
    Millis t;
    QPointF pointer;  // where the script has sent the pointer
    bool iconOn, popupOpen, appOn, pressed;
    const char* picture;
  };
  const std::vector<Moment> moments{
      {0ms, {120, 230}, false, false, true, false, "menubar-0-start"},
      {900ms, {242, 14}, false, false, true, false, nullptr},
      {1400ms, {242, 14}, false, false, true, true, nullptr},
      {1510ms, {242, 14}, true, true, true, false, nullptr},
      {2100ms, {242, 14}, true, true, true, false, "menubar-1-open"},
      {2910ms, {289, 141}, true, true, true, true, nullptr},
      {3020ms, {289, 141}, true, true, false, false, nullptr},
      {3600ms, {289, 141}, true, true, false, false, "menubar-2-paused"},
      {4930ms, {289, 141}, true, true, true, false, nullptr},
      {6830ms, {140, 250}, false, false, true, false, nullptr},
      {6900ms, {140, 250}, false, false, true, false, "menubar-3-closing"},
      {7729ms, {140, 250}, false, false, true, false, nullptr},
      {7730ms, {120, 230}, false, false, true, false, nullptr},  // the next round jumps back
  };
  for (const Moment& m : moments) {
    at(m.t);
    SCOPED_TRACE(m.t.count());
    EXPECT_EQ(art.pointer(), m.pointer);
    EXPECT_EQ(art.iconOn(), m.iconOn);
    EXPECT_EQ(art.popupOpen(), m.popupOpen);
    EXPECT_EQ(art.appOn(), m.appOn);
    EXPECT_EQ(art.pressed(), m.pressed);
    if (m.picture) picture(art, m.picture);
  }
  // Moves are eased, and the jump back is not.
  EXPECT_EQ(art.pointerNow(), QPointF(120, 230));
  at(7730ms + 500ms + 450ms);
  const QPointF mid = art.pointerNow();
  EXPECT_GT(mid.x(), 120);
  EXPECT_LT(mid.x(), 242);

  // Off screen mid-round: the round finishes at once and no new one begins.
  art.hide();
  EXPECT_FALSE(art.playing());
  const QPointF left = art.pointer();
  at(30s);
  EXPECT_EQ(art.pointer(), left);
}

TEST_F(IllustrationTest, MenuBarWithReducedMotionStandsStillWithThePopupOpen) {
  MenuBarIllustration art(options(true));
  art.resize(MenuBarIllustration::frame);
  art.show();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(art.iconOn());
    EXPECT_TRUE(art.popupOpen());
    EXPECT_TRUE(art.appOn());
    EXPECT_FALSE(art.pointerVisible());
    EXPECT_EQ(art.pointer(), QPointF(120, 230));
    clock.advance(5s);
  }
  picture(art, "menubar-still");
}

TEST_F(IllustrationTest, MenuBarPointerHidesAtOnceWhenReduceMotionTurnsOnWhilePlaying) {
  MenuBarIllustration art(options());
  art.resize(MenuBarIllustration::frame);
  art.show();
  clock.advance(1000ms);
  EXPECT_TRUE(art.pointerVisible());
  reduceLater = true;
  EXPECT_FALSE(art.pointerVisible());
  clock.advance(1000ms);
  EXPECT_TRUE(art.popupOpen());  // the rounds go on
}

}  // namespace
}  // namespace quen
