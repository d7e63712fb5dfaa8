#include "settings/DisabledSitesPanel.h"

#include "settings/PanelText.h"
#include "settings/SettingsView.h"
#include "settings/styles/Pills.h"
#include "settings/testing/SettingsFixture.h"

#include <QApplication>
#include <QLabel>

namespace quen {
namespace {

class DisabledSitesTest : public testing::SettingsTest {
 protected:
  void pause(const QString& host) {
    store->setContext(host, false);
    store->setEnabledHere(false);
    QApplication::processEvents();
  }
  QStringList shownHosts() const {
    QStringList out;
    for (const DisabledSitesPanel::Row& r : view->disabledSites()->rows()) out << r.host->fullText();
    return out;
  }
};

TEST_F(DisabledSitesTest, ListFollowsTheStoreInSortedOrderAndTurnsSitesOnAgain) {
  openWindow(SettingsPanel::disabledSites);
  DisabledSitesPanel* panel = view->disabledSites();
  EXPECT_TRUE(panel->emptyText()->isVisible());
  EXPECT_EQ(panel->emptyText()->text(), "None — on everywhere.");
  EXPECT_TRUE(panel->rows().isEmpty());
  picture("settings-disabled-sites-empty");

  // Paused from the popup while the window is open.
  pause("b.example");
  pause("a.example");
  EXPECT_EQ(shownHosts(), QStringList({"a.example", "b.example"}));
  EXPECT_FALSE(panel->emptyText()->isVisible());
  picture("settings-disabled-sites");

  click(panel->rows()[0].turnOn);
  QApplication::processEvents();
  EXPECT_EQ(store->disabledHosts(), QStringList{"b.example"});
  EXPECT_EQ(shownHosts(), QStringList{"b.example"});
  EXPECT_EQ(openStore()->disabledHosts(), QStringList{"b.example"});  // the record went too

  click(panel->rows()[0].turnOn);
  QApplication::processEvents();
  EXPECT_TRUE(store->disabledHosts().isEmpty());
  EXPECT_TRUE(panel->emptyText()->isVisible());
  EXPECT_TRUE(openStore()->disabledHosts().isEmpty());
}

TEST_F(DisabledSitesTest, ALongHostIsCutOnOneLineAndTheButtonKeepsItsPlace) {
  const QString longHost = "a-very-long-subdomain-name-for-testing." + QString(120, QLatin1Char('x')) + ".example";
  pause(longHost);
  pause("short.example");
  openWindow(SettingsPanel::disabledSites);
  const auto rows = view->disabledSites()->rows();
  ASSERT_EQ(rows.size(), 2);
  const DisabledSitesPanel::Row& cut = rows[0];
  const DisabledSitesPanel::Row& whole = rows[1];
  EXPECT_EQ(cut.host->fullText(), longHost);
  EXPECT_TRUE(cut.host->text().endsWith(QStringLiteral("…")));
  EXPECT_EQ(whole.host->text(), "short.example");
  EXPECT_EQ(cut.row->height(), whole.row->height());
  EXPECT_EQ(cut.turnOn->geometry().right(), whole.turnOn->geometry().right());
  EXPECT_LE(cut.host->geometry().right(), cut.turnOn->geometry().left());
  picture("settings-disabled-sites-long-host", {.allowElision = true});
}

}  // namespace
}  // namespace quen
