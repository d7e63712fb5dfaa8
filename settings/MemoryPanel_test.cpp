// The Memory panel driven as a user would: its tabs, the connector cards on
// the running connectors (simulated calendar and clipboard, recent windows
// over a scripted embedder) and the About me text with its limit.
#include "settings/MemoryPanel.h"

#include "core/TextUnits.h"
#include "records/UserDefaults.h"
#include "settings/AboutTab.h"
#include "settings/ConnectorsTab.h"
#include "settings/MemoryCards.h"
#include "settings/NoteEditor.h"
#include "settings/styles/Cards.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/Pills.h"
#include "settings/testing/SettingsFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QDir>
#include <QTest>
#include <QTextCursor>

namespace quen {
namespace {

using Kind = LocalConnectors::CalendarState::Kind;

class MemoryPanelTest : public testing::SettingsTest {
 protected:
  void openMemory(MemoryTab tab) {
    openWindow(SettingsPanel::memory);
    panel = view->memory();
    chooseTab(tab);
  }
  void chooseTab(MemoryTab tab) { click(panel->tabBar()->pills()[int(tab)]); }
  ConnectorsTab* connectors() const { return panel->connectors(); }
  // Remembers a window as the field watcher would hand it over.
  void remember(const QString& title) {
    QSignalSpy changed(recentWindows.get(), &RecentWindows::entriesChanged);
    recentWindows->ingest({QStringLiteral("text of ") + title}, QStringLiteral("Mail"), QStringLiteral("mail|") + title,
                          QStringLiteral("org.mail"), title);
    ASSERT_TRUE(waitFor([&] { return changed.count() > 0; }));
  }
  MemoryPanel* panel = nullptr;
};

TEST_F(MemoryPanelTest, AboutFirstThenTheTabChosenLastWhileTheWindowStays) {
  openWindow(SettingsPanel::memory);
  panel = view->memory();
  EXPECT_EQ(panel->tab(), MemoryTab::about);
  EXPECT_TRUE(panel->about()->isVisible());
  QStringList titles;
  for (QWidget* pill : panel->tabBar()->pills()) titles << static_cast<QAbstractButton*>(pill)->text();
  EXPECT_EQ(titles, QStringList({"About", "Connectors", "Voice"}));
  picture("settings-memory-about-empty", {.noScrolling = true});

  chooseTab(MemoryTab::connectors);
  EXPECT_TRUE(connectors()->isVisible());
  EXPECT_FALSE(panel->about()->isVisible());
  click(view->entry(SettingsPanel::models));
  click(view->entry(SettingsPanel::memory));
  EXPECT_EQ(panel->tab(), MemoryTab::connectors);
  EXPECT_TRUE(connectors()->isVisible());

  closeWindow();
  openWindow(SettingsPanel::memory);
  EXPECT_EQ(view->memory()->tab(), MemoryTab::about);
}

TEST_F(MemoryPanelTest, CalendarCardFollowsTheConnectorThroughAccessAnswers) {
  openMemory(MemoryTab::connectors);
  ConnectorRow* card = connectors()->calendarCard();
  EXPECT_EQ(card->detail(), "Events from the .ics calendars on this computer");
  EXPECT_FALSE(card->toggle()->isOn());
  EXPECT_TRUE(connectors()->addCalendarFolderButton()->isVisible());

  // Access granted, no events in the fortnight.
  calendarSource.setAnswer(CalendarSource::Status::fullAccess);
  QTest::mouseClick(card->toggle()->track(), Qt::LeftButton);
  EXPECT_FALSE(card->toggle()->isOn()) << "the switch waits for the connector";
  ASSERT_TRUE(waitFor([&] { return calendar->calendarEnabled(); }));
  EXPECT_TRUE(card->toggle()->isOn());
  EXPECT_EQ(card->detail(), "0 events in the last and next 7 days");
  EXPECT_TRUE(readBoolDefault("connectorCalendarEnabled"));
  CalendarEvent lunch;
  lunch.start = clock.now().addSecs(3600);
  lunch.title = "Lunch";
  calendarSource.setEvents({lunch});
  click(view->entry(SettingsPanel::preferences));
  click(view->entry(SettingsPanel::memory));
  EXPECT_EQ(card->detail(), "1 events in the last and next 7 days") << "read again when the tab shows";

  // Access later taken away: the next appearance says so.
  calendarSource.setStatus(CalendarSource::Status::denied);
  chooseTab(MemoryTab::about);
  chooseTab(MemoryTab::connectors);
  EXPECT_EQ(card->detail(), "Calendar files found, but they can't be read");
  EXPECT_TRUE(card->toggle()->isOn());
  picture("settings-memory-connectors-calendar-denied", {.allowElision = true});  // status lines are cut to one line

  // Off, then on again with the access refused: off, saying why.
  click(card->toggle()->track());
  ASSERT_TRUE(waitFor([&] { return !calendar->calendarEnabled(); }));
  EXPECT_EQ(calendar->calendarState().kind, Kind::off);
  calendarSource.setStatus(CalendarSource::Status::notDetermined);
  calendarSource.setAnswer(CalendarSource::Status::denied);
  click(card->toggle()->track());
  QApplication::processEvents();
  EXPECT_EQ(calendarSource.status(), CalendarSource::Status::denied) << "access was asked for";
  EXPECT_FALSE(calendar->calendarEnabled());
  EXPECT_FALSE(card->toggle()->isOn());
  EXPECT_EQ(card->detail(), "Calendar files found, but they can't be read");
}

TEST_F(MemoryPanelTest, ASwitchOnThatFindsNoCalendarSaysWhyAndAFolderCanBeAdded) {
  calendarSource.setFolders({QDir::homePath() + "/.calendars", "/srv/shared/calendars"});
  openMemory(MemoryTab::connectors);
  ConnectorRow* card = connectors()->calendarCard();
  EXPECT_EQ(connectors()->calendarFoldersLabel()->text(),
            "Reads the .ics files in ~/.calendars, /srv/shared/calendars.");

  // No calendar file anywhere: the switch stays off and the card says why.
  calendarSource.setAnswer(CalendarSource::Status::notDetermined);
  click(card->toggle()->track());
  ASSERT_TRUE(waitFor([&] { return calendar->calendarState().kind == Kind::notFound; }));
  EXPECT_FALSE(card->toggle()->isOn());
  EXPECT_EQ(card->detail(), "Stayed off: no .ics calendar in the folders below");
  picture("settings-memory-connectors-calendar-not-found", {.allowElision = true});

  // The user adds the folder that holds it; the calendar comes on.
  QString asked;
  connectors()->setFolderChooser([&](QWidget*) { return asked = QStringLiteral("/home/me/Calendars"); });
  calendarSource.setAnswer(CalendarSource::Status::fullAccess);
  click(connectors()->addCalendarFolderButton());
  EXPECT_EQ(asked, "/home/me/Calendars");
  EXPECT_TRUE(calendarSource.folders().contains("/home/me/Calendars"));
  EXPECT_TRUE(calendar->calendarEnabled());
  EXPECT_TRUE(card->toggle()->isOn());
  EXPECT_EQ(card->detail(), "0 events in the last and next 7 days");
  EXPECT_TRUE(connectors()->calendarFoldersLabel()->text().contains("/home/me/Calendars"));

  // A cancelled dialog adds nothing.
  connectors()->setFolderChooser([](QWidget*) { return QString(); });
  click(connectors()->addCalendarFolderButton());
  EXPECT_EQ(calendarSource.folders().size(), 3);
}

TEST_F(MemoryPanelTest, RecentWindowsCardCountsWindowsOfTheLastTenMinutes) {
  openMemory(MemoryTab::connectors);
  ConnectorRow* card = connectors()->recentWindowsCard();
  EXPECT_EQ(card->detail(), "What you read in other apps in the last 10 minutes. Kept in memory, never saved");
  click(card->toggle()->track());
  EXPECT_TRUE(recentWindows->enabled()) << "the running memory is switched";
  EXPECT_TRUE(card->toggle()->isOn());
  EXPECT_EQ(card->detail(), "Waiting for windows you stay on for a couple of seconds");

  remember("Inbox");
  EXPECT_EQ(card->detail(), "1 window from the last 10 minutes, in memory only");
  clock.advance(std::chrono::seconds(400));
  remember("Draft");
  EXPECT_EQ(card->detail(), "2 windows from the last 10 minutes, in memory only");
  picture("settings-memory-connectors-full", {.allowElision = true});  // status lines are cut to one line
  clock.advance(std::chrono::seconds(300));  // Inbox is now 700 s old
  chooseTab(MemoryTab::about);
  chooseTab(MemoryTab::connectors);
  EXPECT_EQ(card->detail(), "1 window from the last 10 minutes, in memory only");

  click(card->toggle()->track());
  EXPECT_FALSE(recentWindows->enabled());
  EXPECT_TRUE(recentWindows->entries().empty());
  EXPECT_FALSE(readBoolDefault("recentWindowsEnabled", true));
}

TEST_F(MemoryPanelTest, RecentWindowsProblemShowsInPlaceOfTheCount) {
  embedScript->unavailable = "The sentence model is not on this computer";
  recentWindows->setEnabled(true);
  openMemory(MemoryTab::connectors);
  QSignalSpy problem(recentWindows.get(), &RecentWindows::problemChanged);
  recentWindows->ingest({"text"}, "Mail", "mail|Inbox", "org.mail", "Inbox");
  ASSERT_TRUE(waitFor([&] { return problem.count() > 0; }));
  EXPECT_FALSE(recentWindows->problem().isEmpty());
  EXPECT_EQ(connectors()->recentWindowsCard()->detail(), recentWindows->problem());
  picture("settings-memory-connectors-error", {.allowElision = true});  // status lines are cut to one line
}

TEST_F(MemoryPanelTest, ClipboardSwitchReachesTheRunningConnector) {
  openMemory(MemoryTab::connectors);
  ConnectorRow* card = connectors()->clipboardCard();
  EXPECT_TRUE(clipboard->polling());
  EXPECT_TRUE(card->toggle()->isOn());
  EXPECT_EQ(card->detail(), "Text you copied in the last 3 minutes. Passwords and keys are left out");

  click(card->toggle()->track());
  EXPECT_FALSE(clipboard->enabled());
  EXPECT_FALSE(clipboard->polling()) << "off at once, without a restart";
  EXPECT_FALSE(readBoolDefault("connectorClipboardEnabled", true));
  EXPECT_FALSE(card->toggle()->isOn());
  EXPECT_EQ(card->detail(), "Text you copied in the last 3 minutes. Read only when you type, never saved");
  clipboardLayer.copyText("copied while off");
  EXPECT_EQ(clipboard->contextBlock("page"), "");
  picture("settings-memory-connectors-off", {.allowElision = true});  // status lines are cut to one line

  click(card->toggle()->track());
  EXPECT_TRUE(clipboard->enabled());
  EXPECT_TRUE(clipboard->polling());

  // Turned off elsewhere: the card follows.
  clipboard->setEnabled(false);
  EXPECT_FALSE(card->toggle()->isOn());
}

TEST_F(MemoryPanelTest, ComingSoonCardsShowTheirInitials) {
  openMemory(MemoryTab::connectors);
  QStringList letters;
  for (ComingSoonCard* card : connectors()->comingSoonCards()) letters << card->tile()->letter();
  EXPECT_EQ(letters, QStringList({"G", "L", "G", "S"}));
  EXPECT_EQ(connectors()->calendarCard()->tile()->letter(), "") << "a glyph, not a letter";
}

// ---- About me -----------------------------------------------------------------------------

TEST(NoteLimit, CutsPastFourHundredCharactersAsTheUserSeesThem) {
  const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");  // one character, four units
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  const QString accented = QString::fromUtf8("e\xCC\x81");  // e and a combining accent
  struct Case {
    const char* name;
    QString text;
    std::optional<QString> cut;  // none: left alone
  };
  const Case cases[] = {
      {"empty", QString(), std::nullopt},
      {"exactly 400", QString(400, u'a'), std::nullopt},
      {"401", QString(401, u'a'), QString(400, u'a')},
      {"500 pasted", QString(500, u'b'), QString(400, u'b')},
      {"399 and a flag", QString(399, u'a') + flag, std::nullopt},
      {"400 and a flag", QString(400, u'a') + flag, QString(400, u'a')},
      {"400 families", family.repeated(400), std::nullopt},
      {"401 families", family.repeated(401), family.repeated(400)},
      {"cut between accented letters", accented.repeated(401), accented.repeated(400)},
  };
  for (const Case& c : cases) {
    std::optional<QString> got;
    limitText(c.text, [&](const QString& cut) { got = cut; });
    EXPECT_EQ(got, c.cut) << c.name;
  }
}

TEST_F(MemoryPanelTest, AboutMeHeldToTheLimitAndSavedOnlyBySave) {
  openMemory(MemoryTab::about);
  AboutTab* about = panel->about();
  EXPECT_EQ(about->counter()->text(), "0/400");

  about->editor()->editor()->setFocus();
  QTest::keyClicks(about->editor()->editor(), "Designer in Lisbon");
  EXPECT_EQ(store->aboutMe(), "Designer in Lisbon");
  EXPECT_EQ(about->counter()->text(), "18/400");
  EXPECT_EQ(openStore()->aboutMe(), "") << "typing does not save";
  click(about->saveButton());
  EXPECT_EQ(openStore()->aboutMe(), "Designer in Lisbon");

  // A paste past the limit keeps the first 400; a flag counts once.
  const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
  about->editor()->editor()->selectAll();
  about->editor()->editor()->insertPlainText(flag + QString(500, u'x'));
  EXPECT_EQ(store->aboutMe(), flag + QString(399, u'x'));
  EXPECT_EQ(about->editor()->text(), store->aboutMe());
  EXPECT_EQ(about->counter()->text(), "400/400");
  QTest::keyClicks(about->editor()->editor(), "y");
  EXPECT_EQ(graphemeCount(store->aboutMe()), 400);
  picture("settings-memory-about-full", {.noScrolling = true});

  // Emptied and saved: an empty text is stored.
  about->editor()->editor()->clear();
  click(about->saveButton());
  EXPECT_EQ(openStore()->aboutMe(), "");
}

TEST_F(MemoryPanelTest, AStoredTextPastTheLimitIsCutOnlyByAnEdit) {
  store->setAboutMe(QString(450, u'a'));  // written elsewhere before the window
  openMemory(MemoryTab::about);
  AboutTab* about = panel->about();
  EXPECT_EQ(about->counter()->text(), "450/400");
  EXPECT_EQ(store->aboutMe().size(), 450);
  about->editor()->editor()->moveCursor(QTextCursor::End);
  QTest::keyClick(about->editor()->editor(), Qt::Key_Backspace);
  EXPECT_EQ(store->aboutMe(), QString(400, u'a'));
  EXPECT_EQ(about->counter()->text(), "400/400");

  // Whatever the tab did, a save stores at most 400.
  closeWindow();
  store->setAboutMe(QString(420, u'c'));
  store->saveSettings();
  EXPECT_EQ(openStore()->aboutMe(), QString(400, u'c'));
}

}  // namespace
}  // namespace quen
