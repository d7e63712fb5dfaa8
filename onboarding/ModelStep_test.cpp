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

  SimOnDeviceModel onDevice;
  FoundationBridge bridge{onDevice, clock};
  DispatchEngine dispatch{{.bridge = &bridge}};
  std::unique_ptr<Onboarding> onboarding;
  std::unique_ptr<AppStore> store;
  std::unique_ptr<ModelStep> step;
};

TEST_F(ModelStepTest, WithoutASystemModelTheSecondRowIsTheBuiltInPhrases) {
  open();
  const QString noModel = "This computer has no built-in language model. Built-in phrases fill in until a model is installed.";
  EXPECT_EQ(store->modelKind(), ModelKind::fallback(noModel));
  ModelChoice* row = step->systemRow();
  EXPECT_EQ(row->detailLabel()->text(), noModel);
  EXPECT_EQ(row->trailing(), nullptr) << "nothing to check again: no system model will appear";
  EXPECT_TRUE(row->button()->isEnabled());
  EXPECT_EQ(step->findChild<QAbstractButton*>("onboarding.model.checkAgain"), nullptr);
  EXPECT_FALSE(row->findChild<RatingsRow*>()) << "the phrases have no ratings of a model";

  // A system model (scripted; Linux has none) shows as itself.
  onDevice.setPresent(true);
  onDevice.setAvailability(Availability::available);
  store->noteAvailability();
  EXPECT_EQ(store->modelKind(), ModelKind::appleIntelligence());
  EXPECT_EQ(step->systemRow()->detailLabel()->text(), "Already on your computer. Nothing to download.");
  EXPECT_TRUE(step->systemRow()->findChild<RatingsRow*>());
  onDevice.setPresent(false);
  store->noteAvailability();

  // Choosing the phrases goes on without a model.
  QTest::mouseClick(step->systemRow()->button(), Qt::LeftButton);
  EXPECT_EQ(step->chosen(), TypingEngine::apple);
  EXPECT_EQ(store->typingEngine(), TypingEngine::apple);
}

}  // namespace
}  // namespace quen
