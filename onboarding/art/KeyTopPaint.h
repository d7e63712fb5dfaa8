#pragma once
// The onboarding's key cap painted into a picture: the label in 12-point
// semibold on a rounded cap 26 high, grey with a thin outline and a hard
// shadow, or ink with white text and one point lower while pressed.
// `lit` runs from 0 (up) to 1 (pressed) so a press can be animated.
// Main thread only.

#include <QRectF>
#include <QString>

class QPainter;

namespace quen {

QSizeF keyTopSize(const QString& label, bool wide);
// Paints the cap with its top-left corner at `at`.
void paintKeyTop(QPainter& painter, QPointF at, const QString& label, bool wide, qreal lit);

}  // namespace quen
