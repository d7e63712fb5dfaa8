#pragma once
// How the onboarding window gets the view of each step. The window asks
// the maker of the current step for a fresh view every time the step
// becomes current; a maker set with `setStepView` replaces the built-in
// view of its step (the try-it step's practice, for one). Main thread only.

#include "onboarding/Onboarding.h"

#include <functional>

class QWidget;

namespace quen {

class AppStore;
class LocalModelEngine;
class MotionPreferences;
class Permissions;

// What a step view may use; any pointer may be null in tests of the frame.
struct StepContext {
  Onboarding& onboarding;
  AppStore* store = nullptr;
  LocalModelEngine* engine = nullptr;
  Permissions* permissions = nullptr;
  MotionPreferences* motion = nullptr;
};

// Returns the step's view, a child of `parent`; it is deleted when the
// step is left.
using StepMaker = std::function<QWidget*(const StepContext& context, QWidget* parent)>;

// Process-wide; an empty maker restores the built-in view.
void setStepView(Onboarding::Step step, StepMaker maker);
// The maker set for `step`, else the built-in one.
StepMaker stepView(Onboarding::Step step);

// The built-in views (StepViews.cpp).
StepMaker builtInStepView(Onboarding::Step step);

// The animated pictures some steps show; until one is set the step keeps
// its place empty. The access step sets the properties "paneName"
// (QString) and "granted" (bool) on its picture whenever they change.
enum class Illustration {
  appDemo,       // the welcome step's demo, 600 wide
  settingsPane,  // the access step's settings pane, 340 × 290
  menuBar,       // the done step's menu bar, 340 × 300
};
using IllustrationMaker = std::function<QWidget*(QWidget* parent)>;
void setIllustrationView(Illustration which, IllustrationMaker maker);
// The picture, or an empty widget of its size when none is set.
QWidget* makeIllustration(Illustration which, QWidget* parent);

}  // namespace quen
