#include "settings/DevPanel.h"

#include "memory/WritingMemory.h"
#include "records/UserDefaults.h"
#include "settings/SettingsView.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/Pills.h"
#include "settings/testing/SettingsFixture.h"

#include <QLabel>

namespace quen {
namespace {

class DevPanelTest : public testing::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    openWindow(SettingsPanel::dev);
    panel = view->dev();
  }
  DevPanel* panel = nullptr;
};

TEST(DevPanelCounts, VisitsAndSpaceAgainstTheLimit) {
  struct Case {
    qint64 visits, bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0 visits · 0 bytes used of 50 MB"},
      {1, 1536, "1 visit · 2 KB used of 50 MB"},
      {2, 1572864, "2 visits · 1.5 MB used of 50 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(DevPanel::countsText(c.visits, c.bytes), QString::fromUtf8(c.text));
}

TEST_F(DevPanelTest, SwitchesWriteTheirSettingsEachTime) {
  EXPECT_EQ(panel->countsLabel()->text(), "0 visits · 0 bytes used of 50 MB");
  picture("settings-dev");

  // Works whether or not the writing memory itself is on.
  setDefault("writingMemoryEnabled", false);
  EXPECT_FALSE(panel->useInSuggestionsSwitch()->isOn());
  click(panel->useInSuggestionsSwitch()->track());
  EXPECT_TRUE(writingMemory->useInPrompt()) << "the running memory is switched";
  EXPECT_TRUE(readBoolDefault("writingMemoryInPrompt"));
  click(panel->useInSuggestionsSwitch()->track());
  EXPECT_FALSE(writingMemory->useInPrompt());
  EXPECT_FALSE(readBoolDefault("writingMemoryInPrompt", true));
  writingMemory->setUseInPrompt(true);
  EXPECT_TRUE(panel->useInSuggestionsSwitch()->isOn());

  click(panel->trainingLogSwitch()->track());
  EXPECT_TRUE(trainingLog->enabled());
  EXPECT_TRUE(readBoolDefault("trainingLogEnabled"));
  click(panel->trainingLogSwitch()->track());
  EXPECT_FALSE(trainingLog->enabled());
  EXPECT_FALSE(readBoolDefault("trainingLogEnabled", true));

  // A change made elsewhere shows.
  trainingLog->setEnabled(true);
  EXPECT_TRUE(panel->trainingLogSwitch()->isOn());
}

TEST_F(DevPanelTest, ButtonsOpenTheirWindowsAndTheOnboarding) {
  click(panel->viewSavedDataButton());
  click(panel->viewTrainingLogButton());
  click(panel->openRequestLogButton());
  EXPECT_EQ(opened, QStringList({"writing-memory", "training-log", "log"}));
  click(panel->viewOnboardingButton());
  click(panel->viewOnboardingButton());
  EXPECT_EQ(onboardingShown, 2);
  EXPECT_TRUE(view->isVisible());  // the settings window stays open
}

}  // namespace
}  // namespace quen
