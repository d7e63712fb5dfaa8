#include "onboarding/ModelStep.h"

#include "engines/FoundationBridge.h"
#include "onboarding/testing/OnboardingFixture.h"
#include "platform/sim/SimOnDeviceModel.h"
#include "suggest/EngineAdapters.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace quen {
namespace {

using Availability = OnDeviceModel::Availability;

// The step over a store that asks a simulated on-device model through the
// real bridge and dispatch.
class ModelStepTest : public testing::OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    onDevice.setPresent(false);
    onboarding = std::make_unique<Onboarding>();
  }
  void TearDown() override {
    step.reset();
    store.reset();
    onboarding.reset();
    OnboardingTest::TearDown();
  }
  void open() {
    AppStore::Services services;
    services.clock = &clock;
    services.requestLog = requestLog.get();
    services.engine = &dispatch;
    services.localEngine = &local;
    store = std::make_unique<AppStore>(services, LocalStore::open(storePath()));
    step = std::make_unique<ModelStep>(StepContext{.onboarding = *onboarding, .store = store.get()});
    step->show();
  }
  QAbstractButton* checkAgain() const { return step->findChild<QAbstractButton*>("onboarding.model.checkAgain"); }

  SimOnDeviceModel onDevice;
  FoundationBridge bridge{onDevice, clock};
  DispatchEngine dispatch{{.bridge = &bridge}};
  std::unique_ptr<Onboarding> onboarding;
  std::unique_ptr<AppStore> store;
  std::unique_ptr<ModelStep> step;
};

TEST_F(ModelStepTest, CheckAgainAsksTheOnDeviceModelAndTheRowFollows) {
  open();
  const QString noModel = "Apple Intelligence needs macOS 26 or later. Using the on-device fallback.";
  EXPECT_EQ(store->modelKind(), ModelKind::fallback(noModel));
  EXPECT_FALSE(step->systemRow()->button()->isEnabled());
  ASSERT_TRUE(checkAgain());
  EXPECT_EQ(checkAgain()->toolTip(), noModel);

  // Each answer in turn; an answer equal to the last one changes nothing,
  // not even the rows.
  struct Case {
    bool present;
    Availability availability;
    std::optional<QString> notice;  // none: the row can be chosen
    int changes;
  };
  const Case cases[] = {
      {false, Availability::available, noModel, 0},
      {true, Availability::appleIntelligenceNotEnabled,
       "Apple Intelligence is off in Settings. Using the on-device fallback.", 1},
      {true, Availability::appleIntelligenceNotEnabled,
       "Apple Intelligence is off in Settings. Using the on-device fallback.", 0},
      {true, Availability::available, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    onDevice.setPresent(c.present);
    onDevice.setAvailability(c.availability);
    QSignalSpy changed(store.get(), &AppStore::modelKindChanged);
    ModelChoice* rowBefore = step->systemRow();
    ASSERT_TRUE(checkAgain());
    QTest::mouseClick(checkAgain(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), c.changes) << c.notice.value_or("none").toStdString();
    EXPECT_EQ(step->systemRow() == rowBefore, c.changes == 0);
    EXPECT_EQ(store->modelKind(), c.notice ? ModelKind::fallback(*c.notice) : ModelKind::appleIntelligence());
    EXPECT_EQ(step->systemRow()->button()->isEnabled(), !c.notice);
    if (c.notice) {
      EXPECT_EQ(checkAgain()->toolTip(), *c.notice);
    }
  }

  // Available now: no button, the detail says so, and the row is a choice.
  EXPECT_EQ(step->systemRow()->trailing(), nullptr);
  EXPECT_EQ(step->systemRow()->detailLabel()->text(), "Already on your computer. Nothing to download.");
  QTest::mouseClick(step->systemRow()->button(), Qt::LeftButton);
  EXPECT_EQ(step->chosen(), TypingEngine::apple);
  EXPECT_EQ(store->typingEngine(), TypingEngine::apple);
}

}  // namespace
}  // namespace quen
