#pragma once
// Screen rectangles as the suggestion logic keeps them (origin at the
// bottom left of the desktop, y up, in points) and as Qt places windows
// (origin top left, y down), and where a floating card goes next to a
// caret. Main thread only.

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace quen {

// One screen in bottom-left coordinates.
struct ScreenArea {
  QRectF frame;
  QRectF visible;  // the work area: panels and docks left out
};

// Converts between the two coordinate systems; both keep the height of the
// desktop (the X root window, as the accessibility layer measures it).
class ScreenFlip {
 public:
  explicit ScreenFlip(qreal desktopHeight) : height_(desktopHeight) {}
  // From the screens Qt knows.
  static ScreenFlip current();

  QRectF toQt(const QRectF& bottomLeft) const;
  QRectF fromQt(const QRectF& topLeft) const;
  qreal desktopHeight() const { return height_; }

 private:
  qreal height_;
};

// Qt's screens in its own order, primary first, in bottom-left coordinates.
std::vector<ScreenArea> currentScreens();

// The visible frame of the screen a rectangle is on: the first whose frame
// contains its centre, else the first it overlaps, else the first screen;
// absent when there is no screen.
std::optional<QRectF> visibleFrameFor(const QRectF& anchor, const std::vector<ScreenArea>& screens);

// The bottom-left corner for a card of `card` size: under the caret (its
// left edge 10 points left of the caret, so text inside 10 points of
// padding starts at the caret) or, without a caret, under the field's
// bottom edge (6 points in); flipped above when it does not fit below,
// then kept 4 points inside the visible frame. Absent when both
// rectangles are missing.
std::optional<QPointF> placeCard(const QSizeF& card, const std::optional<QRectF>& caretRect,
                                 const std::optional<QRectF>& fieldRect, const std::vector<ScreenArea>& screens);

}  // namespace quen
