#include "app/PopupView.h"

#include "app/Updater.h"
#include "app/testing/FakeUpdateFramework.h"
#include "onboarding/Permissions.h"
#include "records/RequestLog.h"

#include "settings/styles/Cards.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/PanelText.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"
#include "suggest/testing/StoreFixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace quen {
namespace {

using testing::HeldSender;

class PopupTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store = open();
    store->setAccessibilityTrusted(true);
    PopupView::Actions actions;
    actions.openWindow = [this](const QString& id) { opened << id; };
    actions.hasWindow = [](const QString&) { return true; };
    actions.askForAccessibility = [this] { ++asked; };
    popup = std::make_unique<PopupView>(*store, actions);
    popup->show();
  }
  void TearDown() override {
    popup.reset();
    store.reset();
    StoreTest::TearDown();
  }
  std::unique_ptr<AppStore> open() { return makeStore({}, &sender); }
  void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
  // The status lines are cut to one line by design.
  void picture(const char* name) {
    expectFits(*popup, name, {.allowElision = true});
    savePicture(renderWidget(*popup), name);
  }

  HeldSender sender;
  std::unique_ptr<AppStore> store;
  std::unique_ptr<PopupView> popup;
  QStringList opened;
  int asked = 0;
};

TEST_F(PopupTest, MainPageShowsWhereTheUserIsAndWhetherSuggestionsAreOn) {
  struct Case {
    const char* name;
    bool trusted, everywhere;
    QString host;
    bool isApp, paused;
    QString place, everywhereStatus, title, status;
    bool placeOn, placeDisabled;
  };
  const std::vector<Case> cases{
      {"popup-on-in-app", true, true, "Notes", true, false, "Currently on Notes", "Suggestions on", "This app",
       "Suggestions on for Notes", true, false},
      {"popup-needs-accessibility", false, true, "Notes", true, false, "Currently on Notes", "Suggestions on",
       "This app", "Suggestions on for Notes", true, false},
      {"popup-paused-everywhere", true, false, "Notes", true, true, "Currently on Notes", "Paused everywhere",
       "This app", "Turn Quenbrook on first", false, true},
      {"popup-no-field", true, true, "", true, false, "Unavailable on this page", "Suggestions on", "This app",
       "Click into a text field in any app", false, true},
      {"popup-paused-app", true, true, "Notes", true, true, "Currently on Notes", "Suggestions on", "This app",
       "Paused in this app", false, false},
      {"popup-paused-site", true, true, "www.Example.com.", false, true, "Currently on example.com",
       "Suggestions on", "This site", "Paused on this site", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->setEverywhereOn(true);
    store->setContext(c.host, c.isApp);
    store->setEnabledHere(!c.paused);
    store->setEverywhereOn(c.everywhere);
    store->setAccessibilityTrusted(c.trusted);
    EXPECT_EQ(popup->accessibilityCard()->isVisible(), !c.trusted);
    EXPECT_EQ(popup->placeLabel()->fullText(), c.place);
    EXPECT_EQ(popup->everywhereSwitch()->isOn(), c.everywhere);
    EXPECT_EQ(popup->everywhereStatus()->fullText(), c.everywhereStatus);
    EXPECT_EQ(popup->placeTitle()->text(), c.title);
    EXPECT_EQ(popup->placeStatus()->fullText(), c.status);
    EXPECT_EQ(popup->placeSwitch()->isOn(), c.placeOn);
    EXPECT_EQ(popup->placeSwitch()->switchStyle().disabled, c.placeDisabled);
    picture(c.name);
  }
  // A paused place still shows as paused while everything is off.
  store->setEverywhereOn(true);
  store->setContext("Notes", true);
  store->setEnabledHere(false);
  store->setEverywhereOn(false);
  EXPECT_FALSE(popup->placeSwitch()->isOn());
}

TEST_F(PopupTest, SwitchesWriteThroughTheStore) {
  store->setContext("Notes", true);
  click(popup->placeSwitch()->track());
  EXPECT_EQ(store->disabledHosts(), QStringList{"Notes"});
  EXPECT_EQ(popup->placeStatus()->fullText(), QStringLiteral("Paused in this app"));
  click(popup->placeSwitch()->track());
  EXPECT_TRUE(store->disabledHosts().isEmpty());

  click(popup->everywhereSwitch()->track());
  EXPECT_FALSE(store->everywhereOn());
  EXPECT_EQ(popup->everywhereStatus()->fullText(), QStringLiteral("Paused everywhere"));
  // The place row is off limits now.
  click(popup->placeSwitch()->track());
  EXPECT_TRUE(store->disabledHosts().isEmpty());
  // Saved: a store opened again on the same records is off too.
  store.reset();
  popup.reset();
  EXPECT_FALSE(open()->everywhereOn());
}

TEST_F(PopupTest, ButtonsOpenSettingsAskForAccessibilityAndTurnToFeedback) {
  click(popup->settingsButton());
  EXPECT_EQ(opened, QStringList{"settings"});
  store->setAccessibilityTrusted(false);
  click(popup->turnOnButton());
  EXPECT_EQ(asked, 1);
  click(popup->feedbackButton());
  EXPECT_TRUE(popup->showingFeedback());
  EXPECT_TRUE(popup->noteEditor()->isVisible());
}

TEST_F(PopupTest, TheUpdateNoticeShowsInTheFirstOpeningAfterAnUpdateOnly) {
  Updater updater(std::make_unique<testing::FakeFramework>(), {});
  PopupView::Actions actions;
  actions.updater = &updater;
  popup = std::make_unique<PopupView>(*store, actions);
  popup->show();
  EXPECT_FALSE(popup->updateNotice()->isVisible());

  updater.setJustUpdatedTo(QStringLiteral("1.6"));
  EXPECT_TRUE(popup->updateNotice()->isVisible());
  EXPECT_EQ(popup->updateNoticeText()->text(), "Updated to 1.6");
  QCoreApplication::processEvents();
  EXPECT_GE(popup->updateNoticeText()->width(), popup->updateNoticeText()->sizeHint().width());
  picture("popup-updated");

  QSignalSpy cleared(&updater, &Updater::justUpdatedToChanged);
  popup->hide();
  EXPECT_EQ(updater.justUpdatedTo(), std::nullopt);
  EXPECT_EQ(cleared.count(), 1);
  popup->show();
  EXPECT_FALSE(popup->updateNotice()->isVisible());
  // Closing without a notice shown clears nothing and tells nobody.
  popup->hide();
  EXPECT_EQ(cleared.count(), 1);
}

TEST_F(PopupTest, FeedbackNoteSurvivesPagesAndClosingUntilDelivered) {
  click(popup->feedbackButton());
  picture("popup-feedback-empty");
  // An empty note is refused and stays an error until the page is entered again.
  click(popup->sendButton());
  EXPECT_EQ(popup->feedbackStatus()->text(), QStringLiteral("Write a note first."));
  EXPECT_EQ(popup->feedbackStatus()->palette().color(QPalette::WindowText), Palette::alert());
  click(popup->backButton());
  click(popup->feedbackButton());
  EXPECT_FALSE(popup->feedbackStatus()->isVisible());

  popup->noteEditor()->setFocus();
  QTest::keyClicks(popup->noteEditor(), QStringLiteral("Love the ghost text"));
  click(popup->backButton());
  EXPECT_FALSE(popup->showingFeedback());
  popup->hide();  // the popup closes on the main page ...
  popup->show();
  click(popup->feedbackButton());
  EXPECT_EQ(popup->noteEditor()->toPlainText(), QStringLiteral("Love the ghost text"));
  popup->hide();  // ... and on the feedback page: it opens on the main page
  popup->show();
  EXPECT_FALSE(popup->showingFeedback());
  click(popup->feedbackButton());

  click(popup->sendButton());
  EXPECT_EQ(sender.notes, QStringList{"Love the ghost text"});
  EXPECT_EQ(popup->sendButton()->text(), QStringLiteral("Sending…"));
  EXPECT_FALSE(popup->sendButton()->isEnabled());
  picture("popup-feedback-sending");
  sender.answer(FeedbackSender::Outcome::failed);
  EXPECT_EQ(popup->noteEditor()->toPlainText(), QStringLiteral("Love the ghost text"));
  EXPECT_EQ(popup->feedbackStatus()->palette().color(QPalette::WindowText), Palette::alert());
  EXPECT_TRUE(popup->sendButton()->isEnabled());

  click(popup->sendButton());
  sender.answer(FeedbackSender::Outcome::delivered);
  EXPECT_TRUE(popup->noteEditor()->toPlainText().isEmpty());
  EXPECT_EQ(popup->feedbackStatus()->text(), QStringLiteral("Thanks! The team got your note."));
  EXPECT_EQ(popup->feedbackStatus()->palette().color(QPalette::WindowText), Palette::ink());
  picture("popup-feedback-delivered");
}

TEST_F(PopupTest, OnceAccessibilityIsOnItSaysToRestartTheAppsThatWereOpen) {
  // Permissions whose bus comes on when asked, as the popup's Turn On asks.
  bool bus = false;
  Permissions::Platform platform;
  platform.accessibilityEnabled = [&bus] { return bus; };
  platform.enableAccessibility = [&bus] { return bus = true; };
  RequestLog log;
  Permissions permissions(platform, &log);
  store->setAccessibilityTrusted(false);
  PopupView::Actions actions;
  actions.askForAccessibility = [&] {
    permissions.request(PermissionKind::accessibility);
    store->setAccessibilityTrusted(permissions.accessibility());
  };
  actions.permissions = &permissions;
  popup = std::make_unique<PopupView>(*store, actions);
  popup->show();
  EXPECT_TRUE(popup->accessibilityCard()->isVisible());
  EXPECT_FALSE(popup->restartCard()->isVisible());
  EXPECT_EQ(popup->turnOnButton()->text(), "Turn On") << "it switches the bus on; no settings app opens";

  click(popup->turnOnButton());
  EXPECT_FALSE(popup->accessibilityCard()->isVisible());
  ASSERT_TRUE(popup->restartCard()->isVisible());
  EXPECT_EQ(popup->restartNote()->text(), Permissions::accessibilityRestartText());
  picture("popup-restart-apps");
  // Seen once, it goes for this run.
  click(popup->restartCard()->findChild<PillButton*>());
  EXPECT_FALSE(popup->restartCard()->isVisible());
}

TEST_F(PopupTest, WithoutAFeedbackAddressTheFormSaysSoBeforeAnythingIsWritten) {
  sender.setUp = false;
  click(popup->feedbackButton());
  ASSERT_TRUE(popup->showingFeedback());
  EXPECT_EQ(popup->feedbackIntro()->text(), feedbackIntroText(false));
  EXPECT_TRUE(popup->feedbackIntro()->text().startsWith("This build has no feedback address set up"));
  EXPECT_TRUE(popup->feedbackStatus()->isHidden()) << "nothing was sent yet";
  picture("popup-feedback-not-set-up");
  sender.setUp = true;
  popup->refresh();
  EXPECT_EQ(popup->feedbackIntro()->text(), "What should Quenbrook do better? Your note goes straight to the team.");
}

}  // namespace
}  // namespace quen
