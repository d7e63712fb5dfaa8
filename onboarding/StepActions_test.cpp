#include "onboarding/StepActions.h"

#include "onboarding/DownloadProgress.h"
#include "onboarding/testing/OnboardingFixture.h"
#include "records/UserDefaults.h"

#include <QDir>
#include <QFile>

namespace quen {
namespace {

class StepActionsTest : public testing::OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    store = makeStore();
  }
  static void installModel(const LocalModel& m) {
    ASSERT_TRUE(QDir().mkpath(modelFolder(m)));
    QFile f(modelFolder(m) + "/config.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  std::unique_ptr<AppStore> store;
};

TEST_F(StepActionsTest, TheNameIsOnlyTheLeadingSentenceOfAboutMe) {
  struct Case {
    const char* about;
    const char* name;      // typed and saved
    const char* prefill;   // what the field shows for `about`
    const char* after;     // About me after saving `name`
  };
  const Case cases[] = {
      {"", "  Maya ", "", "My name is Maya."},
      {"My name is Maya.", "", "Maya", ""},
      {"My name is Maya.", "Maya", "Maya", "My name is Maya."},
      {"  My name is Maya.\n", "Mia", "Maya", "My name is Mia."},
      {"I teach maths.", "Maya", "", "I teach maths."},
      {"my name is Maya.", "Mia", "", "my name is Maya."},  // the user's own words
      // Facts after the name sentence survive a new name or an empty one.
      {"My name is Ann. PM in Berlin, CET.", "Anna", "Ann", "My name is Anna. PM in Berlin, CET."},
      {"My name is Ann. PM in Berlin, CET.", "", "Ann", "PM in Berlin, CET."},
      {"My name is Maya. I teach.", "Maya", "Maya", "My name is Maya. I teach."},
      {"My name is Ann.\nBooking link: cal.example/ann", "Ann B", "Ann", "My name is Ann B.\nBooking link: cal.example/ann"},
      {"My name is Maya", "Mia", "Maya", "My name is Mia."},
      {"My name is Dr.Who... Time traveller.", "Who", "Dr.Who", "My name is Who. Time traveller."},
      // Titles and initials keep their full stops inside the name.
      {"My name is Dr. Smith. I teach.", "Dr. Smith", "Dr. Smith", "My name is Dr. Smith. I teach."},
      {"My name is Dr. Smith. I teach.", "Dr. Jones", "Dr. Smith", "My name is Dr. Jones. I teach."},
      {"My name is Dr. Smith. I teach.", "", "Dr. Smith", "I teach."},
      {"My name is Ann. I teach.", "Dr. Ann Lee", "Ann", "My name is Dr. Ann Lee. I teach."},
      {"My name is J. R. R. Tolkien. I write.", "J. R. R. Tolkien", "J. R. R. Tolkien",
       "My name is J. R. R. Tolkien. I write."},
      {"My name is Mrs. Ann B. Lee.\nBooking link: cal.example/ann", "Ann", "Mrs. Ann B. Lee",
       "My name is Ann.\nBooking link: cal.example/ann"},
      {"My name is Sam Lee Jr. I teach.", "Sam Lee Jr.", "Sam Lee Jr", "My name is Sam Lee Jr. I teach."},
      {"My name is Prof. Ng", "Prof. Ng", "Prof. Ng", "My name is Prof. Ng."},
  };
  for (const auto& c : cases) {
    const QString about = QString::fromUtf8(c.about);
    setDefault("onboardingNamePrefilled", true);
    EXPECT_EQ(initialName(about), QString::fromUtf8(c.prefill)) << c.about;
    store->setAboutMe(about);
    saveName(QString::fromUtf8(c.name), *store);
    EXPECT_EQ(store->aboutMe(), QString::fromUtf8(c.after)) << c.about << " + " << c.name;
  }
}

TEST_F(StepActionsTest, TheAccountNameIsOfferedOnlyUntilTheFirstSave) {
  removeDefault("onboardingNamePrefilled");
  EXPECT_EQ(initialName("  "), fullUserName().trimmed());
  store->setAboutMe("I teach maths.");
  saveName("Anything", *store);
  EXPECT_TRUE(readBoolDefault("onboardingNamePrefilled"));
  EXPECT_EQ(initialName(""), "");
}

TEST_F(StepActionsTest, ProposesTheChosenInstalledModelElseTheFirstInstalledElseTheDefault) {
  const LocalModel& second = catalog().at(1);
  const LocalModel& third = catalog().at(2);
  store->setLocalModelID(third.id);
  store->setTypingEngine(TypingEngine::local);
  EXPECT_EQ(proposedModel(*store).id, defaultModel().id);  // nothing installed
  installModel(second);
  EXPECT_EQ(proposedModel(*store).id, second.id);
  installModel(third);
  EXPECT_EQ(proposedModel(*store).id, third.id);
  store->setTypingEngine(TypingEngine::apple);
  EXPECT_EQ(proposedModel(*store).id, second.id);  // catalogue order when not on the local engine
  store->setLocalModelID("no-such-model");
  store->setTypingEngine(TypingEngine::local);
  EXPECT_EQ(proposedModel(*store).id, second.id);
}

TEST_F(StepActionsTest, TheModelIsPickedOnceAfterAReset) {
  installModel(catalog().at(1));
  store->setTypingEngine(TypingEngine::apple);
  pickModelOnce(*store);
  EXPECT_EQ(store->localModelID(), catalog().at(1).id);
  EXPECT_EQ(store->typingEngine(), TypingEngine::local);
  store->setTypingEngine(TypingEngine::apple);
  pickModelOnce(*store);
  EXPECT_EQ(store->typingEngine(), TypingEngine::apple);
}

TEST_F(StepActionsTest, HeadingAndDetailSayWhetherTheModelIsHere) {
  const LocalModel& m = defaultModel();
  EXPECT_EQ(modelChoiceDetail(m), "By Google, faster and smarter. A one-time 4.9 GB download.");
  EXPECT_EQ(modelStepHeading(m, true).subtitle,
            "It runs on your computer, so what you type is never sent anywhere. You can change it later in Settings.");
  installModel(m);
  EXPECT_EQ(modelChoiceDetail(m), "By Google, faster and smarter. Already on this computer.");
  EXPECT_EQ(modelStepHeading(m, true).subtitle,
            "Gemma 4 E2B is ready. It runs on your computer, so what you type is never sent anywhere.");
  EXPECT_EQ(modelStepHeading(m, false).title, "Choose your AI model");
  LocalModel small;
  small.id = "small-test";
  small.maker = "Alibaba";
  small.downloadGB = 0.8;
  EXPECT_EQ(modelChoiceDetail(small), "By Alibaba. A one-time 0.8 GB download.");
}

TEST(TimeLeft, PhrasesAtTheThresholds) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {{0, "less than a minute left"},       {44, "less than a minute left"},
                        {45, "about a minute left"},          {89, "about a minute left"},
                        {90, "about 2 min left"},             {3570, "about 60 min left"},
                        {3599, "about 60 min left"},          {3600, "about 1 hr left"},
                        {5400, "about 1 hr 30 min left"},     {7170, "about 2 hr left"},
                        {7290, "about 2 hr 2 min left"}};
  for (const auto& c : cases) EXPECT_EQ(timeLeftText(c.seconds, false), c.text) << c.seconds;
  EXPECT_EQ(timeLeftText(10, true), "estimating time");

  Install install;
  install.bytesTotal = 1000;
  install.bytesDone = 400;
  EXPECT_EQ(timeLeftText(install), "estimating time");  // no speed yet
  install.bytesPerSecond = 0.1;
  EXPECT_EQ(timeLeftText(install), "about 1 hr 40 min left");
  install.bytesDone = 2000;  // more than the total
  EXPECT_EQ(timeLeftText(install), "less than a minute left");
  install.bytesTotal = 0;
  EXPECT_EQ(timeLeftText(install), "estimating time");
}

TEST(ProgressText, DropsTheFractionAndDoesNotClamp) {
  EXPECT_EQ(percentText(0), "0%");
  EXPECT_EQ(percentText(0.999), "99%");
  EXPECT_EQ(percentText(0.42), "42%");
  EXPECT_EQ(percentText(1.2), "120%");
}

}  // namespace
}  // namespace quen
