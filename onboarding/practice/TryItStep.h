#pragma once
// The onboarding page where the user practises taking a live suggestion,
// in the steps' own frame: a title that counts the practice applications
// ("Try it 1 of 3"), the application's subtitle, and the practice box for
// `app`, re-made for each application. Its forward button reads "Skip for
// now" (outlined) until a suggestion is taken and "Continue" after; both
// walk Mail, Slack, Claude and then on to the next onboarding step; Back
// walks the other way. Main thread only.

#include "core/Clock.h"
#include "onboarding/art/Motion.h"
#include "onboarding/practice/PracticeApp.h"

#include <QWidget>

class QVBoxLayout;

namespace quen {

class AppStore;
class NextButton;
class PracticeEmail;
class PracticeHost;
class QuietButton;
class StepTitle;

class TryItStep : public QWidget {
  Q_OBJECT
 public:
  TryItStep(AppStore& store, PracticeHost& host, PracticeApp app = PracticeApp::mail, Clock& clock = Clock::system(),
            QWidget* parent = nullptr);

  PracticeApp app() const { return app_; }
  // Shows another practice application; the practice flags start over.
  void setApp(PracticeApp app);
  PracticeEmail* box() const { return box_; }

  QString titleText() const { return QStringLiteral("Try it "); }
  // "1 of 3" to "3 of 3".
  QString progressText() const;
  QString subtitleText() const;
  // "Continue" once a suggestion was taken here, else "Skip for now".
  QString forwardText() const;
  NextButton* forwardButton() const;
  QuietButton* backButton() const { return back_; }
  StepTitle* heading() const { return title_; }
  // The practice box fades in when the application changes: its opacity now.
  qreal boxOpacity() const;

  void goForward();
  void goBack();

  static constexpr int contentWidth = 680;

 public slots:
  // Shows the host's practice flags; runs on showing, on a change of
  // application and after a suggestion is taken here. A host whose flags
  // also change elsewhere (a suggestion taken in another application)
  // connects its change signal to it.
  void refresh();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void makeBox();
  void stepFade();

  AppStore& store_;
  PracticeHost& host_;
  Clock& clock_;
  PracticeApp app_;
  StepTitle* title_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  PracticeEmail* box_ = nullptr;
  QuietButton* back_ = nullptr;
  NextButton* skip_ = nullptr;
  NextButton* continue_ = nullptr;
  Glide fade_{1};
};

}  // namespace quen
