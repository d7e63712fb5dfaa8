#include "onboarding/InfoSteps.h"
#include "onboarding/ModelStep.h"
#include "onboarding/OnboardingControls.h"
#include "onboarding/PermissionSteps.h"
#include "onboarding/StepHost.h"
#include "onboarding/StepLayout.h"

#include <QVBoxLayout>

namespace quen {
namespace {

using Step = Onboarding::Step;

// The try-it step's frame until its practice view is set: the heading and
// the way on, without the practice field.
QWidget* tryItFrame(const StepContext& c, QWidget* parent) {
  Onboarding& o = c.onboarding;
  auto* next = new NextButton(QStringLiteral("Continue"), {.returnKey = false}, [&o] { o.next(); });
  next->setObjectName(QStringLiteral("onboarding.next"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  auto* heading = new StepTitle(QStringLiteral("Try it"), {});
  heading->setObjectName(QStringLiteral("onboarding.title"));
  column->addWidget(heading, 0, Qt::AlignCenter);
  return new StepLayout([&o] { o.back(); }, body, {next}, parent);
}

}  // namespace

StepMaker builtInStepView(Step step) {
  switch (step) {
    case Step::welcome: return makeWelcomeStep;
    case Step::access: return makeAccessStep;
    case Step::model: return makeModelStep;
    case Step::privacy: return makePrivacyStep;
    case Step::tryIt: return tryItFrame;
    case Step::context: return makeContextStep;
    case Step::done: return makeDoneStep;
    case Step::promise: return makePromiseStep;
  }
  return tryItFrame;
}

}  // namespace quen
