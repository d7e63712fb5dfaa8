#include "settings/SettingsView.h"

#include "settings/FeedbackPanel.h"
#include "settings/PreferencesPanel.h"
#include "settings/UpdateControl.h"
#include "settings/styles/Pills.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/KeyCap.h"
#include "settings/styles/Palette.h"
#include "settings/testing/SettingsFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace quen {
namespace {

class SettingsViewTest : public testing::SettingsTest {};

QStringList titles(const QList<SidebarEntry*>& entries) {
  QStringList out;
  for (const SidebarEntry* e : entries) out << e->text();
  return out;
}

TEST_F(SettingsViewTest, OpensOnPreferencesWithSixEntriesAndNoDev) {
  openWindow();
  EXPECT_EQ(titles(view->sidebarEntries()),
            QStringList({"Preferences", "Models", "Memory", "Common phrases", "Disabled sites", "Feedback"}));
  EXPECT_EQ(view->panel(), SettingsPanel::preferences);
  for (const SidebarEntry* e : view->sidebarEntries()) {
    const bool shown = e->panel() == SettingsPanel::preferences;
    EXPECT_EQ(e->selected(), shown) << e->text().toStdString();
    EXPECT_EQ(e->fillColor(), shown ? Palette::ink() : QColor(Qt::transparent));
    EXPECT_EQ(e->titleColor(), shown ? Palette::paper() : Palette::ink());
    EXPECT_EQ(e->cursor().shape(), Qt::PointingHandCursor);
  }
  EXPECT_TRUE(view->preferences()->isVisible());
  picture("settings-preferences");
}

TEST_F(SettingsViewTest, EntriesSwitchPanelsAndDraftsSurvive) {
  openWindow();
  click(view->entry(SettingsPanel::feedback));
  EXPECT_EQ(view->panel(), SettingsPanel::feedback);
  EXPECT_TRUE(view->entry(SettingsPanel::feedback)->selected());
  EXPECT_FALSE(view->entry(SettingsPanel::preferences)->selected());
  ASSERT_TRUE(view->feedback()->isVisible());
  QTest::keyClicks(view->feedback()->editor(), "Half a thought");

  click(view->entry(SettingsPanel::phrases));
  EXPECT_FALSE(view->feedback()->isVisible());
  click(view->entry(SettingsPanel::feedback));
  EXPECT_EQ(view->feedback()->draft(), "Half a thought");

  // A new window starts empty again.
  closeWindow();
  openWindow();
  EXPECT_EQ(view->panel(), SettingsPanel::preferences);
  EXPECT_EQ(view->feedback()->draft(), "");
}

TEST_F(SettingsViewTest, VersionLineAndGeometry) {
  openWindow();
  EXPECT_EQ(view->versionLabel()->text(), "v1.4");
  EXPECT_EQ(view->versionLabel()->toolTip(), "1.4 (57)");
  EXPECT_EQ(view->minimumSize(), QSize(880, 760));

  view->resize(1200, 900);
  QApplication::processEvents();
  const QRect card = view->card()->geometry();
  EXPECT_EQ(card.size(), QSize(832, 704));
  EXPECT_EQ(card.center(), view->rect().center());
  picture("settings-large-window");

  closeWindow();
  version = {};
  openWindow();
  EXPECT_EQ(view->versionLabel()->text(), "v?");
  EXPECT_EQ(view->versionLabel()->toolTip(), "? (?)");
}

class FakeUpdates : public UpdateControl {
 public:
  std::optional<QString> pendingVersion() const override { return waiting; }
  bool canCheckForUpdates() const override { return canCheck; }
  void checkForUpdates() override { ++checks; }
  void installPendingNow() override { ++installs; }
  std::optional<QString> waiting;
  bool canCheck = true;
  int checks = 0, installs = 0;
};

TEST_F(SettingsViewTest, TheUpdateButtonChecksOrRestartsIntoTheWaitingVersion) {
  FakeUpdates fake;
  updates = &fake;
  openWindow();
  PillButton* button = view->updateButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), "Check for a newer version");
  click(button);
  EXPECT_EQ(fake.checks, 1);

  fake.canCheck = false;  // a check is under way
  emit fake.canCheckForUpdatesChanged();
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->toolTip(), "Check for a newer version");
  click(button);
  EXPECT_EQ(fake.checks, 1);

  fake.waiting = "1.6";  // downloaded and waiting, enabled even while no check may start
  emit fake.pendingVersionChanged();
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->toolTip(), "Restart into version 1.6");
  picture("settings-update-waiting");
  click(button);
  EXPECT_EQ(fake.installs, 1);
  EXPECT_EQ(fake.checks, 1);
}

TEST_F(SettingsViewTest, WithoutATrayTheSidebarOffersQuit) {
  openWindow();
  EXPECT_EQ(view->quitButton(), nullptr);  // the tray's menu quits
  closeWindow();

  int quits = 0;
  quit = [&] { ++quits; };
  openWindow();
  PillButton* button = view->quitButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Quit Quenbrook");
  EXPECT_TRUE(button->isVisible());
  // Under the version line, whole, inside the sidebar.
  const QRect version(view->versionLabel()->mapTo(view.get(), QPoint()), view->versionLabel()->size());
  const QRect shown(button->mapTo(view.get(), QPoint()), button->size());
  EXPECT_GE(shown.top(), version.bottom());
  EXPECT_GE(shown.width(), button->sizeHint().width());
  EXPECT_LE(shown.right(), view->card()->mapTo(view.get(), QPoint()).x() + SettingsView::sidebarWidth);
  EXPECT_LE(shown.bottom(), view->card()->geometry().bottom());
  picture("settings-quit-without-tray");
  click(button);
  EXPECT_EQ(quits, 1);
}

TEST_F(SettingsViewTest, DevPanelShowsOnlyInAViewMadeForIt) {
  openWindow(SettingsPanel::dev);
  EXPECT_EQ(view->panel(), SettingsPanel::dev);
  EXPECT_TRUE(view->panelWidget(SettingsPanel::dev)->isVisible());
  EXPECT_EQ(view->entry(SettingsPanel::dev), nullptr);
  for (const SidebarEntry* e : view->sidebarEntries()) EXPECT_FALSE(e->selected());
}

// ---- Preferences ----------------------------------------------------------------

TEST_F(SettingsViewTest, PreferencesShowTheKeysAndTheSwitchSavesOnlyWhenFlipped) {
  openWindow();
  QStringList caps;
  for (const KeyCap* cap : view->preferences()->findChildren<KeyCap*>()) caps << cap->label();
  EXPECT_EQ(caps, QStringList({"Tab", "Escape", "Alt", "←", "→"}));

  // A value the store holds but never saved: showing it saves nothing.
  store->setResizeKeysEnabled(true);
  EXPECT_TRUE(view->preferences()->resizeSwitch()->isOn());
  EXPECT_FALSE(openStore()->resizeKeysEnabled());

  // Clicking the label changes nothing; the track flips and saves.
  click(view->preferences()->resizeSwitch()->label());
  EXPECT_TRUE(store->resizeKeysEnabled());
  click(view->preferences()->resizeSwitch()->track());
  EXPECT_FALSE(store->resizeKeysEnabled());
  click(view->preferences()->resizeSwitch()->track());
  EXPECT_TRUE(openStore()->resizeKeysEnabled());
  click(view->preferences()->resizeSwitch()->track());

  // After a restart the window shows the saved choice.
  closeWindow();
  store = openStore();
  openWindow();
  EXPECT_FALSE(view->preferences()->resizeSwitch()->isOn());
}

}  // namespace
}  // namespace quen
