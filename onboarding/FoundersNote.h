#pragma once
// The makers' note at the foot of the done step: the two founders'
// portraits, tilted apart and in greyscale, beside the signature and two
// short lines. The whole note is one element for assistive technology, so
// it is drawn here rather than built of labels. Main thread only.

#include "onboarding/art/PersonAvatar.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <array>

namespace quen {

class FoundersNote : public QWidget {
  Q_OBJECT
 public:
  explicit FoundersNote(QWidget* parent = nullptr);

  // The first founder's portrait is drawn on top, turned anticlockwise.
  static const std::array<PersonAvatar::Person, 2>& founders();
  // "<first> & <second>, Co-Founders".
  static QString signature();
  // The signature and the two lines below it, in order.
  static QStringList lines();

  static constexpr qreal photoSize = 36;
  static constexpr qreal photoGap = 2;
  static constexpr qreal photoRadius = 10;
  static constexpr qreal tilt = 6;  // degrees each portrait is turned
  // Room around the portraits for their tilt, outline and shadow.
  static constexpr int overhang = 6;

  // Where the portrait of founder `index` sits before it is turned.
  QRectF photoFrame(int index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void paintPortrait(QPainter& painter, int index) const;

  std::array<QImage, 2> photos_;  // greyscale
  qreal textLeft_ = 0;
  QSize size_;
};

}  // namespace quen
