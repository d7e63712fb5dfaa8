// The Voice tab driven as a user would: the style choice and note saved
// through the store, the writing memory's card, list and forgetting on a
// real writing memory, and relative times in words.
#include "settings/VoiceTab.h"

#include "memory/WritingMemory.h"
#include "settings/AboutTab.h"
#include "settings/MemoryCards.h"
#include "settings/MemoryPanel.h"
#include "settings/NoteEditor.h"
#include "settings/PanelText.h"
#include "settings/RelativeTime.h"
#include "settings/styles/Cards.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/Pills.h"
#include "settings/testing/SettingsFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace quen {
namespace {

TEST(RelativeTime, TheLargestWholeUnitWithNearDaysNamed) {
  const QDateTime now = QDateTime(QDate(2026, 3, 18), QTime(15, 0), Qt::UTC);
  struct Case {
    qint64 secondsAgo;
    const char* text;
  };
  const Case cases[] = {
      {0, "now"},
      {45, "45 seconds ago"},
      {60, "1 minute ago"},
      {59 * 60 + 59, "59 minutes ago"},
      {2 * 3600, "2 hours ago"},
      {86400, "yesterday"},
      {2 * 86400 + 3600, "2 days ago"},
      {8 * 86400, "last week"},
      {20 * 86400, "2 weeks ago"},
      {40 * 86400, "last month"},
      {89 * 86400, "2 months ago"},
      {400 * 86400, "last year"},
      {-300, "in 5 minutes"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relativeTimeText(now.addSecs(-c.secondsAgo), now, "en_US"), QString::fromUtf8(c.text)) << c.secondsAgo;
  EXPECT_EQ(relativeTimeText(now.addSecs(-86400), now, "de_DE"), "gestern");
}

TEST(WritingMemoryStatus, ByTheSwitchTheProblemAndTheCount) {
  struct Case {
    bool enabled;
    const char* problem;
    int samples;
    const char* text;
  };
  const Case cases[] = {
      {true, "The sentence model is missing", 4, "The sentence model is missing"},
      {true, "", 0, "Waiting for a message you send"},
      {true, "", 1, "1 message, kept for 90 days"},
      {true, "", 2, "2 messages, kept for 90 days"},
      {false, "", 0, "Off"},
      {false, "ignored while off", 1, "Off. 1 message kept until you clear them"},
      {false, "", 3, "Off. 3 messages kept until you clear them"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VoiceTab::memoryStatus(c.enabled, QString::fromUtf8(c.problem), c.samples), QString::fromUtf8(c.text));
}

class VoiceTabTest : public testing::SettingsTest {
 protected:
  void openVoice() {
    openWindow(SettingsPanel::memory);
    click(view->memory()->tabBar()->pills()[int(MemoryTab::voice)]);
    tab = view->memory()->voice();
  }
  // A message sent in another application, kept by the writing memory.
  void send(const QString& text, const QString& site = QStringLiteral("mail.example.com"),
            const QString& title = QStringLiteral("Inbox")) {
    WritingMemory::Written w;
    w.text = text;
    w.ending = WritingMemory::Written::Ending::sent;
    w.app = QStringLiteral("Mail");
    w.bundle = QStringLiteral("org.mail");
    w.site = site;
    w.title = title;
    w.field = QStringLiteral("Message Body");
    const size_t before = writingMemory->samples().size();
    writingMemory->keep(w);
    ASSERT_EQ(writingMemory->samples().size(), before + 1) << text.toStdString();
  }
  QStringList rowTexts() const {
    QStringList out;
    for (WritingSampleRow* row : tab->rows()) out << row->textLabel()->text();
    return out;
  }
  VoiceTab* tab = nullptr;
};

TEST_F(VoiceTabTest, StyleChoiceSavesAtOnceAndTheNoteIsHeldToTheLimit) {
  openVoice();
  PillBar* style = tab->styleBar();
  EXPECT_EQ(style->selection(), QVariant(true));
  click(style->pills()[1]);
  EXPECT_FALSE(store->voiceEnabled());
  EXPECT_FALSE(openStore()->voiceEnabled()) << "stored at once";
  click(style->pills()[1]);  // the chosen one again changes nothing
  EXPECT_EQ(style->selection(), QVariant(false));
  click(style->pills()[0]);
  EXPECT_TRUE(openStore()->voiceEnabled());

  QPlainTextEdit* note = tab->noteEditor()->editor();
  note->setFocus();
  QTest::keyClicks(note, "Short, lowercase");
  EXPECT_EQ(store->voiceNote(), "Short, lowercase");
  EXPECT_EQ(openStore()->voiceNote(), "") << "typing does not save";
  note->insertPlainText(QString(500, u'z'));
  EXPECT_EQ(store->voiceNote().size(), 400);
  EXPECT_EQ(note->toPlainText(), store->voiceNote());

  // "Clear note" saves the whole store, an unsaved About me edit with it.
  store->setAboutMe("Nurse, night shifts");
  click(tab->clearNoteButton());
  EXPECT_EQ(note->toPlainText(), "");
  const auto reopened = openStore();
  EXPECT_EQ(reopened->voiceNote(), "");
  EXPECT_EQ(reopened->aboutMe(), "Nurse, night shifts");
}

TEST_F(VoiceTabTest, KeptMessagesListedNewestFirstAndForgottenOneByOne) {
  openVoice();
  ConnectorRow* card = tab->memoryCard();
  EXPECT_EQ(card->detail(), "Off");
  EXPECT_FALSE(tab->showButton()->isVisible());
  picture("settings-memory-voice-empty");
  click(card->toggle()->track());
  EXPECT_TRUE(writingMemory->enabled());
  EXPECT_EQ(card->detail(), "Waiting for a message you send");

  send("See you at the station at noon then", "mail.example.com", "Re: Friday");
  clock.advance(std::chrono::hours(26));
  send("Thanks, the draft looks good to me", "", "");
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(card->detail(), "2 messages, kept for 90 days");
  EXPECT_TRUE(tab->showButton()->isVisible());
  EXPECT_FALSE(tab->list()->isVisible());

  click(tab->showButton());
  EXPECT_EQ(tab->showButton()->text(), "Hide messages");
  ASSERT_TRUE(tab->list()->isVisible());
  EXPECT_EQ(rowTexts(), QStringList({"Thanks, the draft looks good to me", "See you at the station at noon then"}));
  // Neither site nor title: the time alone, no separator before it.
  EXPECT_EQ(tab->rows()[0]->detailLabel()->fullText(), "5 minutes ago");
  EXPECT_EQ(tab->rows()[1]->detailLabel()->fullText(), QString::fromUtf8("mail.example.com · Re: Friday · yesterday"));
  EXPECT_EQ(tab->rows()[0]->forgetButton()->toolTip(), "Forget this message");
  EXPECT_FALSE(tab->countLine()->isVisible());
  picture("settings-memory-voice-full");

  click(tab->rows()[0]->forgetButton());
  EXPECT_EQ(rowTexts(), QStringList({"See you at the station at noon then"}));
  EXPECT_EQ(card->detail(), "1 message, kept for 90 days");
  EXPECT_EQ(writingMemory->samples().size(), 1u);

  // Forgetting the last one hides the list but leaves it open for the next.
  click(tab->rows()[0]->forgetButton());
  EXPECT_TRUE(writingMemory->samples().empty());
  EXPECT_FALSE(tab->list()->isVisible());
  EXPECT_FALSE(tab->showButton()->isVisible());
  EXPECT_TRUE(tab->showingSamples());
  send("A new message arrives after all of that");
  EXPECT_TRUE(tab->list()->isVisible());
  EXPECT_EQ(rowTexts(), QStringList({"A new message arrives after all of that"}));

  // Forgotten messages are gone from the memory's own store.
  closeWindow();
  writingMemory = std::make_unique<WritingMemory>(*embedder, *requestLog, clock);
  writingMemory->open(path(QStringLiteral("QuenbrookWriting.store")));
  ASSERT_EQ(writingMemory->samples().size(), 1u);
  EXPECT_EQ(writingMemory->samples()[0].text, "A new message arrives after all of that");
}

TEST_F(VoiceTabTest, ClearWritingMemoryClosesTheListAndTheNewest100AreShown) {
  writingMemory->setEnabled(true);
  for (int i = 0; i < 100; ++i) {
    send(QStringLiteral("Reply number %1 about the quarterly plan").arg(i));
    clock.advance(std::chrono::seconds(30));
  }
  openVoice();
  click(tab->showButton());
  EXPECT_EQ(tab->rows().size(), 100);
  EXPECT_FALSE(tab->countLine()->isVisible());
  send("Reply number 100 about the quarterly plan");
  EXPECT_EQ(tab->rows().size(), 100);
  EXPECT_EQ(tab->rows()[0]->textLabel()->text(), "Reply number 100 about the quarterly plan");
  ASSERT_TRUE(tab->countLine()->isVisible());
  EXPECT_EQ(tab->countLine()->text(), "Showing the newest 100 of 101.");

  click(tab->clearMemoryButton());
  EXPECT_TRUE(writingMemory->samples().empty());
  EXPECT_FALSE(tab->showingSamples());
  EXPECT_FALSE(tab->list()->isVisible());
  EXPECT_FALSE(tab->showButton()->isVisible());
  EXPECT_EQ(tab->memoryCard()->detail(), "Waiting for a message you send");
  send("Another message for the memory to keep");
  EXPECT_FALSE(tab->list()->isVisible()) << "cleared, the list stays closed";

  writingMemory->setEnabled(false);
  EXPECT_EQ(tab->memoryCard()->detail(), "Off. 1 message kept until you clear them");
  EXPECT_FALSE(tab->memoryCard()->toggle()->isOn());
}

}  // namespace
}  // namespace quen
