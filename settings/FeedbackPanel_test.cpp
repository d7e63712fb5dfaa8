#include "settings/FeedbackPanel.h"

#include "settings/SettingsView.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/testing/SettingsFixture.h"
#include "suggest/FeedbackSender.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace quen {
namespace {

class FeedbackPanelTest : public testing::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    openWindow(SettingsPanel::feedback);
    panel = view->feedback();
  }
  QColor statusColor() const { return panel->statusLabel()->palette().color(QPalette::WindowText); }

  FeedbackPanel* panel = nullptr;
};

TEST_F(FeedbackPanelTest, ABlankDraftIsNotSentAndKeepsItsSpaces) {
  EXPECT_FALSE(panel->statusLabel()->isVisible());
  EXPECT_TRUE(panel->placeholder()->isVisible());
  QTest::keyClicks(panel->editor(), "   ");
  QTest::keyClick(panel->editor(), Qt::Key_Return);
  QTest::keyClicks(panel->editor(), "  ");
  click(panel->sendButton());

  EXPECT_TRUE(sender.notes.isEmpty());
  EXPECT_EQ(panel->draft(), "   \n  ");
  EXPECT_TRUE(panel->statusLabel()->isVisible());
  EXPECT_EQ(panel->statusLabel()->text(), "Write a note first.");
  EXPECT_EQ(statusColor(), Palette::alert());
  picture("settings-feedback-empty-note");
}

TEST_F(FeedbackPanelTest, SendingFailingAndDelivering) {
  // A pasted note longer than the limit goes out cut, trimmed first.
  panel->editor()->insertPlainText("  " + QString(2100, QLatin1Char('a')) + "\n");
  click(panel->sendButton());
  ASSERT_EQ(sender.notes.size(), 1);
  EXPECT_EQ(sender.notes[0], QString(2000, QLatin1Char('a')));
  EXPECT_EQ(panel->sendButton()->text(), "Sending…");
  EXPECT_FALSE(panel->sendButton()->isEnabled());
  EXPECT_EQ(panel->statusLabel()->text(), "Sending…");
  EXPECT_EQ(statusColor(), Palette::ink());
  picture("settings-feedback-sending");

  sender.answer(FeedbackSender::Outcome::failed);
  EXPECT_EQ(panel->sendButton()->text(), "Send");
  EXPECT_TRUE(panel->sendButton()->isEnabled());
  EXPECT_EQ(panel->statusLabel()->text(), "Couldn't send your note. Check your connection and try again.");
  EXPECT_EQ(statusColor(), Palette::alert());
  EXPECT_EQ(panel->draft().size(), 2103);  // kept for another try

  panel->editor()->setPlainText("Love the ghost text");
  click(panel->sendButton());
  sender.answer(FeedbackSender::Outcome::delivered);
  EXPECT_EQ(panel->draft(), "");
  EXPECT_TRUE(panel->placeholder()->isVisible());
  EXPECT_EQ(panel->statusLabel()->text(), "Thanks! The team got your note.");
  EXPECT_EQ(statusColor(), Palette::ink());
  ASSERT_EQ(store->container().fetchFeedback().size(), 1u);
  picture("settings-feedback-delivered");
}

TEST_F(FeedbackPanelTest, StatusIsSharedWithOtherSenders) {
  // A note sent from elsewhere (the popup) shows here too.
  store->sendFeedback("From the popup");
  EXPECT_FALSE(panel->sendButton()->isEnabled());
  sender.answer(FeedbackSender::Outcome::delivered);
  EXPECT_TRUE(panel->sendButton()->isEnabled());
  EXPECT_EQ(panel->statusLabel()->text(), "Thanks! The team got your note.");
}

TEST_F(FeedbackPanelTest, WithoutAFeedbackAddressThePanelSaysSoBeforeAnythingIsWritten) {
  EXPECT_EQ(panel->introLabel()->text(), "What should Quenbrook do better? Your note goes straight to the team.");
  sender.setUp = false;
  closeWindow();
  openWindow(SettingsPanel::feedback);
  panel = view->feedback();
  EXPECT_EQ(panel->introLabel()->text(), feedbackIntroText(false));
  EXPECT_TRUE(panel->introLabel()->text().contains("notes can't be sent from here"));
  EXPECT_FALSE(panel->statusLabel()->isVisible());
  picture("settings-feedback-not-set-up");
}

}  // namespace
}  // namespace quen
