#pragma once
// A small film of pausing suggestions for one application from the top
// bar: a drawn pointer moves to Quenbrook's tray item and clicks, the popup
// opens, the pointer turns "This app" off and, after a while, on again,
// moves away, and the popup closes; then it starts over while on screen.
// With reduced motion it stands still with the popup open and no pointer.
// Takes no input; one accessible element. Coordinates are the picture's
// own, 340 × 300, origin top-left. Main thread only.

#include "onboarding/art/Motion.h"

#include <QPointF>
#include <QWidget>

namespace quen {

class MenuBarIllustration : public QWidget {
  Q_OBJECT
 public:
  explicit MenuBarIllustration(ArtOptions options = {}, QWidget* parent = nullptr);

  // The state the script sets; the drawing follows with its animations.
  QPointF pointer() const { return pointer_.target(); }
  QPointF pointerNow() const { return pointer_.value(runner_.now()); }
  bool iconOn() const { return iconOn_; }
  bool popupOpen() const { return popupOpen_; }
  bool appOn() const { return appOn_; }
  bool pressed() const { return pressed_; }
  bool playing() const { return runner_.running(); }
  bool pointerVisible() const { return !(options_.reduceMotion && options_.reduceMotion()); }

  static constexpr QSize frame{340, 300};
  static constexpr QPointF restingPointer{120, 230};
  static constexpr QPointF trayTarget{242, 14};
  static constexpr QPointF switchTarget{289, 141};
  static constexpr QPointF awayTarget{140, 250};
  static constexpr QPointF popupAt{82, 38};
  static constexpr qreal popupWidth = 236;

  QSize sizeHint() const override { return frame; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  Script play();
  Script round();
  void paintMenuBar(QPainter& p) const;
  void paintPopup(QPainter& p) const;
  void paintPointer(QPainter& p) const;
  bool moving() const;
  void setIconOn(bool on, const Animation& a);
  void setPopupOpen(bool open, const Animation& a);
  void setAppOn(bool on, const Animation& a);
  void setPressed(bool down, const Animation& a);

  ArtOptions options_;
  PointGlide pointer_{restingPointer};
  bool iconOn_ = false;
  bool popupOpen_ = false;
  bool appOn_ = true;
  bool pressed_ = false;
  Glide iconLit_{0};
  Glide popupShown_{0};
  Glide appSwitch_{1};
  Glide press_{0};
  ScriptRunner runner_;
  FrameTicker ticker_;
};

}  // namespace quen
