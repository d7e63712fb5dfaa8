#include "onboarding/LaunchChecks.h"

#include "onboarding/Onboarding.h"
#include "records/UserDefaults.h"
#include "records/testing/RecordsFixture.h"

#include <QSettings>

namespace quen {
namespace {

class LaunchChecksTest : public testing::RecordsTest {
 protected:
  static QVariant stored(const char* key) {
    return QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).value(key);
  }
  // A copy at `path` with file number `number` (none: unreadable), build `build`.
  static InstalledCopy copyAt(const QString& path, std::optional<quint64> number, const QString& build = "42") {
    InstalledCopy c;
    c.path = path;
    c.build = build;
    c.fileNumber = [number](const QString&) { return number; };
    c.resolved = [](const QString& p) {
      QString r = p;
      return r.replace("/home/u/apps-link/", "/home/u/Applications/");
    };
    c.roots.home = "/home/u";
    return c;
  }
  // Leaves the onboarding mid-way with both choices made.
  static void midOnboarding() {
    setDefault("onboardingDone", true);
    setDefault("onboardingStep", 4);
    setDefault("onboardingPickedModel", true);
    setDefault("onboardingNamePrefilled", true);
  }
  static bool wasReset() {
    return !readBoolDefault("onboardingDone", true) && stored("onboardingStep").toInt() == 0 &&
           !stored("onboardingPickedModel").isValid() && !stored("onboardingNamePrefilled").isValid();
  }
};

TEST_F(LaunchChecksTest, ResetClearsEveryKeyAndRewindsTheController) {
  midOnboarding();
  Onboarding o;
  ASSERT_EQ(o.step(), Onboarding::Step::tryIt);
  resetOnboarding(&o);
  EXPECT_TRUE(wasReset());
  EXPECT_EQ(o.step(), Onboarding::Step::welcome);
}

TEST_F(LaunchChecksTest, ResetsOnlyForAnUnannouncedOtherCopyThatIsNotNewer) {
  struct Case {
    const char* what;
    QVariant previous;  // "installedCopy"
    bool announced;     // "expectNewCopy"
    QVariant lastRun;   // "lastRunBuild"
    QString build;
    bool reset;
  };
  const QString same = "/opt/quenbrook/bin/quenbrook#512";
  const QString other = "/opt/quenbrook/bin/quenbrook#77";
  const Case cases[] = {
      {"first launch of an installed copy", QVariant(), false, 0, "42", false},
      {"the same copy again", same, false, 0, "42", false},
      {"an announced new copy", other, true, 0, "42", false},
      {"a newer build by hand", other, false, 41, "42", false},
      {"the same build dragged over", other, false, 42, "42", true},
      {"an older build", other, false, 43, "42", true},
      {"last run build 1 never counts", other, false, 1, "42", true},
      {"last run build 0 never counts", other, false, 0, "42", true},
      {"an unreadable build counts as 0", other, false, 41, "42a", true},
  };
  for (const auto& c : cases) {
    midOnboarding();
    if (c.previous.isValid()) setDefault("installedCopy", c.previous);
    else removeDefault("installedCopy");
    setDefault("expectNewCopy", c.announced);
    setDefault("lastRunBuild", c.lastRun);
    Onboarding o;
    checkInstalledCopy(copyAt("/opt/quenbrook/bin/quenbrook", 512, c.build), &o);
    EXPECT_EQ(wasReset(), c.reset) << c.what;
    EXPECT_EQ(stored("installedCopy").toString(), same) << c.what;
    EXPECT_FALSE(stored("expectNewCopy").isValid()) << c.what;
  }
}

TEST_F(LaunchChecksTest, AnUninstalledOrUnreadableCopyStoresNothingButUsesTheAnnouncement) {
  for (const InstalledCopy& copy : {copyAt("/home/u/Downloads/quenbrook", 9), copyAt("/usr/bin/quenbrook", std::nullopt)}) {
    midOnboarding();
    setDefault("installedCopy", "/usr/bin/quenbrook#1");
    setDefault("expectNewCopy", true);
    checkInstalledCopy(copy);
    EXPECT_EQ(stored("installedCopy").toString(), "/usr/bin/quenbrook#1") << copy.path.toStdString();
    EXPECT_FALSE(stored("expectNewCopy").isValid());
    EXPECT_FALSE(wasReset());
  }
}

TEST_F(LaunchChecksTest, OnlyACopyInAnInstalledFolderLeavesItsIdentity) {
  struct Case {
    const char* path;
    bool installed;
  };
  const Case cases[] = {
      {"/home/u/.local/lib/Quenbrook/bin/quenbrook", true},
      {"/home/u/Applications/Quenbrook.AppImage", true},
      {"/Applications/Quenbrook.AppImage", true},
      {"/usr/bin/quenbrook", true},
      {"/opt/quenbrook/bin/quenbrook", true},
      {"/home/u/Downloads/Quenbrook.AppImage", false},
      {"/home/u/src/quenbrook/build/bin/quenbrook", false},
      {"/home/u/.localx/quenbrook", false},
  };
  for (const Case& c : cases) {
    removeDefault("installedCopy");
    checkInstalledCopy(copyAt(c.path, 3));
    EXPECT_EQ(stored("installedCopy").isValid(), c.installed) << c.path;
  }
}

TEST_F(LaunchChecksTest, ASymlinkedFolderPassesButTheIdentityKeepsThePathAsStarted) {
  checkInstalledCopy(copyAt("/home/u/apps-link/quenbrook", 5));
  EXPECT_EQ(stored("installedCopy").toString(), "/home/u/apps-link/quenbrook#5");
}

TEST(BuildNumber, ReadsASignAndDigitsOnly) {
  struct Case {
    const char* text;
    qint64 value;
  };
  const Case cases[] = {{"42", 42},   {"+42", 42}, {"-7", -7},  {"007", 7},  {"", 0},     {"+", 0},
                        {"4 2", 0},   {" 42", 0},  {"42.0", 0}, {"0x2A", 0}, {"٤٢", 0},
                        {"9223372036854775807", 9223372036854775807LL},
                        {"9223372036854775808", 0},
                        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
                        {"-9223372036854775809", 0}};
  for (const auto& c : cases) EXPECT_EQ(parseBuildNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(CopyIdentity, IsThePathAndTheNumber) {
  EXPECT_EQ(copyIdentity("/Applications/Quenbrook.app", 512), "/Applications/Quenbrook.app#512");
}

}  // namespace
}  // namespace quen
