#pragma once
// What the try-it step and its practice box need of the onboarding that
// hosts them: its step, moving between steps, the practice flags and
// whether its window has the keyboard. Main thread only.

namespace quen {

class PracticeHost {
 public:
  virtual ~PracticeHost() = default;

  // The onboarding's step number, 0 to 7.
  virtual int step() const = 0;
  virtual void goToStep(int step) = 0;
  virtual bool acceptedSuggestion() const = 0;
  virtual void resetPracticeFlags() = 0;
  // A suggestion was shown / taken in the practice field.
  virtual void noteSawSuggestion() = 0;
  virtual void noteAccepted() = 0;
  // The onboarding window is the application's key window.
  virtual bool isWindowKey() const = 0;
};

}  // namespace quen
