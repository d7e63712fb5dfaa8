#include "onboarding/art/AppDemo.h"

#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

class AppDemoTest : public ::testing::Test {
 protected:
  std::unique_ptr<AppDemo> make(bool reduce = false) {
    ArtOptions options;
    options.clock = &clock;
    options.reduceMotion = [reduce] { return reduce; };
    auto demo = std::make_unique<AppDemo>(options, [this](int lo, int hi) {
      draws.push_back({lo, hi});
      return pause;
    });
    demo->resize(demo->sizeHint());
    return demo;
  }
  void picture(AppDemo& demo, const QString& name) {
    expectFits(demo, name);
    savePicture(renderOn(demo, QColor(246, 247, 249)), name);
  }
  // One Mail cycle with every typing pause `pause` long, up to the switch.
  static Millis cycle(int n, int pause) { return 450ms + Millis((n + 1) * pause) + 300ms + 1100ms + 160ms + 1800ms; }

  ManualClock clock;
  int pause = 50;
  std::vector<std::pair<int, int>> draws;
};

TEST_F(AppDemoTest, ScenesAreTheBuiltInTexts) {
  const auto scenes = AppDemo::defaultScenes();
  ASSERT_EQ(scenes.size(), 3);
  EXPECT_EQ(scenes[AppDemo::Kind::mail].typed + scenes[AppDemo::Kind::mail].ghost,
            "Sounds good, I'll send the deck over before our call tomorrow.");
  EXPECT_EQ(scenes[AppDemo::Kind::slack].typed.size(), 23);
  EXPECT_EQ(scenes[AppDemo::Kind::chat].typed.size(), 29);
  EXPECT_EQ(scenes[AppDemo::Kind::chat].name, "Claude");
  for (const auto& s : scenes) EXPECT_TRUE(s.ghost.startsWith(u' '));
  EXPECT_EQ(AppDemo::kindFromRaw(2), AppDemo::Kind::chat);
  EXPECT_EQ(AppDemo::kindFromRaw(3), std::nullopt);
  EXPECT_EQ(AppDemo::next(AppDemo::Kind::chat), AppDemo::Kind::mail);
}

TEST_F(AppDemoTest, WithReducedMotionItStandsStillOnTheWholeMailSentence) {
  auto demo = make(true);
  demo->show();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(demo->kind(), AppDemo::Kind::mail);
    EXPECT_EQ(demo->shown(), 31);
    EXPECT_TRUE(demo->showGhost());
    EXPECT_FALSE(demo->accepted());
    EXPECT_FALSE(demo->caretShown());
    EXPECT_FALSE(demo->playing());
    clock.advance(10s);
  }
  EXPECT_TRUE(draws.empty());
  picture(*demo, "demo-still");
}

TEST_F(AppDemoTest, ACycleTypesSuggestsAcceptsAndMovesToTheNextApplication) {
  auto demo = make();
  demo->show();
  const Millis start = clock.monotonic();
  auto at = [&](Millis t) { clock.advance(t - (clock.monotonic() - start)); };
  EXPECT_EQ(demo->shown(), 0);
  EXPECT_TRUE(demo->caretShown());
  picture(*demo, "demo-mail-0-start");

  at(450ms + 10 * 50ms);  // ten pauses into the typing
  EXPECT_EQ(demo->shown(), 10);
  picture(*demo, "demo-mail-1-typing");

  // All typed: the caret stays for one pause and 0.3 s, then the ghost shows.
  at(450ms + 31 * 50ms);
  EXPECT_EQ(demo->shown(), 31);
  EXPECT_FALSE(demo->showGhost());
  EXPECT_TRUE(demo->caretShown());
  at(450ms + 32 * 50ms + 299ms);
  EXPECT_FALSE(demo->showGhost());
  at(450ms + 32 * 50ms + 300ms);
  EXPECT_TRUE(demo->showGhost());
  EXPECT_FALSE(demo->caretShown());
  at(450ms + 32 * 50ms + 300ms + 200ms);
  picture(*demo, "demo-mail-2-suggested");

  at(450ms + 32 * 50ms + 300ms + 1100ms);
  EXPECT_TRUE(demo->tabDown());
  EXPECT_FALSE(demo->accepted());
  at(450ms + 32 * 50ms + 300ms + 1100ms + 160ms);
  EXPECT_TRUE(demo->accepted());
  EXPECT_FALSE(demo->tabDown());
  EXPECT_FALSE(demo->caretShown());  // the caret does not come back
  at(450ms + 32 * 50ms + 300ms + 1100ms + 160ms + 400ms);
  picture(*demo, "demo-mail-3-accepted");

  at(cycle(31, 50) - 1ms);
  EXPECT_EQ(demo->kind(), AppDemo::Kind::mail);
  at(cycle(31, 50));
  EXPECT_EQ(demo->kind(), AppDemo::Kind::slack);
  EXPECT_EQ(demo->shown(), 0);
  EXPECT_FALSE(demo->showGhost());
  EXPECT_FALSE(demo->accepted());
  at(cycle(31, 50) + 150ms);
  picture(*demo, "demo-4-switching");
  at(cycle(31, 50) + 450ms + 12 * 50ms);
  picture(*demo, "demo-slack-typing");

  // Slack, then Claude, then Mail again; every pause was drawn from 35 to 70 ms.
  at(cycle(31, 50) + cycle(23, 50));
  EXPECT_EQ(demo->kind(), AppDemo::Kind::chat);
  at(cycle(31, 50) + cycle(23, 50) + 450ms + 30 * 50ms + 300ms + 300ms);
  picture(*demo, "demo-chat-suggested");
  at(cycle(31, 50) + cycle(23, 50) + cycle(29, 50));
  EXPECT_EQ(demo->kind(), AppDemo::Kind::mail);
  EXPECT_EQ(draws.size(), size_t(32 + 24 + 30));
  for (const auto& d : draws) EXPECT_EQ(d, (std::pair<int, int>{35, 70}));
}

TEST_F(AppDemoTest, LeavingTheScreenStopsThePlay) {
  auto demo = make();
  demo->show();
  clock.advance(450ms + 5 * 50ms);
  ASSERT_EQ(demo->shown(), 5);
  demo->hide();
  EXPECT_FALSE(demo->playing());
  const int shown = demo->shown();
  clock.advance(30s);
  EXPECT_EQ(demo->shown(), shown);
  EXPECT_EQ(demo->kind(), AppDemo::Kind::mail);

  // Back on screen it starts a new cycle with the kind then current.
  demo->show();
  EXPECT_TRUE(demo->playing());
  EXPECT_EQ(demo->shown(), 0);
  clock.advance(cycle(31, 50));
  EXPECT_EQ(demo->kind(), AppDemo::Kind::slack);

  // Leaving after the typing: the rest of the cycle runs at once, without the switch.
  clock.advance(450ms + 24 * 50ms + 300ms);
  ASSERT_TRUE(demo->showGhost());
  demo->hide();
  EXPECT_TRUE(demo->accepted());
  EXPECT_EQ(demo->kind(), AppDemo::Kind::slack);
  EXPECT_FALSE(demo->playing());
}

}  // namespace
}  // namespace quen
