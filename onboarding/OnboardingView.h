#pragma once
// The onboarding window's content: the animated sky behind everything, the
// progress track at the top, the step area where the current step's view
// slides in (from the right going forward, from the left going back) while
// the old one slides out, both fading, the "On-device" badge at the top
// right, the model download strip at the bottom left, and the window's own
// close button. It is moved by dragging its background. Return and
// Ctrl+Return reach the current step's `NextButton`. Main thread only.

#include "onboarding/Motion.h"
#include "onboarding/StepHost.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace quen {

class OnboardingSky;
class ProgressTrack;
class StepArea;

class OnboardingView : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    AppStore* store = nullptr;
    LocalModelEngine* engine = nullptr;
    Permissions* permissions = nullptr;
    MotionPreferences* motion = nullptr;  // none: motion on
  };

  OnboardingView(Onboarding& onboarding, Services services, QWidget* parent = nullptr);
  ~OnboardingView() override;

  // The view of the current step (the incoming one during a transition,
  // hidden until it ends).
  QWidget* stepView() const;
  // Whether a step transition is running.
  bool transitioning() const;
  ProgressTrack* progressTrack() const { return track_; }
  OnboardingSky* sky() const { return sky_; }
  QWidget* badge() const { return badge_; }
  QAbstractButton* closeButton() const { return close_; }
  // The download strip, when there is an engine.
  QWidget* downloadStrip() const { return strip_; }
  // Whether the strip is shown: from the privacy step on, with the local
  // engine chosen (hidden it keeps its place, takes no clicks and is no
  // accessible element).
  bool stripShown() const;

  static constexpr int width = 820;
  static constexpr int height = 600;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void showStep(bool animated);
  void placeOverlays();
  void updateStrip();

  Onboarding& onboarding_;
  Services services_;
  OnboardingSky* sky_;
  ProgressTrack* track_;
  StepArea* area_;
  QWidget* badge_;
  QAbstractButton* close_;
  QWidget* strip_ = nullptr;
};

// The sky with a band of two alike cloud tiles, each 1.6 times the width
// wide, that drifts left by one tile in 160 s and starts over; still when
// the desktop asks for less motion.
class OnboardingSky : public QWidget {
  Q_OBJECT
 public:
  OnboardingSky(MotionPreferences* motion, QWidget* parent);
  // How far the band has moved left, in points (0 up to one tile width).
  double cloudOffset() const;
  double tileWidth() const { return 1.6 * width(); }
  bool drifting() const { return drift_.running(); }

 protected:
  void showEvent(QShowEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  const QPixmap& tile();

  MotionPreferences* motion_;
  Tween drift_;
  QPixmap tile_;
  int drawnOffset_ = -1;
};

// The flow's progress: a faint capsule with an ink fill of (step + 1) / 8
// of its width, at least 8 wide, moving on a spring.
class ProgressTrack : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressTrack(Onboarding::Step current, QWidget* parent = nullptr);
  void setCurrent(Onboarding::Step current, bool animated);
  double fraction() const { return fill_.target(); }
  // The drawn fill width now.
  double fillWidth() const;
  QSize sizeHint() const override { return {764, 5}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Tween fill_;
};

}  // namespace quen
