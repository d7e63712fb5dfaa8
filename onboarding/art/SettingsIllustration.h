#pragma once
// A drawn Quenbrook window opened at its permissions and one permission's
// pane, with Quenbrook's row and switch in the pane's list, and below it a
// banner that says what to do. While the permission is missing the row's
// highlight swings softly; once `granted` the switch slides on and the
// banner says so. Takes no input; one accessible element.
// Main thread only.

#include "onboarding/art/Motion.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace quen {

class SettingsIllustration : public QWidget {
  Q_OBJECT
 public:
  SettingsIllustration(const QString& paneName, bool granted, ArtOptions options = {}, QWidget* parent = nullptr);

  QString paneName() const { return paneName_; }
  void setPaneName(const QString& name);
  bool granted() const { return granted_; }
  void setGranted(bool granted);
  bool pulse() const { return pulse_.running(); }

  // What is drawn now, for tests: row B's highlight opacity (0 when clear)
  // and where its switch knob is (0 off .. 1 on).
  qreal rowHighlight() const;
  qreal rowSwitch() const { return switchOn_.value(clock_.monotonic()); }
  QString bannerText() const;

  static QColor settingsBlue();  // #007AFF
  static constexpr QSize frame{340, 290};

  QSize sizeHint() const override { return frame; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void updateLabel();
  void paintSidebar(QPainter& p, const QRectF& box) const;
  void paintPane(QPainter& p, const QRectF& box) const;
  void paintBanner(QPainter& p) const;
  bool moving() const;

  QString paneName_;
  bool granted_;
  Clock& clock_;
  Swing pulse_{0.15, 0.7, Millis(1000)};
  Glide switchOn_;
  Glide bannerDone_;
  FrameTicker ticker_;
};

}  // namespace quen
