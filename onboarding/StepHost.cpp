#include "onboarding/StepHost.h"

#include <QWidget>

#include <map>

namespace quen {
namespace {

std::map<Onboarding::Step, StepMaker>& makers() {
  static std::map<Onboarding::Step, StepMaker> m;
  return m;
}

}  // namespace

void setStepView(Onboarding::Step step, StepMaker maker) {
  if (maker)
    makers()[step] = std::move(maker);
  else
    makers().erase(step);
}

StepMaker stepView(Onboarding::Step step) {
  const auto it = makers().find(step);
  return it != makers().end() ? it->second : builtInStepView(step);
}

namespace {

std::map<Illustration, IllustrationMaker>& illustrations() {
  static std::map<Illustration, IllustrationMaker> m;
  return m;
}

QSize illustrationSize(Illustration which) {
  switch (which) {
    case Illustration::appDemo: return {600, 300};
    case Illustration::settingsPane: return {340, 290};
    case Illustration::menuBar: return {340, 300};
  }
  return {};
}

}  // namespace

void setIllustrationView(Illustration which, IllustrationMaker maker) {
  if (maker)
    illustrations()[which] = std::move(maker);
  else
    illustrations().erase(which);
}

QWidget* makeIllustration(Illustration which, QWidget* parent) {
  const auto it = illustrations().find(which);
  QWidget* view = it != illustrations().end() ? it->second(parent) : nullptr;
  if (!view) view = new QWidget(parent);
  view->setParent(parent);
  if (which == Illustration::appDemo)
    view->setFixedWidth(illustrationSize(which).width());
  else
    view->setFixedSize(illustrationSize(which));
  if (it == illustrations().end()) view->setMinimumHeight(illustrationSize(which).height());
  return view;
}

}  // namespace quen
