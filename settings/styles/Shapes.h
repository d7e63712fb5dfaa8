#pragma once
// Drawing helpers the shared styles and the floating cards use: rounded
// shapes with smoothly blended corners and soft shadows painted by hand
// (a widget effect gives only one shadow and cannot draw into a margin).

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace quen {

// A rounded rectangle whose corners blend into the sides (a continuous
// curvature corner); `radius` is clamped to half the shorter side, so a
// radius of half the height gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);

// A shadow of `shape` in `color`, blurred by `radius` (a Gaussian of about
// that reach) and moved by `offset` (y down, in widget coordinates).
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
                 QPointF offset);

}  // namespace quen
