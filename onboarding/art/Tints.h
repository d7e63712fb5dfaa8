#pragma once
// Colour arithmetic of the drawn pictures. Pure; any thread.

#include <QColor>

namespace quen::tint {

// A grey whose three components equal `level` (0 black .. 1 white).
inline QColor grey(qreal level) {
  const auto l = static_cast<float>(level);
  return QColor::fromRgbF(l, l, l);
}
inline QColor black(qreal alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }
// `c` with its opacity multiplied by `alpha`.
inline QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
  return c;
}
// The way from `a` (t = 0) to `b` (t = 1), opacity included.
inline QColor mix(const QColor& a, const QColor& b, qreal t) {
  const auto f = static_cast<float>(t);
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                          a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}

}  // namespace quen::tint
