#include "overlay/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace quen {

ScreenFlip ScreenFlip::current() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return ScreenFlip(0);
  const QRect desk = primary->virtualGeometry();
  return ScreenFlip(desk.top() + desk.height());
}

QRectF ScreenFlip::toQt(const QRectF& r) const { return {r.x(), height_ - (r.y() + r.height()), r.width(), r.height()}; }

QRectF ScreenFlip::fromQt(const QRectF& r) const { return toQt(r); }

std::vector<ScreenArea> currentScreens() {
  const ScreenFlip flip = ScreenFlip::current();
  std::vector<ScreenArea> screens;
  QList<QScreen*> list = QGuiApplication::screens();
  // The primary screen first, as the logic's "main screen" fallback.
  std::stable_partition(list.begin(), list.end(),
                        [](QScreen* s) { return s == QGuiApplication::primaryScreen(); });
  for (const QScreen* s : list)
    screens.push_back({flip.fromQt(s->geometry()), flip.fromQt(s->availableGeometry())});
  return screens;
}

std::optional<QRectF> visibleFrameFor(const QRectF& anchor, const std::vector<ScreenArea>& screens) {
  if (screens.empty()) return std::nullopt;
  const QPointF centre = anchor.center();
  for (const ScreenArea& s : screens)
    if (s.frame.contains(centre)) return s.visible;
  // Edges count, so a field's zero-height bottom edge overlaps the screen
  // it lies on.
  for (const ScreenArea& s : screens) {
    const QRectF& f = s.frame;
    if (anchor.left() <= f.right() && anchor.right() >= f.left() && anchor.top() <= f.bottom() &&
        anchor.bottom() >= f.top())
      return s.visible;
  }
  return screens.front().visible;
}

std::optional<QPointF> placeCard(const QSizeF& card, const std::optional<QRectF>& caretRect,
                                 const std::optional<QRectF>& fieldRect, const std::vector<ScreenArea>& screens) {
  if (!caretRect && !fieldRect) return std::nullopt;
  const qreal w = card.width(), h = card.height();
  QRectF anchor;
  qreal x = 0;
  if (caretRect) {
    anchor = *caretRect;
    x = caretRect->left() - 10;
  } else {
    anchor = QRectF(fieldRect->left(), fieldRect->top(), fieldRect->width(), 0);
    x = fieldRect->left() + 6;
  }
  // In bottom-left coordinates QRectF's top() is the lowest y.
  const qreal minY = anchor.top(), maxY = anchor.top() + anchor.height();
  const std::optional<QRectF> visible = visibleFrameFor(anchor, screens);
  qreal y = minY - 4 - h;
  if (visible) {
    const qreal vMinX = visible->left(), vMinY = visible->top();
    const qreal vMaxX = vMinX + visible->width(), vMaxY = vMinY + visible->height();
    if (vMinY > y && maxY + 4 + h <= vMaxY) y = maxY + 4;
    x = std::max(x, vMinX + 4);
    y = std::max(y, vMinY + 4);
    x = std::min(x, vMaxX - 4 - w);
    y = std::min(y, vMaxY - 4 - h);
  }
  return QPointF(x, y);
}

}  // namespace quen
