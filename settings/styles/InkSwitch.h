#pragma once
// The on/off switch of every window: the caller's label, a flexible space,
// then a capsule track in ink (on) or hairline (off) with a white knob.
// Only the track takes clicks; a disabled switch ignores them and draws
// the whole row at 55 %. No animation. Main thread only.

#include <QWidget>

class QGraphicsOpacityEffect;

namespace quen {

struct InkSwitchStyle {
  bool disabled = false;
};

class InkSwitchTrack;

class InkSwitch : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool on READ isOn WRITE setOn NOTIFY onChanged)

 public:
  // `label` becomes the switch's child; null gives a switch without one.
  explicit InkSwitch(QWidget* label = nullptr, QWidget* parent = nullptr);

  bool isOn() const { return on_; }
  // Shows the value; notifies only on change.
  void setOn(bool on);
  InkSwitchStyle switchStyle() const { return style_; }
  void setSwitchStyle(InkSwitchStyle style);
  QWidget* label() const { return label_; }
  InkSwitchTrack* track() const { return track_; }
  qreal rowOpacity() const;

  static constexpr int trackWidth = 36;
  static constexpr int trackHeight = 22;
  static constexpr int knobSize = 16;
  static constexpr int spacing = 12;

 signals:
  void onChanged(bool on);
  // The user flipped the switch (`on` is the new value).
  void toggled(bool on);

 private:
  friend class InkSwitchTrack;
  void flip();

  bool on_ = false;
  InkSwitchStyle style_;
  QWidget* label_;
  InkSwitchTrack* track_;
  QGraphicsOpacityEffect* fade_;
};

// The clickable track of an `InkSwitch`. Assistive technology reads it as
// a check box named by the switch's label (or its accessible name),
// checked while on.
class InkSwitchTrack : public QWidget {
  Q_OBJECT
 public:
  explicit InkSwitchTrack(InkSwitch& owner);
  QSize sizeHint() const override { return {InkSwitch::trackWidth, InkSwitch::trackHeight}; }
  // Flips the switch as a click would (nothing while disabled).
  void toggle();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  InkSwitch& owner_;
  bool pressed_ = false;
};

}  // namespace quen
