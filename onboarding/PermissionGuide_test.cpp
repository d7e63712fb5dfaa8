#include "onboarding/PermissionGuide.h"

#include "onboarding/testing/OnboardingFixture.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QLabel>

namespace quen {
namespace {

using namespace std::chrono_literals;

// A desktop with a settings program whose windows the test lays out.
struct FakeDesktop : GuideDesktop {
  bool settingsWindow = true;
  std::optional<qint64> settings = 40;
  FrontApp frontApp = FrontApp::settings;
  std::vector<ListedWindow> list;  // front to back
  std::vector<Screen> screenList{{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}};

  bool hasSettingsWindow() override { return settingsWindow; }
  std::optional<qint64> settingsPid() override { return settings; }
  FrontApp front() override { return frontApp; }
  std::vector<ListedWindow> windows() override { return list; }
  std::vector<Screen> screens() override { return screenList; }
};

class PermissionGuideTest : public testing::OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    guide = std::make_unique<PermissionGuide>(PermissionGuide::Services{
        .permissions = permissions.get(), .desktop = &desktop, .clock = &clock,
        .returnToOnboarding = [this] { ++returned; }, .makePanel = false});
    guide->onFinish = [this](PermissionKind k, bool granted) { finished << rawValue(k) + (granted ? " granted" : " not"); };
  }
  void TearDown() override {
    guide.reset();
    OnboardingTest::TearDown();
  }
  static ListedWindow settingsAt(QRectF bounds, qint64 pid = 40, bool normal = true) {
    return {bounds, "gnome-control-center", pid, normal};
  }

  FakeDesktop desktop;
  std::unique_ptr<PermissionGuide> guide;
  QStringList finished;
  int returned = 0;
};

TEST_F(PermissionGuideTest, FollowsTheLargestNormalSettingsWindowAndStaysOutOfTheWay) {
  struct Case {
    const char* what;
    std::vector<ListedWindow> windows;
    FrontApp front;
    bool visible;
    std::optional<QRectF> followed;  // top-left bounds of the followed window
  };
  const QRectF big(200, 100, 800, 600);
  const Case cases[] = {
      {"one window", {settingsAt(big)}, FrontApp::settings, true, big},
      {"we are in front", {settingsAt(big)}, FrontApp::ownApp, true, big},
      {"another app in front", {settingsAt(big)}, FrontApp::other, false, big},
      {"80 high is too small", {settingsAt(QRectF(0, 0, 500, 80))}, FrontApp::settings, false, std::nullopt},
      {"120 wide is too small", {settingsAt(QRectF(0, 0, 120, 500))}, FrontApp::settings, false, std::nullopt},
      {"not a normal layer", {settingsAt(big, 40, false)}, FrontApp::settings, false, std::nullopt},
      {"another program's window", {settingsAt(big, 41)}, FrontApp::settings, false, std::nullopt},
      {"a small prompt does not count", {{QRectF(0, 0, 120, 300), "pinentry", 9, true}, settingsAt(big)},
       FrontApp::settings, true, big},
      {"a prompt covers", {{QRectF(0, 0, 300, 200), "pinentry", 9, true}, settingsAt(big)}, FrontApp::settings, false, big},
      {"equal area: the front one", {settingsAt(QRectF(0, 0, 400, 300)), settingsAt(QRectF(500, 400, 300, 400))},
       FrontApp::settings, true, QRectF(0, 0, 400, 300)},
      {"a smaller one in front overlaps", {settingsAt(QRectF(300, 200, 200, 200)), settingsAt(big)}, FrontApp::settings,
       false, big},
      {"a smaller one in front apart", {settingsAt(QRectF(1100, 0, 200, 200)), settingsAt(big)}, FrontApp::settings, true,
       big},
  };
  for (const auto& c : cases) {
    desktop.list = c.windows;
    desktop.frontApp = c.front;
    const SettingsWindowInfo info = guide->findSettingsWindow();
    if (c.followed)
      EXPECT_EQ(info.frame, guide->flipWindowBounds(*c.followed)) << c.what;
    else
      EXPECT_EQ(info.frame, std::nullopt) << c.what;
    guide->show(PermissionKind::accessibility);
    EXPECT_EQ(guide->visible(), c.visible) << c.what;
    guide->dismiss(false, false);
  }
  EXPECT_TRUE(finished.isEmpty());
}

TEST_F(PermissionGuideTest, TheCardStandsUnderTheWindowWithinTheWorkArea) {
  struct Case {
    const char* what;
    QRectF window;  // bottom-left origin
    QRectF card;
  };
  const Case cases[] = {
      {"centred 20 below", QRectF(200, 300, 800, 500), QRectF(340, 168, 520, 112)},
      {"near the bottom: lifted", QRectF(200, 40, 800, 500), QRectF(340, 12, 520, 112)},
      {"near the right edge: pushed left", QRectF(1200, 300, 400, 500), QRectF(920, 168, 520, 112)},
      {"a fractional edge rounds outwards", QRectF(200.5, 300, 800, 500), QRectF(340, 168, 521, 112)},
  };
  for (const auto& c : cases) {
    guide->placePanel(c.window);
    EXPECT_EQ(guide->panelFrame(), c.card) << c.what;
  }
  EXPECT_EQ(guide->flipWindowBounds(QRectF(10, 20, 300, 200)), QRectF(10, 680, 300, 200));
}

TEST_F(PermissionGuideTest, EndsOnAGrantOnQuittingOrAfter90SecondsWithoutAWindow) {
  // Never a window: still open at 90 s, closed at the next tick after.
  desktop.list = {};
  guide->show(PermissionKind::screen);
  EXPECT_EQ(permissions->watchers(), 1);
  clock.advance(90s);
  guide->tick();
  EXPECT_EQ(guide->kind(), PermissionKind::screen);
  clock.advance(500ms);
  guide->tick();
  EXPECT_EQ(guide->kind(), std::nullopt);
  EXPECT_EQ(finished, QStringList{"screen not"});
  EXPECT_EQ(permissions->watchers(), 0);

  // Seen, then the settings program quits.
  desktop.list = {settingsAt(QRectF(100, 100, 800, 600))};
  guide->show(PermissionKind::calendar);
  EXPECT_TRUE(guide->sawSettings());
  desktop.list = {};
  desktop.settings.reset();
  guide->tick();
  EXPECT_EQ(finished.last(), "calendar not");

  // Granted: closes and brings the onboarding back; a new show replaces silently.
  desktop.settings = 40;
  desktop.list = {settingsAt(QRectF(100, 100, 800, 600))};
  guide->show(PermissionKind::screen);
  guide->show(PermissionKind::accessibility);
  EXPECT_EQ(finished.size(), 2);
  EXPECT_EQ(permissions->watchers(), 1);
  bus.enabled = true;
  permissions->refresh();
  guide->tick();
  EXPECT_EQ(finished.last(), "accessibility granted");
  EXPECT_EQ(returned, 1);
  EXPECT_EQ(permissions->watchers(), 0);

  // Already granted when shown: the first tick closes it.
  guide->show(PermissionKind::accessibility);
  EXPECT_EQ(guide->kind(), std::nullopt);
  EXPECT_EQ(finished.last(), "accessibility granted");
}

TEST_F(PermissionGuideTest, WithoutASettingsWindowItStandsAloneUntilGrantedOrBack) {
  desktop.settingsWindow = false;
  desktop.frontApp = FrontApp::ownApp;
  guide->show(PermissionKind::calendar);
  EXPECT_TRUE(guide->visible());
  EXPECT_EQ(guide->panelFrame(), QRectF(460, 80, 520, 112));
  clock.advance(120s);
  guide->tick();
  EXPECT_EQ(guide->kind(), PermissionKind::calendar);  // no give-up: nothing to wait for
  desktop.frontApp = FrontApp::other;
  guide->tick();
  EXPECT_FALSE(guide->visible());
  guide->returnToOnboarding();
  EXPECT_EQ(finished, QStringList{"calendar not"});
  EXPECT_EQ(returned, 1);
}

TEST_F(PermissionGuideTest, TheCardSaysWhatStandsInTheWayAndWhatHelps) {
  PermissionGuide real(PermissionGuide::Services{.permissions = permissions.get(), .desktop = &desktop, .clock = &clock});
  desktop.settingsWindow = false;
  desktop.frontApp = FrontApp::ownApp;
  for (PermissionKind k : allPermissionKinds) {
    real.show(k);
    ASSERT_TRUE(real.panel());
    EXPECT_EQ(real.panel()->size(), QSize(520, 112));
    EXPECT_EQ(real.panel()->findChild<QLabel*>("guide.title")->text(), PermissionGuide::titleText(k));
    EXPECT_EQ(real.panel()->findChild<QLabel*>("guide.note")->text(), PermissionGuide::noteText(k));
    EXPECT_EQ(real.panel()->findChild<QWidget*>("guide.tile"), nullptr) << "no list to drag Quenbrook into";
    EXPECT_EQ(real.panel()->findChild<QWidget*>("guide.restart") != nullptr, k == PermissionKind::screen);
    expectFits(*real.panel(), "onboarding-guide-" + rawValue(k));
    EXPECT_FALSE(savePicture(renderWidget(*real.panel()), "onboarding-guide-" + rawValue(k)).isEmpty());
  }
  real.dismiss(false, false);
}

}  // namespace
}  // namespace quen
