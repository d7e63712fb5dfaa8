#pragma once
// The first-run flow: which of its eight steps is current, which way the
// last move went, what the try-it step has seen, and the onboarding window.
// The current step is stored in the user defaults ("onboardingStep") on
// every assignment, so a relaunch resumes there; "onboardingDone" is set
// when the flow is finished. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace quen {

class Permissions;
class SystemAutocomplete;

class Onboarding : public QObject {
  Q_OBJECT
  Q_PROPERTY(int step READ stepValue NOTIFY stepChanged)
  Q_PROPERTY(bool forward READ forward NOTIFY forwardChanged)
  Q_PROPERTY(bool sawSuggestion READ sawSuggestion NOTIFY sawSuggestionChanged)
  Q_PROPERTY(bool acceptedSuggestion READ acceptedSuggestion NOTIFY acceptedSuggestionChanged)

 public:
  enum class Step { welcome = 0, access, model, privacy, tryIt, context, done, promise };
  static constexpr int stepCount = 8;
  static std::optional<Step> stepFrom(int raw);

  // The window's content, made for this controller; the controller makes it
  // a frameless 820 × 600 window titled "Welcome to Quenbrook".
  using WindowMaker = std::function<QWidget*(Onboarding&)>;

  struct Services {
    WindowMaker makeWindow = {};
    Permissions* permissions = nullptr;  // watched while the window is open
    // Gives every made window the application's commands (may stay unset).
    std::function<void(QWidget&)> decorate = {};
  };

  static Onboarding& shared();

  // Reads the step from "onboardingStep" (missing or out of range: welcome).
  explicit Onboarding(QObject* parent = nullptr);
  ~Onboarding() override;

  void setServices(Services services) { services_ = std::move(services); }

  Step step() const { return step_; }
  int stepValue() const { return static_cast<int>(step_); }
  bool forward() const { return forward_; }
  bool sawSuggestion() const { return sawSuggestion_; }
  bool acceptedSuggestion() const { return acceptedSuggestion_; }
  QWidget* window() const { return window_; }
  bool isWindowKey() const;
  // Whether the last change of step should be shown moving (a move with
  // `go`, `next` or `back`) or at once (finishing, resetting).
  bool stepAnimated() const { return stepAnimated_; }

  // Stores and shows `step` at once.
  void setStep(Step step);
  // Moves to `target`, animated; the current step does nothing.
  void go(Step target);
  void next();
  void back();
  // "onboardingDone", the first step again, and the window closed.
  void finish();

  // The suggestion notifications while on the try-it step.
  void suggestionShown();
  void suggestionAccepted();
  void markShown();
  void markAccepted();
  void resetPractice();

  // Opens the window, or brings the open one to the front.
  void show();
  // Follows the system-wide controller's shown and accepted suggestions.
  void listenTo(SystemAutocomplete& controller);

 signals:
  void stepChanged();
  void forwardChanged();
  void sawSuggestionChanged();
  void acceptedSuggestionChanged();
  void windowChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void assignStep(Step step, bool animated);
  void setForward(bool forward);
  void setFlags(bool saw, bool accepted);
  void raiseWindow();
  void windowClosing();

  Services services_;
  Step step_ = Step::welcome;
  bool forward_ = true;
  bool sawSuggestion_ = false;
  bool acceptedSuggestion_ = false;
  bool stepAnimated_ = false;
  QPointer<QWidget> window_;
  QList<QMetaObject::Connection> observers_;
};

}  // namespace quen
